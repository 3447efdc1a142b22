#!/usr/bin/env python3
"""Designs the short filter that follows the antiderivative-averaged tape curve
in the oversampled paths, prints its figures, and with --taps the C++ table
that dsp/AntiderivativeCurve.cpp holds.

Averaging the curve under a triangle two samples wide treats its linear part
as (x[n] + 4 x[n-1] + x[n-2]) / 6: one sample of delay and a droop of
(4 + 2 cos w) / 6. The filter is symmetric, with 11 taps at 2x and 7 at 4x
(5 and 3 samples of delay), and its gain is the least-squares fit of
6 / (4 + 2 cos w) up to 0.4167 of the base rate (20 kHz at 48 kHz), so that
the pair is a whole delay of 3 base samples at 2x and 1 at 4x, and flat.

  bench/adaa-corrector-design.py [--taps]
"""

import argparse

import numpy as np

HALF_TAPS = {2: 5, 4: 3}   # taps either side of the centre
PASS_EDGE = 0.4167         # of the base rate


def basis(w, half):
    # A symmetric filter of odd length: its zero-phase gain is a0 + 2 sum ak cos (k w).
    return np.stack([np.ones_like(w)] + [2 * np.cos(k * w) for k in range(1, half + 1)], 1)


def droop(w):
    return (4 + 2 * np.cos(w)) / 6


def design(factor, pass_edge=PASS_EDGE):
    w = np.linspace(0.0, 2 * np.pi * pass_edge / factor, 4000)
    a, *_ = np.linalg.lstsq(basis(w, HALF_TAPS[factor]), 1 / droop(w), rcond=None)
    return a


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--taps", action="store_true", help="print the C++ table")
    args = parser.parse_args()

    for factor in (2, 4):
        a = design(factor)
        half = HALF_TAPS[factor]
        band = 2 * np.pi * np.linspace(0.0, PASS_EDGE, 4000) / factor
        pair = 20 * np.log10(np.abs(basis(band, half) @ a * droop(band)))
        whole = np.linspace(0.0, np.pi, 4000)
        peak = np.max(np.abs(basis(whole, half) @ a))
        print(f"{factor}x, {2 * half + 1} taps: averaging and filter together within {pair.min():+.6f} / {pair.max():+.6f} dB "
              f"to 0.4167 of the base rate; filter's largest gain {20 * np.log10(peak):+.1f} dB")
        if args.taps:
            print("    { " + ", ".join(f"{v:.17g}" for v in a) + " },")


if __name__ == "__main__":
    main()
