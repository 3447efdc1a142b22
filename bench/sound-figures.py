#!/usr/bin/python3
"""The sound figures of a built Vendrel bundle, measured on test signals
rendered through vendrel-host, printed as a Markdown table beside the wanted
values.

    /usr/bin/python3 bench/sound-figures.py [--build DIR] [--bundle B.vst3] [--host EXE] [--quick]

--build names the build folder holding the bundle and the host (default
`build`); --bundle and --host point at others, e.g. an older bundle measured
with this tree's host. --quick renders shorter signals (rougher figures).
Needs numpy and soundfile.
"""
import argparse
import json
import math
import os
import subprocess
import sys
import tempfile

import numpy as np
import soundfile as sf

CLEAN = ["TapeDrive=0", "TapeSmear=0", "TapeWarble=0", "TapeFuzz=-80", "TapeStyle=A", "DelayMixEnabled=Off"]


class Renderer:
    def __init__(self, host, bundle, folder):
        self.host, self.bundle, self.folder, self.count = host, bundle, folder, 0

    def __call__(self, audio, rate, settings=(), blocks=(512,), automate=(), tail=0.0, bypass_at=(), extra=()):
        """The plug-in's output (samples x 2) for a stereo input (samples x 2)."""
        self.count += 1
        source = os.path.join(self.folder, f"in{self.count}.wav")
        target = os.path.join(self.folder, f"out{self.count}.wav")
        sf.write(source, audio.astype(np.float32), int(rate), subtype="FLOAT")
        command = [self.host, "render", self.bundle, "--in", source, "--out", target,
                   "--blocks", ",".join(str(b) for b in blocks)]
        if tail > 0.0:
            command += ["--tail", str(tail)]
        for setting in settings:
            command += ["--set", setting]
        for automation in automate:
            command += ["--automate", automation]
        if bypass_at:
            command += ["--bypass-at", ",".join(f"{t:.6f}" for t in bypass_at)]
        command += list(extra)
        result = subprocess.run(command, capture_output=True, text=True)
        if result.returncode != 0:
            sys.exit(f"vendrel-host failed ({' '.join(command)}):\n{result.stderr}")
        output, _ = sf.read(target, dtype="float64", always_2d=True)
        os.remove(source)
        os.remove(target)
        return output

    def latency(self, rate, settings=()):
        """The latency the plug-in reports at this rate for these settings, in samples."""
        command = [self.host, "info", self.bundle, "--json", "--rate", str(rate)]
        for setting in settings:
            command += ["--set", setting]
        result = subprocess.run(command, capture_output=True, text=True)
        if result.returncode != 0:
            sys.exit(f"vendrel-host failed ({' '.join(command)}):\n{result.stderr}")
        return int(json.loads(result.stdout)["latencySamples"])


def stereo(mono):
    return np.stack([mono, mono], axis=1)


def sine(frequency, seconds, rate, level_db):
    n = np.arange(int(seconds * rate))
    return stereo(10.0 ** (level_db / 20.0) * np.sin(2.0 * np.pi * frequency * n / rate))


def db(value):
    return 20.0 * math.log10(max(float(value), 1.0e-12))


def rms(x):
    return float(np.sqrt(np.mean(np.square(x))))


def spectrum_db(x):
    """Magnitude spectrum in dB of one channel under a Blackman-Harris window, 0 dB for a full-scale sine."""
    n = len(x)
    k = np.arange(n)
    window = (0.35875 - 0.48829 * np.cos(2 * np.pi * k / n) + 0.14128 * np.cos(4 * np.pi * k / n)
              - 0.01168 * np.cos(6 * np.pi * k / n))
    magnitude = np.abs(np.fft.rfft(x * window)) / (np.sum(window) / 2.0)
    return 20.0 * np.log10(np.maximum(magnitude, 1.0e-15))


# ---------------------------------------------------------------------------
def clean_gain(render):
    rate = 48000
    x = sine(1000.0, 1.0, rate, -20.0)
    y = render(x, rate, CLEAN)
    half = len(x) // 2
    return f"{db(rms(y[half:]) / rms(x[half:])):+.2f} dB"


def first_peak(render):
    rate = 48000
    x = sine(1000.0, 0.2, rate, -6.0)
    y = render(x, rate, CLEAN)
    first = int(0.05 * rate)
    peak = np.max(np.abs(y[:first]))
    return f"{peak:.3f} ({peak / np.max(np.abs(x[:first])):.3f} x input peak)"


