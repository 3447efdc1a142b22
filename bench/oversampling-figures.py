#!/usr/bin/env python3
"""The "Oversampling" setting measured through the built bundle, rendered by
vendrel-host at 48 kHz (or --rate: 44.1 kHz takes filters of its own) with
Warble 0, Fuzz at its minimum and the echo mixed out, printed as Markdown
tables:

  aliases   the strongest alias of a -6 dBFS tone per style and setting:
            10 kHz at Drive 50, and 5 kHz at Drive 100. An alias is any
            harmonic above 24 kHz, where it folds back to; harmonics that
            fold onto the tone or onto a harmonic below 24 kHz are not counted.
            In dB against the strongest harmonic below 24 kHz, which is the
            tone itself but at Drive 100 in styles A and D: those curves are
            nearly even there, and the tone's own level falls 20 to 70 dB
            under its second harmonic's;
  passband  style A at Drive 0: each setting's output against Off's, shifted
            by the latency the plug-in reports, for tones from 20 Hz to 20 kHz
            (largest level difference, and the largest residual of the
            shifted null);
  latency   the delay of each setting against Off, where an impulse comes
            out (what the plug-in must report to the host).

With --detail each alias cell also says where the strongest alias is heard
and which harmonic puts it there at the rate the curve runs at, and only the
alias table is printed: "-33 h18>12.0k" is the 18th harmonic, folded at that
rate straight into the audio band; "-22 h5~23.0k" is the 5th, which the curve's
rate holds but the filter back to the base rate passes folded (a harmonic
between the base Nyquist and the filter's stop).

  bench/oversampling-figures.py [--build DIR | --bundle B --host H] [--rate HZ] [--detail]
"""

import argparse
import importlib.util
import os
import sys
import tempfile

import numpy as np

here = os.path.dirname(os.path.abspath(__file__))
spec = importlib.util.spec_from_file_location("sound_figures", os.path.join(here, "sound-figures.py"))
sound = importlib.util.module_from_spec(spec)
spec.loader.exec_module(sound)

RATE = 48000
SETTINGS = ["Off", "2x", "4x"]
QUIET = ["TapeWarble=0", "TapeFuzz=-80", "DelayMixEnabled=Off"]


def tone_at(y, frequency, rate=None):
    """Complex amplitude of one frequency under a Blackman-Harris window (a sine of amplitude A reads A)."""
    rate = rate or RATE
    n = len(y)
    k = np.arange(n)
    window = (0.35875 - 0.48829 * np.cos(2 * np.pi * k / (n - 1)) + 0.14128 * np.cos(4 * np.pi * k / (n - 1))
              - 0.01168 * np.cos(6 * np.pi * k / (n - 1)))
    return 2.0 * np.sum(window * y * np.exp(-2j * np.pi * frequency * k / rate)) / np.sum(window)


def strongest_alias(y, f0, rate=None):
    """The strongest alias in dBc, the harmonic behind it and the frequency it folds to."""
    rate = rate or RATE
    wanted = [h * f0 for h in range(1, 64) if h * f0 < rate / 2]
    tone = max(abs(tone_at(y, w)) for w in wanted)
    worst = (-400.0, 0, 0.0)
    for harmonic in range(2, 64):
        folded = (harmonic * f0) % rate
        folded = rate - folded if folded > rate / 2 else folded
        if harmonic * f0 < rate / 2 or folded < 20.0 or min(abs(folded - w) for w in wanted) < 100.0:
            continue
        level = 20 * np.log10(max(abs(tone_at(y, folded)), 1e-15) / tone)
        if level > worst[0]:
            worst = (level, harmonic, folded)
    return worst


def cause_of(f0, folded, factor, rate=None):
    """The lowest harmonic that can put an alias at `folded`: one folded there at
    the curve's rate (marked ">"), or one the curve's rate holds between the
    base Nyquist and the half-band stop at 7/12 of the base rate, which the way
    down passes folded ("~"); anything else held at the curve's rate is stopped."""
    rate = rate or RATE

    def fold(f, r):
        f = f % r
        return r - f if f > r / 2 else f
    for n in range(2, 64):
        if abs(fold(n * f0, rate) - folded) >= 1.0:
            continue
        if n * f0 > factor * rate / 2 and fold(n * f0, factor * rate) < rate / 2:
            return f"h{n}>"
        if factor > 1 and rate / 2 < n * f0 < rate * 7 / 12:
            return f"h{n}~"
    return "?"


