#!/usr/bin/env python3
"""Designs the low-pass that takes the oversampled tape curve back down to the
base rate (the last step from 2x), prints its figures, and with --taps the
C++ table that dsp/HalfBandOversampler.cpp holds.

There is one per path and family of rates (--rate 48000 for 48, 96, 192 and
384 kHz, --rate 44100 for 22.05, 44.1, 88.2 and 176.4 kHz). For the 48 kHz
family: 95 taps stopping by 98 dB for the 4x path, and 71 taps stopping by
70 dB for the 2x path (--factor 2), whose half-band upsampler stops by
75 dB, weighted towards a flatter passband. At 44.1 kHz 20 kHz lies at 0.4535
of the rate, in the transition band of those designs (11.5 dB down at 2x):
the 44.1 kHz family's are flat to 0.41 of the rate (18.1 kHz), pass up to
0.44 with a small weight, which keeps 20 kHz within 3 dB, and stop from 0.5
as the others do, with 155 taps by 100 dB at 4x (after a longer first
upsampler, flat to 20 kHz) and 119 taps by 75 dB at 2x. Each is linear phase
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

  bench/decimator-design.py [--rate 48000|44100] [--factor 2|4] [--taps]
"""

import argparse

import numpy as np

STOP_EDGE = 0.5     # of the base rate; the filter runs at twice it


class Family:
    """One family's designs: taps per path, the passband edge, the shoulder up to
    which the band passes with a small weight per path (or none), the stopband's
    weight per path, and the half-band stages (K, Kaiser beta) of
    HalfBandOversampler.h: the 2x path's, the 4x path's first and second."""
    def __init__(self, num_taps, pass_edge, shoulder, shoulder_weight, stop_weight, stages):
        self.num_taps, self.pass_edge, self.shoulder = num_taps, pass_edge, shoulder
        self.shoulder_weight, self.stop_weight = shoulder_weight, stop_weight
        self.stage_at_2x, self.first_stage, self.second_stage = stages


FAMILIES = {
    48000: Family({2: 71, 4: 95}, 0.38, None, None, {2: 0.6, 4: 2.0}, ((15, 7.5), (20, 10.0), (9, 10.5))),
    44100: Family({2: 119, 4: 155}, 0.41, 0.44, {2: 0.003, 4: 0.002}, {2: 0.6, 4: 2.0}, ((15, 7.5), (35, 10.0), (9, 10.5))),
}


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


def path_gain(factor, w, family=FAMILIES[48000]):
    """Everything before the low-pass, at w radians per sample of 2x: the
    upsampler, at 4x the second stage both ways, and the curve's linear part."""
    if factor == 2:
        return half_band_gain(family.stage_at_2x, w) * curve_gain(w)
    return half_band_gain(family.first_stage, w) * half_band_gain(family.second_stage, w / 2) ** 2 * curve_gain(w / 2)


def design(factor, family=FAMILIES[48000], rounds=200):
    num_taps, pass_edge, stop_edge = family.num_taps[factor], family.pass_edge, STOP_EDGE
    half = (num_taps - 1) // 2
    # Radians per sample at the doubled rate; the curve runs at factor / 2 times that.
    bands = [np.linspace(0.0, pass_edge * np.pi, 800)]
    if family.shoulder:
        bands.append(np.linspace(pass_edge * np.pi, family.shoulder * np.pi, 200)[1:])
    w = np.concatenate(bands + [np.linspace(stop_edge * np.pi, np.pi, 1600)])
    passing = w <= pass_edge * np.pi + 1e-12
    shoulder = (w > pass_edge * np.pi + 1e-12) & (w < stop_edge * np.pi)
    wanted = (passing | shoulder).astype(float)
    weight = np.where(passing, 1.0, np.where(shoulder, family.shoulder_weight[factor] if family.shoulder else 0.0,
                                             family.stop_weight[factor]))
    basis = np.cos(np.outer(w, np.arange(half + 1)))
    basis[:, 1:] *= 2.0
    # In the passband the filter is judged together with the path before it.
    basis *= np.where(passing | shoulder, path_gain(factor, w, family), 1.0)[:, None]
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
    parser.add_argument("--rate", type=int, choices=sorted(FAMILIES), default=48000, help="the family of rates")
    parser.add_argument("--factor", type=int, choices=[2, 4], default=4, help="the path the filter is for")
    parser.add_argument("--taps", action="store_true", help="print the C++ table of the first half and the centre")
    args = parser.parse_args()

    family = FAMILIES[args.rate]
    taps = design(args.factor, family)
    if args.taps:
        half = (len(taps) + 1) // 2
        print(f"    // h[0] .. h[{half - 1}] of {len(taps)}; h[{half - 1}] is the centre, the rest mirror it.")
        name = "decimatorHalf" + ("At2x" if args.factor == 2 else "") + ("At44kHz" if args.rate == 44100 else "")
        print(f"    constexpr double {name}[{half}] {{")
        for start in range(0, half, 4):
            row = ", ".join(f"{t:.17g}" for t in taps[start:min(start + 4, half)])
            print(f"        {row}{',' if start + 4 < half else ''}")
        print("    };")
        return

    fractions = np.linspace(0.0, 1.0, 40001)
    gain = response(taps, fractions)
    path = gain * path_gain(args.factor, np.pi * fractions, family)
    passband = path[fractions <= family.pass_edge]
    khz = args.rate / 1000
    print(f"{len(taps)} taps, delay {(len(taps) - 1) / 2:g} samples at 2x")
    print(f"with the rest of the path, passband to {family.pass_edge:g} of the base rate ({family.pass_edge * khz:.1f} kHz): "
          f"within {20 * np.log10(1 + np.max(np.abs(passband - 1))):.5f} dB")
    below = path[fractions <= 20.0 / khz]
    print(f"with the rest of the path, highest gain to 20 kHz: {20 * np.log10(np.max(below)):+.3f} dB")
    print(f"stopband from {STOP_EDGE:g}: {20 * np.log10(np.max(gain[fractions >= STOP_EDGE])):.1f} dB")
    for f in (0.4167, 0.4375, 0.4583, 18.0 / khz, 20.0 / khz):
        together = response(taps, [f])[0] * path_gain(args.factor, np.array([np.pi * f]), family)[0]
        print(f"with the rest of the path at {f:.4g} of the base rate ({f * khz:.1f} kHz at {khz:g} kHz): {20 * np.log10(together):.2f} dB")


if __name__ == "__main__":
    main()