def full_scale(render):
    rate = 48000
    x = sine(1000.0, 1.0, rate, 0.0)
    y = render(x, rate, CLEAN)
    half = len(x) // 2
    return (f"{db(rms(y[half:]) / rms(x[half:])):+.2f} dB, peak {db(np.max(np.abs(y))):+.2f} dBFS,"
            f" {int(np.sum(np.abs(y) > 1.0))} samples beyond ±1")


def wobble_cents(y, rate, frequency):
    """RMS deviation in cents of the instantaneous frequency of a tone, after the first 0.5 s."""
    x = y[:, 0]
    spectrum = np.fft.fft(x)
    n = len(x)
    bins = np.fft.fftfreq(n, 1.0 / rate)
    # The analytic signal of the band around the tone (±300 Hz): its phase slope is the frequency.
    spectrum[(bins < frequency - 300.0) | (bins > frequency + 300.0)] = 0.0
    analytic = np.fft.ifft(2.0 * spectrum)
    phase = np.unwrap(np.angle(analytic))
    instantaneous = np.diff(phase) * rate / (2.0 * np.pi)
    # Averaged over one period of the tone, then trimmed of the band filter's edges.
    period = int(rate / frequency)
    smoothed = np.convolve(instantaneous, np.ones(period) / period, mode="valid")
    smoothed = smoothed[int(0.5 * rate):-int(0.1 * rate)]
    cents = 1200.0 * np.log2(smoothed / np.mean(smoothed))
    return float(np.sqrt(np.mean(np.square(cents))))


def warble(render, seconds):
    rate = 48000
    x = sine(1000.0, seconds, rate, -12.0)
    settings = CLEAN[:2] + CLEAN[3:] + ["TapeWarble=50"]
    values = []
    for block in (1, 64, 512, 2048, 8192):
        values.append(f"{block}: {wobble_cents(render(x, rate, settings, blocks=(block,)), rate, 1000.0):.1f}")
    return " / ".join(values) + " cents"


def smear_corner(render):
    corners = []
    for rate in (44100, 48000, 96000, 192000):
        n = int(rate * 0.5)
        x = np.zeros((n, 2))
        x[100, :] = 0.1
        settings = [s for s in CLEAN if not s.startswith("TapeSmear")] + ["TapeSmear=60"]
        # Less the same render of silence: what is left is the impulse's own
        # response, without the hiss floor's step through the DC blocker.
        y = render(x, rate, settings) - render(np.zeros_like(x), rate, settings)
        response = np.abs(np.fft.rfft(y[:, 0])) / 0.1
        frequencies = np.fft.rfftfreq(n, 1.0 / rate)
        reference = np.mean(response[(frequencies > 150.0) & (frequencies < 250.0)])
        below = np.nonzero((frequencies > 250.0) & (response < reference / math.sqrt(2.0)))[0]
        corners.append(f"{frequencies[below[0]]:.0f}" if len(below) else "none")
    return " / ".join(corners) + " Hz"


def burst_decay(render, style, feedback, seconds_later):
    rate = 48000
    rng = np.random.default_rng(7)
    burst = int(0.5 * rate)
    total = burst + int((seconds_later + 0.5) * rate)
    x = np.zeros((total, 2))
    x[:burst, :] = rng.uniform(-0.5, 0.5, (burst, 2))
    settings = [f"TapeStyle={style}", f"DelayFeedback={feedback}", "TapeDrive=50", "DelayTimeSync=Off", "DelayTimeMs=100"]
    y = render(x, rate, settings)
    start = burst + int(seconds_later * rate)
    return db(rms(y[start:start + int(0.5 * rate)]))


def decays(render, seconds_later):
    cases = [("B", 80), ("C", 80), ("D", 80), ("C", 50), ("D", 60), ("B", 70), ("A", 90)]
    return " / ".join(f"{style} {feedback} %: {burst_decay(render, style, feedback, seconds_later):.0f}"
                      for style, feedback in cases) + " dBFS"


def band_level(spectrum, frequencies, centre):
    band = (frequencies > centre / 2 ** 0.25) & (frequencies < centre * 2 ** 0.25)
    return 10.0 * math.log10(np.mean(spectrum[band] ** 2))


