#!/usr/bin/env python3
"""Designs the low-pass that takes the oversampled tape curve back down to the
base rate (the last step from 2x), prints its figures, and with --taps the
C++ table that dsp/HalfBandOversampler.cpp holds.

There are two: 95 taps stopping by 98 dB for the 4x path, and 71 taps
stopping by 70 dB for the 2x path (--factor 2), whose half-band upsampler
stops by 75 dB, weighted towards a flatter passband. Each is linear phase
with 4k + 3 taps, so that its delay of (N - 1) / 2 samples at 2x, added to
the half-band upsampler's and the averaged curve's two samples at its own
rate, is a whole number of base samples. It is a weighted least-squares
design reweighted towards equal ripple (Lawson's method): flat to 0.38 of
the base rate (18.2 kHz at 48 kHz), stopped from 0.5 of it (the base
Nyquist, where a half-band filter would be only 6 dB down).

"Flat" is for the path as a whole: the averaged curve's linear part (the
five-tap filter (-1, 8, 34, 8, -1) / 48 at the curve's rate, which is 2x or
4x) dulls the treble, by 1.3 dB at 18.2 kHz at 2x, and the low-pass lifts it
back, so that the curve's output comes down flat; it also evens out the
small ripple of the half-band stages on the way (the Kaiser designs of
HalfBandOversampler, rebuilt here in single precision as the plug-in holds
them).

  bench/decimator-design.py [--factor 2|4] [--taps]
"""

import argparse

import numpy as np

NUM_TAPS = { 2: 71, 4: 95 }
PASS_EDGE, STOP_EDGE = 0.38, 0.5        # of the base rate; the filter runs at twice it
STOP_WEIGHT = { 2: 0.6, 4: 2.0 }
# The half-band stages (K, Kaiser beta) of HalfBandOversampler.h.
STAGE_AT_2X, FIRST_STAGE, SECOND_STAGE = (15, 7.5), (20, 10.0), (9, 10.5)


def curve_gain(w):
    """The averaged curve's linear part at w radians per sample of its own rate:
    the triangle's (1, 4, 1) / 6 and the bow's (-1, 0, 2, 0, -1) / 48."""
    return (4 + 2 * np.cos(w)) / 6 + (1 - np.cos(2 * w)) / 24


def half_band_gain(stage, w):
    """A half-band stage's gain at w radians per sample of its higher rate:
    the centre tap 0.5 and the even phase at the odd offsets around it."""
    k, beta = stage
    t = 2.0 * np.arange(2 * k) - (2 * k - 1)
    window = np.i0(beta * np.sqrt(np.maximum(0.0, 1.0 - (t / (2 * k - 1)) ** 2))) / np.i0(beta)
    taps = 0.5 * np.sin(0.5 * np.pi * t) / (0.5 * np.pi * t) * window
    taps = (taps * 0.5 / taps.sum()).astype(np.float32).astype(float)
    return 0.5 + np.cos(np.outer(w, t)) @ taps


def path_gain(factor, w):
    """Everything before the low-pass, at w radians per sample of 2x: the
    upsampler, at 4x the second stage both ways, and the curve's linear part."""
    if factor == 2:
        return half_band_gain(STAGE_AT_2X, w) * curve_gain(w)
    return half_band_gain(FIRST_STAGE, w) * half_band_gain(SECOND_STAGE, w / 2) ** 2 * curve_gain(w / 2)


def design(factor, num_taps=None, pass_edge=PASS_EDGE, stop_edge=STOP_EDGE, stop_weight=None, rounds=200):
    num_taps = num_taps or NUM_TAPS[factor]
    stop_weight = STOP_WEIGHT[factor] if stop_weight is None else stop_weight
    half = (num_taps - 1) // 2
    # Radians per sample at the doubled rate; the curve runs at factor / 2 times that.
    w = np.concatenate([np.linspace(0.0, pass_edge * np.pi, 800), np.linspace(stop_edge * np.pi, np.pi, 1600)])
    passing = w <= pass_edge * np.pi + 1e-12
    wanted = passing.astype(float)
    weight = np.where(passing, 1.0, stop_weight)
    basis = np.cos(np.outer(w, np.arange(half + 1)))
    basis[:, 1:] *= 2.0
    # In the passband the filter is judged together with the path before it.
    basis *= np.where(passing, path_gain(factor, w), 1.0)[:, None]
    lawson = np.ones_like(w)
    for _ in range(rounds):
        root = np.sqrt(weight * lawson)
        a, *_ = np.linalg.lstsq(basis * root[:, None], wanted * root, rcond=None)
        error = np.abs(basis @ a - wanted)
        lawson = lawson * (error * weight + 1e-30)
        lawson /= lawson.sum()
    taps = np.concatenate([a[:0:-1], a])
    return taps / taps.sum()


def response(taps, base_fractions):
    n = np.arange(len(taps))
    return np.abs(np.exp(-1j * np.pi * np.outer(base_fractions, n)) @ taps)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--factor", type=int, choices=[2, 4], default=4, help="the path the filter is for")
    parser.add_argument("--taps", action="store_true", help="print the C++ table of the first half and the centre")
    args = parser.parse_args()

    taps = design(args.factor)
    if args.taps:
        half = (len(taps) + 1) // 2
        print(f"    // h[0] .. h[{half - 1}] of {len(taps)}; h[{half - 1}] is the centre, the rest mirror it.")
        print(f"    constexpr double decimatorHalf{'At2x' if args.factor == 2 else ''}[{half}] {{")
        for start in range(0, half, 4):
            row = ", ".join(f"{t:.17g}" for t in taps[start:start + 4])
            print(f"        {row}{',' if start + 4 < half else ''}")
        print("    };")
        return

    fractions = np.linspace(0.0, 1.0, 40001)
    gain = response(taps, fractions)
    path = gain * path_gain(args.factor, np.pi * fractions)
    passband = path[fractions <= PASS_EDGE]
    print(f"{len(taps)} taps, delay {(len(taps) - 1) / 2:g} samples at 2x")
    print(f"with the rest of the path, passband to {PASS_EDGE:g} of the base rate: within {20 * np.log10(1 + np.max(np.abs(passband - 1))):.5f} dB")
    print(f"stopband from {STOP_EDGE:g}: {20 * np.log10(np.max(gain[fractions >= STOP_EDGE])):.1f} dB")
    for f in (0.4167, 0.4375, 0.4583):
        together = response(taps, [f])[0] * path_gain(args.factor, np.array([np.pi * f]))[0]
        print(f"with the rest of the path at {f:g} of the base rate ({f * 48:.1f} kHz at 48 kHz): {20 * np.log10(together):.2f} dB")


if __name__ == "__main__":
    main()
