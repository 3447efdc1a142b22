#!/usr/bin/env python3
"""Designs the short filter that follows the antiderivative-averaged tape curve
in the oversampled paths, prints its figures, and with --taps the C++ table
that dsp/AntiderivativeCurve.cpp holds.

Averaging the curve over each step between two samples treats its linear
part as (x[n] + x[n-1]) / 2: half a sample of delay and a droop of
cos(pi f / fs). The filter is symmetric, with 12 taps at 2x and 8 at 4x
(5.5 and 3.5 samples of delay), and its gain is the least-squares fit of
1 / cos(pi f / fs) up to 0.4167 of the base rate (20 kHz at 48 kHz), so
that the pair is a whole delay of 3 base samples at 2x and 1 at 4x, and
flat.

  bench/adaa-corrector-design.py [--taps]
"""

import argparse

import numpy as np

NUM_TAPS = {2: 12, 4: 8}
PASS_EDGE = 0.4167     # of the base rate


def design(factor, pass_edge=PASS_EDGE):
    half = NUM_TAPS[factor] // 2
    w = np.linspace(0.0, 2 * np.pi * pass_edge / factor, 2000)
    # A symmetric filter of even length: its zero-phase gain is a sum of cos (w (k + 1/2)).
    basis = np.stack([2 * np.cos(w * (k + 0.5)) for k in range(half)], 1)
    a, *_ = np.linalg.lstsq(basis, 1 / np.cos(w / 2), rcond=None)
    return a


def gain_db(a, factor, frequencies):
    w = 2 * np.pi * np.asarray(frequencies) / factor
    corrector = sum(2 * a[k] * np.cos(w * (k + 0.5)) for k in range(len(a)))
    return 20 * np.log10(np.abs(corrector * np.cos(w / 2)))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--taps", action="store_true", help="print the C++ table")
    args = parser.parse_args()

    for factor in (2, 4):
        a = design(factor)
        band = np.linspace(0.0, PASS_EDGE, 2000)
        pair = gain_db(a, factor, band)
        whole = np.linspace(0.0, factor / 2, 4000)
        peak = np.max(np.abs(sum(2 * a[k] * np.cos(2 * np.pi * whole / factor * (k + 0.5)) for k in range(len(a)))))
        print(f"{factor}x, {NUM_TAPS[factor]} taps: averaging and filter together within {pair.min():+.5f} / {pair.max():+.5f} dB "
              f"to 0.4167 of the base rate; filter's largest gain {20 * np.log10(peak):+.1f} dB")
        if args.taps:
            print("    { " + ", ".join(f"{v:.17g}" for v in a) + " },")


if __name__ == "__main__":
    main()