def brightness(render, style, extra):
    """The largest rise of the 5 kHz level relative to 1 kHz from one repeat to the next (first three repeats)."""
    rate = 48000
    delay_ms = 40.0
    spacing = int(delay_ms * 0.001 * rate)
    x = np.zeros((spacing * 6, 2))
    x[0, :] = 0.25
    settings = [f"TapeStyle={style}", "DelayTimeSync=Off", f"DelayTimeMs={delay_ms:g}", "DelayMixAmount=100",
                "TapeWarble=0"] + extra
    y = render(x, rate, settings)[:, 0]
    tilts = []
    for repeat in range(1, 4):
        start = repeat * spacing - spacing // 4
        segment = y[start:start + spacing]
        window = np.hanning(len(segment))
        spectrum = np.abs(np.fft.rfft(segment * window))
        frequencies = np.fft.rfftfreq(len(segment), 1.0 / rate)
        tilts.append(band_level(spectrum, frequencies, 5000.0) - band_level(spectrum, frequencies, 1000.0))
    return max(b - a for a, b in zip(tilts, tilts[1:]))


def brightnesses(render):
    values = [f"{style}: {brightness(render, style, []):+.1f}" for style in "BCD"]
    values.append(f"B at Drive 50: {brightness(render, 'B', ['TapeDrive=50']):+.1f}")
    return " / ".join(values) + " dB per repeat"


def sidebands(render, seconds):
    rate, block = 48000, 512
    x = sine(1000.0, seconds, rate, -6.0)
    # A slow triangle of each parameter, sampled once per block as a host automates.
    steps = 200
    shape = [1.0 - abs(2.0 * i / steps - 1.0) for i in range(steps)]
    automate = [
        "TapeDrive=" + ",".join(f"{30 + 40 * s:.3f}" for s in shape),
        "TapeSmear=" + ",".join(f"{30 + 40 * s:.3f}" for s in shape),
        "TapeFuzz=" + ",".join(f"{-80 + 20 * s:.3f}" for s in shape),
    ]
    settings = ["TapeStyle=C", "TapeWarble=0", "DelayMixEnabled=Off"]
    y = render(x, rate, settings, blocks=(block,), automate=automate)
    y = y[int(0.5 * rate):, 0]
    levels = spectrum_db(y)
    frequencies = np.fft.rfftfreq(len(y), 1.0 / rate)
    resolution = frequencies[1]
    carrier = np.max(levels[np.abs(frequencies - 1000.0) < 5 * resolution])
    block_rate = rate / block
    strongest = -300.0
    for k in range(1, 5):
        for sign in (-1, 1):
            f = 1000.0 + sign * k * block_rate
            strongest = max(strongest, np.max(levels[np.abs(frequencies - f) < 4 * resolution]))
    return f"{strongest - carrier:.0f} dBc"


def aliasing(render):
    rate = 48000
    x = sine(15000.0, 1.0, rate, -6.0)
    values = []
    for style in "ABCD":
        y = render(x, rate, [f"TapeStyle={style}", "TapeDrive=0", "TapeWarble=0", "DelayMixEnabled=Off"])
        y = y[int(0.25 * rate):, 0]
        levels = spectrum_db(y)
        frequencies = np.fft.rfftfreq(len(y), 1.0 / rate)
        carrier = np.max(levels[np.abs(frequencies - 15000.0) < 20.0])
        elsewhere = (np.abs(frequencies - 15000.0) > 200.0) & (frequencies > 20.0)
        values.append(f"{style}: {np.max(levels[elsewhere]) - carrier:.0f}")
    return " / ".join(values) + " dBc"


def high_band(x, rate, corner=8000.0):
    """The part of x above `corner`, by zeroing the rest of its spectrum."""
    spectrum = np.fft.rfft(x)
    spectrum[np.fft.rfftfreq(len(x), 1.0 / rate) < corner] = 0.0
    return np.fft.irfft(spectrum, len(x))