def latency_of(render, setting):
    """The delay of a setting against Off, from where an impulse comes out
    (style A at Drive 0, echo mixed out): what the plug-in must report."""
    x = np.zeros((RATE // 4, 2))
    x[RATE // 8, :] = 0.5
    peaks = []
    for which in ("Off", setting):
        y = render(x, RATE, QUIET + ["TapeStyle=A", "TapeDrive=0", "TapeSmear=0", f"TapeOversampling={which}"])[:, 0]
        peaks.append(int(np.argmax(np.abs(y))))
    return peaks[1] - peaks[0]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default="build")
    parser.add_argument("--bundle")
    parser.add_argument("--host")
    parser.add_argument("--rate", type=int, default=48000, help="the sample rate to render at")
    parser.add_argument("--detail", action="store_true", help="name the harmonic behind each strongest alias")
    args = parser.parse_args()
    global RATE
    RATE = args.rate

    bundle = args.bundle or os.path.join(args.build, "plugin/Vendrel_artefacts/Release/VST3/Vendrel.vst3")
    host = args.host or os.path.join(args.build, "tools/host/vendrel-host")

    with tempfile.TemporaryDirectory() as folder:
        render = sound.Renderer(host, bundle, folder)
        from_sample, length = RATE // 2, 65536

        print(f"Strongest alias of a -6 dBFS tone (dBc), {RATE / 1000:g} kHz, Warble 0, Fuzz minimum, echo mixed out:\n")
        print("| Tone | Setting | A | B | C | D |")
        print("|---|---|---|---|---|---|")
        for f0, drive in ((10000.0, 50), (5000.0, 100)):
            x = sound.sine(f0, 2.0, RATE, -6.0)
            for setting in SETTINGS:
                cells = []
                for style in "ABCD":
                    y = render(x, RATE, QUIET + [f"TapeStyle={style}", f"TapeDrive={drive}", f"TapeOversampling={setting}"])
                    level, harmonic, folded = strongest_alias(y[from_sample:from_sample + length, 0], f0)
                    factor = 1 if setting == "Off" else int(setting[0])
                    cells.append(f"{level:.0f} {cause_of(f0, folded, factor)}{folded / 1000:.1f}k" if args.detail else f"{level:.0f}")
                print(f"| {f0 / 1000:.0f} kHz, Drive {drive} | {setting} | " + " | ".join(cells) + " |")

        if args.detail:
            return

        latencies = {setting: latency_of(render, setting) for setting in SETTINGS}

        print("\nStyle A at Drive 0 against Off shifted by the reported latency, tones at -6 dBFS:\n")
        print("| Setting | Delay against Off (samples) | Level difference, 20 Hz-18 kHz | At 20 kHz | Null residual, 20 Hz-18 kHz |")
        print("|---|---|---|---|---|")
        frequencies = [20.0, 100.0, 1000.0, 5000.0, 10000.0, 15000.0, 18000.0]
        reference = {}
        for setting in SETTINGS:
            level, residual, top = 0.0, -400.0, 0.0
            for f0 in frequencies + [20000.0]:
                x = sound.sine(f0, 2.0, RATE, -6.0)
                y = render(x, RATE, QUIET + ["TapeStyle=A", "TapeDrive=0", "TapeSmear=0", f"TapeOversampling={setting}"])[:, 0]
                if setting == "Off":
                    reference[f0] = y
                shift = latencies[setting] - latencies["Off"]
                a = y[from_sample + shift:from_sample + shift + length]
                b = reference[f0][from_sample:from_sample + length]
                difference = 20 * np.log10(abs(tone_at(a, f0)) / abs(tone_at(b, f0)))
                if f0 == 20000.0:
                    top = difference
                    continue
                level = max(level, abs(difference))
                residual = max(residual, 20 * np.log10(max(np.max(np.abs(a - b)), 1e-15) / np.max(np.abs(b))))
            print(f"| {setting} | {latencies[setting]} | {level:.3f} dB | {top:+.3f} dB | {residual:.0f} dB |")


if __name__ == "__main__":
    main()
