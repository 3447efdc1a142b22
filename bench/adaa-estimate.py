#!/usr/bin/env python3
"""What first-order antiderivative anti-aliasing (ADAA) of the tape curve
would gain in the oversampled path, estimated on a model rather than the
plug-in: a 10 kHz sine of amplitude G (standing in for the tone after the
treble pre-emphasis) through the curves of styles C and D at Drive 50, at 2x
and 4x the 48 kHz rate. Prints the strongest alias folded into 0-24 kHz at the
curve's rate (dBc, against the strongest harmonic below 24 kHz), for the plain
curve, for ADAA of the whole curve (which also delays by half a sample and
droops the passband) and for ADAA of the curve minus the identity (which
leaves Drive 0 exact). The filters down are taken as ideal: the strongest
aliases at 10 kHz are those folded at the curve's rate, which no filter
removes. G = 1 reproduces the plug-in's measured plain figures within 3 dB.

  /usr/bin/python3 bench/adaa-estimate.py
"""

import numpy as np

BASE = 48000.0


def curve_c(x, d=0.5):
    s = 8 * d
    y = x * s
    return np.tanh(y ** 3 + 1.5 * y * y + y) / s


def curve_d(x, d=0.5):
    return d * np.tanh(2.5 * x) * np.tanh(4 * x) + (1 - d) * x


def antiderivative(f, lo=-20.0, hi=20.0, n=400001):
    u = np.linspace(lo, hi, n)
    v = f(u)
    integral = np.concatenate([[0.0], np.cumsum((v[1:] + v[:-1]) / 2 * (u[1] - u[0]))])
    return lambda x: np.interp(x, u, integral)


def strongest_alias(y, f0, rate):
    n = len(y)
    spectrum = np.fft.rfft(y * np.blackman(n))

    def amplitude(f):
        k = int(round(f * n / rate))
        return np.max(np.abs(spectrum[k - 3:k + 4]))

    tone = max(amplitude(h * f0) for h in range(1, 64) if h * f0 < BASE / 2)
    worst = -400.0
    for h in range(2, 200):
        if h * f0 < BASE / 2:
            continue
        folded = (h * f0) % rate
        folded = rate - folded if folded > rate / 2 else folded
        if 20.0 < folded < BASE / 2 and min(abs(folded - k * f0) for k in (1, 2)) > 100.0:
            worst = max(worst, 20 * np.log10(amplitude(folded) / tone + 1e-20))
    return worst


def main():
    print("| Style | Rate | G | plain | ADAA | ADAA of curve minus identity |")
    print("|---|---|---|---|---|---|")
    for name, f in (("C", curve_c), ("D", curve_d)):
        integral = antiderivative(f)
        for factor in (2, 4):
            rate = BASE * factor
            t = np.arange(2 ** 16) / rate
            for gain in (0.5, 1.0, 2.0):
                x = gain * np.sin(2 * np.pi * 10000.0 * t + 0.1)
                previous = np.concatenate([[x[0]], x[:-1]])
                step = x - previous
                safe = np.where(np.abs(step) > 1e-6, step, 1.0)
                adaa = np.where(np.abs(step) > 1e-6, (integral(x) - integral(previous)) / safe, f((x + previous) / 2))
                residual = adaa - (x + previous) / 2 + x
                cells = [strongest_alias(y, 10000.0, rate) for y in (f(x), adaa, residual)]
                print(f"| {name} | {factor}x | {gain:g} | " + " | ".join(f"{c:.0f}" for c in cells) + " |")


if __name__ == "__main__":
    main()