def bypass_switches(render, oversampling="Off"):
    """A 220 Hz tone with echoes, the host's bypass switched on at 0.5 s and
    off at 1.0 s: the strongest sound above 8 kHz within 10 ms of each switch
    against the same stretch of the steady renders (never bypassed, and
    bypassed throughout), and the largest step between two samples there."""
    rate = 48000
    x = sine(220.0, 1.5, rate, -12.0)
    settings = [f"TapeOversampling={oversampling}"]
    steady = render(x, rate, settings)[:, 0]
    bypassed = render(x, rate, settings, bypass_at=(0.0,))[:, 0]
    switched = render(x, rate, settings, bypass_at=(0.5, 1.0))[:, 0]
    bands = [high_band(y, rate) for y in (steady, bypassed, switched)]
    figures = []
    for at in (0.5, 1.0):
        window = slice(int((at - 0.01) * rate), int((at + 0.01) * rate))
        reference = max(np.max(np.abs(band[window])) for band in bands[:2])
        burst = db(np.max(np.abs(bands[2][window]))) - db(reference)
        steps = [np.max(np.abs(np.diff(y[window]))) for y in (steady, bypassed, switched)]
        figures.append((burst, steps[2], max(steps[:2])))
    on, off = figures
    return (f"{oversampling}: above 8 kHz on {on[0]:+.0f} / off {off[0]:+.0f} dB, "
            f"step on {on[1]:.3f} / off {off[1]:.3f} (steady {max(on[2], off[2]):.3f})")


def bypassed_exactly(render):
    """Bypassed from 0.1 s (after the fade): the largest difference from the
    input delayed by the reported latency, Off and 4x."""
    rate = 48000
    rng = np.random.default_rng(5)
    # As the WAV file holds it: 32-bit float.
    x = stereo(0.25 * rng.standard_normal(int(0.5 * rate))).astype(np.float32).astype(np.float64)
    values = []
    for oversampling in ("Off", "4x"):
        settings = [f"TapeOversampling={oversampling}"]
        latency = render.latency(rate, settings)
        y = render(x, rate, settings, bypass_at=(0.1,))
        start = int(0.12 * rate)
        difference = np.max(np.abs(y[start:, :] - x[start - latency:len(x) - latency, :]))
        values.append(f"{oversampling}: {difference:.1e}" if difference > 0 else f"{oversampling}: 0")
    return " / ".join(values)


def latencies(render):
    """The dry impulse's delay at clean settings against the reported latency, per rate and setting."""
    values = []
    for rate in (44100, 48000, 96000):
        for oversampling in ("Off", "2x", "4x"):
            settings = CLEAN + [f"TapeOversampling={oversampling}"]
            x = np.zeros((int(0.05 * rate), 2))
            x[100, :] = 0.5
            y = render(x, rate, settings)
            measured = int(np.argmax(np.abs(y[:, 0]))) - 100
            values.append(f"{rate / 1000:g} kHz {oversampling}: {measured} / {render.latency(rate, settings)}")
    return "; ".join(values)


STEADY_ECHO = ["TapeWarble=0", "TapeFuzz=-80", "DelayFeedback=50", "DelayTimeSync=On"]


def first_echo_ms(y, impulse_at, rate):
    """Milliseconds from an impulse to its first echo, less the plug-in's
    three samples (output tape, line read, feedback tape); None if none."""
    heard = np.nonzero(np.abs(y[impulse_at + 16:, 0]) > 1e-3)[0]
    return None if len(heard) == 0 else (heard[0] + 16 - 3) * 1000.0 / rate


def long_synced_echoes(render):
    rate, impulse_at = 48000, 4800
    x = np.zeros((int(3.3 * rate), 2))
    x[impulse_at] = 0.5
    settings = STEADY_ECHO + ["DelayTimeBt=1/4"]
    outputs = [render(x, rate, settings, extra=["--bpm", "20"]) for _ in range(6)]
    outputs.append(render(x, rate, settings, extra=["--bpm", "20", "--realtime"]))
    echoes = sorted({round(first_echo_ms(y, impulse_at, rate) or 0.0, 1) for y in outputs})
    same = all(np.array_equal(y, outputs[0]) for y in outputs)
    return f"{' / '.join(f'{e:.1f}' for e in echoes)} ms, {'all identical' if same else 'renders differ'}"


def named_length(name):
    """The length in whole notes a division's name says: "1/8D" a dotted eighth
    (half as long again), "1/8T" an eighth triplet (two thirds), "2/1" two."""
    modifier = name[-1] if name[-1] in "DT" else ""
    numerator, denominator = name.rstrip("DT").split("/")
    length = float(numerator) / float(denominator)
    return length * 1.5 if modifier == "D" else length * 2.0 / 3.0 if modifier == "T" else length


