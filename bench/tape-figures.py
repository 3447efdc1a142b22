#!/usr/bin/python3
"""The tape stage's sound figures for a built bundle, measured through
vendrel-host render with 32-bit float files:

  wobble    RMS pitch deviation of a 1 kHz tone at Warble 50 % (echo off),
            in cents, per block size and rate
  smear     the -3 dB corner at Smear 60 % (Drive 0, echo off) per rate,
            relative to the gain at 200 Hz, measured with quiet noise
  decay     peak level 12.5-13.5 s after a 0.5 s noise burst into 100 ms
            echoes, per style, Drive and Feedback
  repeats   how much brighter each repeat of a short burst is than the one
            before: change of (5 kHz band - 1 kHz band) per repeat, in dB
  alias     strongest alias of a -6 dBFS 15 kHz tone at Drive 0 (echo off)

    bench/tape-figures.py [--build DIR] [--bundle PATH] [--quick]
"""

import argparse
import os
import subprocess
import sys
import tempfile

import numpy as np
import soundfile as sf

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def find_bundle(build):
    for dirpath, dirnames, _ in os.walk(build):
        if dirpath.endswith("VST3") and "Vendrel.vst3" in dirnames:
            return os.path.join(dirpath, "Vendrel.vst3")
    sys.exit("no Vendrel.vst3 under " + build)


class Renderer:
    def __init__(self, host, bundle, work):
        self.host, self.bundle, self.work = host, bundle, work

    def __call__(self, signal, rate, settings, block=512):
        source = os.path.join(self.work, "in.wav")
        target = os.path.join(self.work, "out.wav")
        stereo = np.stack([signal, signal], axis=1).astype(np.float32)
        sf.write(source, stereo, int(rate), subtype="FLOAT")
        command = [self.host, "render", self.bundle, "--in", source, "--out", target, "--rate", str(int(rate)),
                   "--block", str(block), "--bits", "32"]
        for key, value in settings.items():
            command += ["--set", f"{key}={value}"]
        subprocess.run(command, check=True, stdout=subprocess.DEVNULL)
        out, _ = sf.read(target, dtype="float64")
        return out[:, 0]


def tone(frequency, amplitude, seconds, rate):
    t = np.arange(int(seconds * rate)) / rate
    return amplitude * np.sin(2 * np.pi * frequency * t)


def wobble_cents(out, rate, start):
    period = int(round(rate / 1000.0))
    n = (len(out) - start) // period * period
    segment = out[start:start + n]
    t = np.arange(start, start + n) / rate
    demodulated = (segment * np.exp(-2j * np.pi * 1000.0 * t)).reshape(-1, period).sum(axis=1)
    phase = np.unwrap(np.angle(demodulated))
    frequency = 1000.0 + np.diff(phase) / (2 * np.pi) * 1000.0
    cents = 1200.0 * np.log2(frequency / 1000.0)
    return float(np.sqrt(np.mean(cents ** 2)))


