#!/usr/bin/env python3
"""Designs the low-pass that takes the oversampled tape curve back down to the
base rate (the last step from 2x), prints its figures, and with --taps the
C++ table that dsp/HalfBandOversampler.cpp holds.

There are two: 95 taps stopping by 98 dB for the 4x path, and 71 taps
stopping by 70 dB for the 2x path (--factor 2), whose half-band upsampler
stops by 75 dB, weighted towards a flatter passband. Each is linear phase
with 4k + 3 taps, so that its delay of (N - 1) / 2 samples at 2x, added to
the half-band upsampler's 14.5 or 19.5 base samples, is a whole number of
base samples. It is a weighted
least-squares design reweighted towards equal ripple (Lawson's method): flat
to 0.38 of the base rate (18.2 kHz at 48 kHz), stopped from 0.5 of it (the
base Nyquist, where a half-band filter would be only 6 dB down).

  bench/decimator-design.py [--factor 2|4] [--taps]
"""

import argparse

import numpy as np

NUM_TAPS = { 2: 71, 4: 95 }
PASS_EDGE, STOP_EDGE = 0.38, 0.5        # of the base rate; the filter runs at twice it
STOP_WEIGHT = { 2: 0.5, 4: 2.0 }


def design(num_taps=NUM_TAPS[4], pass_edge=PASS_EDGE, stop_edge=STOP_EDGE, stop_weight=STOP_WEIGHT[4], rounds=60):
    half = (num_taps - 1) // 2
    # Radians per sample at the doubled rate.
    w = np.concatenate([np.linspace(0.0, pass_edge * np.pi, 800), np.linspace(stop_edge * np.pi, np.pi, 1600)])
    wanted = (w <= pass_edge * np.pi + 1e-12).astype(float)
    weight = np.where(wanted > 0, 1.0, stop_weight)
    basis = np.cos(np.outer(w, np.arange(half + 1)))
    basis[:, 1:] *= 2.0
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

    taps = design(NUM_TAPS[args.factor], stop_weight=STOP_WEIGHT[args.factor])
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
    passband = gain[fractions <= PASS_EDGE]
    print(f"{len(taps)} taps, delay {(len(taps) - 1) / 2:g} samples at 2x")
    print(f"passband to {PASS_EDGE:g} of the base rate: within {20 * np.log10(1 + np.max(np.abs(passband - 1))):.5f} dB")
    print(f"stopband from {STOP_EDGE:g}: {20 * np.log10(np.max(gain[fractions >= STOP_EDGE])):.1f} dB")
    for f in (0.4167, 0.4375, 0.4583):
        print(f"at {f:g} of the base rate ({f * 48:.1f} kHz at 48 kHz): {20 * np.log10(response(taps, [f])[0]):.2f} dB")


if __name__ == "__main__":
    main()