def division_lengths(render):
    """Every division by the name the bundle gives it, rendered at 120 BPM."""
    import json
    info = json.loads(subprocess.run([render.host, "info", render.bundle, "--json"], capture_output=True,
                                     text=True, check=True).stdout)
    names = next(p for p in info["parameters"] if p.get("stringId") == "DelayTimeBt")["values"]
    rate, impulse_at = 48000, 480
    wrong = []
    for name in names:
        named = 2000.0 * named_length(name)
        x = np.zeros((impulse_at + int((4.1) * rate), 2))
        x[impulse_at] = 0.5
        heard = first_echo_ms(render(x, rate, STEADY_ECHO + [f"DelayTimeBt={name}"]), impulse_at, rate)
        if heard is None or abs(heard - named) > 0.5 / 48.0:
            wrong.append(f"{name} {heard:g} ms" if heard is not None else f"{name} none")
    return f"{len(names) - len(wrong)} of {len(names)} on the sample" + (f" ({', '.join(wrong)})" if wrong else "")


def zero_crossing_cents(x, rate, frequency, floor):
    """The pitch of a tone period by period (between upward zero crossings) in cents against `frequency`,
    where the period's peak is at least `floor`."""
    rising = np.nonzero((x[:-1] <= 0.0) & (x[1:] > 0.0))[0]
    crossings = rising + (-x[rising]) / (x[rising + 1] - x[rising])
    peaks = np.array([np.max(np.abs(x[a:b + 1])) for a, b in zip(rising[:-1], rising[1:])])
    cents = 1200.0 * np.log2(rate / np.diff(crossings) / frequency)
    return cents[peaks >= floor]


def stepped(values_before, values_after, rate, block, seconds, at):
    """A block-rate automation list that switches at `at` seconds and holds to the end."""
    blocks = int(seconds * rate) // block + 2
    switch = int(at * rate) // block + 1
    return ",".join([values_before] * switch + [values_after] * (blocks - switch))


ECHO_ONLY = CLEAN[:5] + ["DelayMixEnabled=On", "DelayMixAmount=100", "DelayFeedback=2"]


def time_steps(render):
    rate, block, seconds = 48000, 512, 4.3
    x = sine(1000.0, seconds, rate, -6.0)
    values = []
    for before, after in ((200, 400), (400, 200), (0, 1000)):
        y = render(x, rate, ECHO_ONLY + [f"DelayTimeMs={before}"], blocks=(block,),
                   automate=["DelayTimeMs=" + stepped(str(before), str(after), rate, block, seconds, 0.5)])[:, 0]
        floor = np.max(np.abs(y[-int(0.3 * rate):])) / 3.0
        cents = zero_crossing_cents(y[int(0.2 * rate):], rate, 1000.0, floor)
        values.append(f"{before}→{after}: {np.min(cents):+.0f}/{np.max(cents):+.0f}")
    return " / ".join(values) + " cents"


def high_band_db(y, rate):
    """The loudest 10 ms above 8 kHz (FFT brick wall), away from the render's ends."""
    spectrum = np.fft.rfft(y)
    spectrum[np.fft.rfftfreq(len(y), 1.0 / rate) < 8000.0] = 0.0
    high = np.fft.irfft(spectrum, len(y))[int(0.3 * rate):-int(0.3 * rate)]
    window = int(0.01 * rate)
    count = len(high) // window
    return 10.0 * math.log10(max(float(np.max(np.mean(high[:count * window].reshape(count, window) ** 2, axis=1))), 1.0e-30))


def warble_steps(render):
    rate, block, seconds = 48000, 512, 3.0
    x = sine(1000.0, seconds, rate, -6.0)
    settings = CLEAN[:2] + CLEAN[3:] + ["DelayMixEnabled=Off"]
    steady = high_band_db(render(x, rate, settings + ["TapeWarble=100"], blocks=(block,))[:, 0], rate)
    values = []
    for before, after in ((0, 100), (100, 0)):
        y = render(x, rate, settings + [f"TapeWarble={before}"], blocks=(block,),
                   automate=["TapeWarble=" + stepped(str(before), str(after), rate, block, seconds, 1.0)])[:, 0]
        cents = zero_crossing_cents(y[int(0.3 * rate):], rate, 1000.0, 0.1)
        values.append(f"{before}→{after} %: {np.min(cents):+.0f}/{np.max(cents):+.0f} cents,"
                      f" {high_band_db(y, rate) - steady:+.1f} dB")
    return " / ".join(values)