def transfer(x, y, frequency, rate, segment=4096):
    """|H(f)| = |sum Y X*| / sum |X|^2 over Hann-windowed half-overlapping segments."""
    window = np.hanning(segment) * np.exp(-2j * np.pi * frequency * np.arange(segment) / rate)
    cross, power = 0.0, 0.0
    for start in range(int(0.25 * rate), len(x) - segment, segment // 2):
        X = np.sum(x[start:start + segment] * window)
        Y = np.sum(y[start:start + segment] * window)
        cross += Y * np.conj(X)
        power += abs(X) ** 2
    return abs(cross) / power


def smear_corner(render, rate):
    # Quiet noise, so that the output limiter stays linear.
    x = np.random.default_rng(23).uniform(-0.02, 0.02, int(2 * rate))
    y = render(x, rate, {"TapeSmear": 60, "TapeDrive": 0, "TapeWarble": 0, "DelayMixEnabled": "off", "TapeFuzz": -80})
    target = transfer(x, y, 200.0, rate) / np.sqrt(2.0)
    low, high = 200.0, min(20000.0, 0.45 * rate)
    for _ in range(24):
        middle = np.sqrt(low * high)
        if transfer(x, y, middle, rate) > target:
            low = middle
        else:
            high = middle
    return np.sqrt(low * high)


def windowed_level(x, frequency, rate, start, n):
    w = np.blackman(n)
    t = np.arange(start, start + n) / rate
    return abs(np.sum(w * x[start:start + n] * np.exp(-2j * np.pi * frequency * t))) * 2 / np.sum(w)


def db(x):
    return 20 * np.log10(max(x, 1e-15))


def band_level(x, rate, start, n, centre):
    spectrum = np.abs(np.fft.rfft(x[start:start + n] * np.hanning(n))) ** 2
    frequencies = np.fft.rfftfreq(n, 1 / rate)
    band = (frequencies >= centre / np.sqrt(2)) & (frequencies < centre * np.sqrt(2))
    return 10 * np.log10(max(spectrum[band].sum(), 1e-30))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--host", default=None, help="vendrel-host to run (default: the build's)")
    parser.add_argument("--bundle", default=None)
    parser.add_argument("--quick", action="store_true", help="skip the slowest rows (1- and 8192-sample blocks, 192 kHz)")
    arguments = parser.parse_args()

    host = arguments.host or os.path.join(arguments.build, "tools", "host", "vendrel-host")
    bundle = arguments.bundle or find_bundle(arguments.build)

    with tempfile.TemporaryDirectory() as work:
        render = Renderer(host, bundle, work)
        rate = 48000.0

        print("Warble 50 %, RMS pitch wobble of a 1 kHz tone (cents)")
        rows = [(48000, 64), (48000, 512), (48000, 2048), (44100, 441), (96000, 256)]
        if not arguments.quick:
            rows += [(48000, 1), (48000, 8192), (192000, 4096)]
        for row_rate, block in rows:
            out = render(tone(1000.0, 0.1, 8.0, row_rate), row_rate,
                         {"TapeWarble": 50, "DelayMixEnabled": "off", "TapeFuzz": -80}, block)
            print(f"  {row_rate:6d} Hz, {block:5d}-sample blocks: {wobble_cents(out, row_rate, int(row_rate)):6.1f}")

        print("Smear 60 %, -3 dB corner (Hz)")
        for row_rate in [44100, 48000, 96000] + ([] if arguments.quick else [192000]):
            print(f"  {row_rate:6d} Hz: {smear_corner(render, row_rate):7.0f}")

        print("Noise burst 0.5 s into 100 ms echoes: peak 12.5-13.5 s later (dBFS)")
        rng = np.random.default_rng(5)
        for style, drive, feedback, level in [("B", 50, 80, -6), ("C", 50, 80, -6), ("D", 50, 80, -6),
                                              ("C", 50, 50, -20), ("D", 50, 60, -6), ("B", 50, 70, -6), ("A", 50, 90, -15)]:
            burst = np.zeros(int(14 * rate))
            burst[:int(0.5 * rate)] = 10 ** (level / 20) * rng.uniform(-1, 1, int(0.5 * rate)) * np.sqrt(3)
            burst = np.clip(burst, -1, 1)
            out = render(burst, rate, {"TapeStyle": style, "TapeDrive": drive, "DelayFeedback": feedback, "DelayTimeMs": 100})
            tail = out[int(12.5 * rate):int(13.5 * rate)]
            print(f"  style {style}, Drive {drive}, Feedback {feedback} %, burst {level} dBFS RMS: {db(np.max(np.abs(tail))):7.1f}")

        print("Echo brightness per repeat at defaults (5 kHz band minus 1 kHz band, change per repeat, dB)")
        for style in "ABCD":
            burst = np.zeros(int(1.2 * rate))
            burst[:480] = 0.3 * rng.uniform(-1, 1, 480)
            out = render(burst, rate, {"TapeStyle": style, "DelayTimeMs": 200, "DelayFeedback": 70, "DelayMixAmount": 100, "TapeWarble": 0, "TapeFuzz": -80})
            tilts = []
            for repeat in range(1, 5):
                start = int(repeat * 0.2 * rate)
                n = 4096
                tilts.append(band_level(out, rate, start, n, 5000) - band_level(out, rate, start, n, 1000))
            changes = np.diff(tilts)
            print(f"  style {style}: " + ", ".join(f"{c:+.2f}" for c in changes))

        print("15 kHz tone at -6 dBFS, Drive 0: strongest alias (dBc)")
        for style in "ABCD":
            out = render(tone(15000.0, 0.5, 2.0, rate), rate,
                         {"TapeStyle": style, "TapeDrive": 0, "TapeWarble": 0, "DelayMixEnabled": "off", "TapeFuzz": -80})
            start, n = 24000, 65536
            reference = windowed_level(out, 15000.0, rate, start, n)
            worst = -400.0
            for harmonic in range(2, 10):
                folded = (harmonic * 15000.0) % rate
                folded = rate - folded if folded > rate / 2 else folded
                if abs(folded - 15000.0) > 100:
                    worst = max(worst, db(windowed_level(out, folded, rate, start, n) / reference))
            print(f"  style {style}: {worst:6.1f}")


if __name__ == "__main__":
    main()