def mono_dips(render):
    rate = 48000
    x = sine(3150.0, 4.0, rate, -12.0)
    values = []
    for warble in (1, 10, 100):
        y = render(x, rate, [f"TapeWarble={warble}", "TapeFuzz=-80", "TapeSpeedLink=On"])
        window = int(0.02 * rate)
        start = int(0.5 * rate)
        count = (len(y) - start) // window
        left, right = (y[start:start + count * window, c].reshape(count, window) for c in (0, 1))
        mono = np.mean((0.5 * (left + right)) ** 2, axis=1)
        channels = np.mean(0.5 * (left ** 2 + right ** 2), axis=1)
        values.append(f"{warble} %: {10.0 * math.log10(float(np.min(mono / channels))):.2f}")
    return " / ".join(values) + " dB"


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default="build")
    parser.add_argument("--bundle")
    parser.add_argument("--host")
    parser.add_argument("--quick", action="store_true")
    args = parser.parse_args()

    bundle = args.bundle or os.path.join(args.build, "plugin/Vendrel_artefacts/Release/VST3/Vendrel.vst3")
    host = args.host or os.path.join(args.build, "tools/host/vendrel-host")
    for path in (bundle, host):
        if not os.path.exists(path):
            sys.exit(f"{path} does not exist: build the Vendrel_VST3 and vendrel-host targets first")

    seconds = 3.0 if args.quick else 8.0
    with tempfile.TemporaryDirectory() as folder:
        render = Renderer(host, bundle, folder)
        rows = [
            ("Gain at clean settings (Drive 0, Smear 0, Warble 0, Fuzz min, style A, echo off), 1 kHz at -20 dBFS",
             clean_gain(render), "within ±0.1 dB"),
            ("-6 dBFS 1 kHz sine from sample 0 at clean settings: peak in the first 50 ms",
             first_peak(render), "≤ 1.02 x input peak"),
            ("0 dBFS 1 kHz sine at clean settings: level, peak", full_scale(render),
             "unity until the ceiling, never beyond ±1"),
            ("Warble 50 %, RMS pitch wobble of 1 kHz at 1 / 64 / 512 / 2048 / 8192-sample blocks",
             warble(render, seconds), "the same within 15 %"),
            ("Smear 60 %, -3 dB corner at 44.1 / 48 / 96 / 192 kHz", smear_corner(render), "the same within 5 %"),
            ("0.5 s noise burst, Drive 50, 100 ms: level 13 s later (style, Feedback)",
             decays(render, 13.0), "below -60 dBFS"),
            ("Echo brightness: largest rise of 5 kHz vs 1 kHz from one repeat to the next (defaults, Mix 100 %)",
             brightnesses(render), "≤ 0 dB"),
            ("Drive, Smear, Fuzz automated once per 512-sample block (style C): strongest block-rate sideband of 1 kHz",
             sidebands(render, seconds), "below -100 dBc"),
            ("-6 dBFS 15 kHz tone at Drive 0 (echo off): strongest alias per style", aliasing(render),
             "B-D no worse than -70 dBc"),
            ("Host bypass on and off under a -12 dBFS 220 Hz tone with echoes (defaults): burst and sample step "
             "at the switch against the steady renders", bypass_switches(render) + "; " + bypass_switches(render, "4x"),
             "no burst (within 1 dB of steady), steps as steady"),
            ("Bypassed, after the fade: largest difference from the input delayed by the reported latency (noise)",
             bypassed_exactly(render), "0"),
            ("Dry impulse at clean settings: measured delay / reported latency, samples",
             latencies(render), "equal"),
            ("Impulse 0.1 s in, 1/4 synced at 20 BPM (3 s), Feedback 50: first echo in six offline renders and one real-time one",
             long_synced_echoes(render), "3000 ms in every render, all identical"),
            ("Each of the 14 synced divisions at 120 BPM: first echo against the length its name says (1/8D: 375 ms)",
             division_lengths(render), "every one on the sample"),
            ("Echo time step half a second into a 1 kHz tone (echo only): lowest/highest echo pitch",
             time_steps(render), "within ±1200 cents"),
            ("Warble step 0↔100 % on a 1 kHz tone (echo off): lowest/highest pitch, loudest 10 ms above 8 kHz vs steady 100 %",
             warble_steps(render), "within ±1200 cents, no burst (≤ 0 dB)"),
            ("Mono fold-down of a 3150 Hz tone at Warble 1 / 10 / 100 %, Link on: deepest 20 ms dip",
             mono_dips(render), "≥ -0.1 dB"),
        ]

    print("| What | Measured | Wanted |")
    print("|---|---|---|")
    for what, measured, wanted in rows:
        print(f"| {what} | {measured} | {wanted} |")


if __name__ == "__main__":
    main()
