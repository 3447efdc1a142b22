#!/usr/bin/python3
"""Vendrel's LV2 bundle in Audacity, as a Linux musician meets it: Audacity
scans its plug-ins at start, lists Vendrel in the Effect menu, and applies it
to generated audio, which is exported and checked for the echo.

    audacity_applies_vendrel.py --bundle Vendrel.lv2

Audacity runs with a private HOME, configuration, temporary folder and
LV2_PATH (a copy of the bundle), in an empty working folder (Audacity 3.2.4
crashes while scanning when the folder it starts in holds a folder named
"lv2"), and is driven through its mod-script-pipe module, enabled in the
private audacity.cfg. Its pipes have fixed names
(/tmp/audacity_script_pipe.to.<uid> and .from.<uid>), so only one such test
runs at a time.

Needs DISPLAY (with a window manager: tests/e2e/x11/with-window-manager.sh),
xdotool and Audacity with mod-script-pipe; exits 77 (skipped) without them. Every
wait has a time limit; none is timed.
"""

import argparse
import datetime
import json
import math
import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import wave

SKIP = 77
AUDACITY = "/usr/bin/audacity"
SCRIPT_PIPE = "/usr/lib/audacity/modules/mod-script-pipe.so"
LIMIT = 90.0          # seconds for Audacity to start or answer a command

RATE = 44100
BURST_S = 0.010       # a 10 ms tone burst at the start of one second of silence
DELAY_S = 0.040       # Vendrel's default delay time


class Failure(Exception):
    pass


def uid_pipes():
    uid = os.getuid()
    return f"/tmp/audacity_script_pipe.to.{uid}", f"/tmp/audacity_script_pipe.from.{uid}"


class Audacity:
    """An Audacity process in a private home, and its script pipes."""

    def __init__(self, bundle):
        self.root = tempfile.mkdtemp(prefix="vendrel-audacity-")
        self.home = os.path.join(self.root, "home")
        self.config = os.path.join(self.home, ".config")
        self.plugins = os.path.join(self.root, "plugins")
        self.temp = os.path.join(self.root, "temp")
        self.cwd = os.path.join(self.root, "cwd")
        for folder in (self.config, self.plugins, self.temp, self.cwd):
            os.makedirs(folder)
        shutil.copytree(bundle, os.path.join(self.plugins, os.path.basename(bundle.rstrip("/"))))
        self.write_configuration()
        self.process = None
        self.to_pipe = self.from_pipe = None

    def settings_folder(self):
        return os.path.join(self.config, "audacity")

    def write_configuration(self):
        # Audacity enables a module whose path and modification time are as
        # recorded here; 1 is "enabled" (a new module would be asked about).
        modified = datetime.datetime.fromtimestamp(os.path.getmtime(SCRIPT_PIPE)).strftime("%Y-%m-%dT%H:%M:%S")
        os.makedirs(self.settings_folder())
        with open(os.path.join(self.settings_folder(), "audacity.cfg"), "w") as cfg:
            cfg.write(f"""PrefsVersion=1.1.1r1
[GUI]
ShowSplashScreen=0
[Directories]
TempDir={self.temp}
[Module]
mod-script-pipe=1
[ModulePath]
mod-script-pipe={SCRIPT_PIPE}
[ModuleDateTime]
mod-script-pipe={modified}
""")

    def start(self):
        env = dict(os.environ)
        env.update(HOME=self.home, XDG_CONFIG_HOME=self.config, XDG_DATA_HOME=os.path.join(self.home, ".local", "share"),
                   XDG_CACHE_HOME=os.path.join(self.home, ".cache"), LV2_PATH=self.plugins,
                   VENDREL_UPDATE_ENDPOINT="off")
        self.log = open(os.path.join(self.root, "audacity.log"), "w")
        self.process = subprocess.Popen([AUDACITY], cwd=self.cwd, env=env, stdin=subprocess.DEVNULL,
                                        stdout=self.log, stderr=subprocess.STDOUT, start_new_session=True)
        self.open_pipes()
        self.wait_for_main_window()

    def wait_for_main_window(self):
        # A command that arrives before the main window is up is lost.
        deadline = time.monotonic() + LIMIT
        while not subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Audacity$"],
                                 capture_output=True, text=True, timeout=30).stdout.split():
            if self.process.poll() is not None:
                raise Failure(f"Audacity ended while starting (exit {self.process.returncode}):\n{self.log_text()}")
            if time.monotonic() > deadline:
                raise Failure("Audacity's window did not appear")
            time.sleep(0.2)

    def open_pipes(self):
        to_path, from_path = uid_pipes()
        deadline = time.monotonic() + LIMIT
        # The write end opens once Audacity reads the pipe; until then the
        # open fails (ENXIO) instead of blocking.
        while self.to_pipe is None:
            if self.process.poll() is not None:
                raise Failure(f"Audacity ended while starting (exit {self.process.returncode}):\n{self.log_text()}")
            if time.monotonic() > deadline:
                raise Failure("Audacity's script pipe did not open")
            try:
                self.to_pipe = os.open(to_path, os.O_WRONLY | os.O_NONBLOCK)
            except OSError:
                time.sleep(0.2)
        os.set_blocking(self.to_pipe, True)
        while self.from_pipe is None:
            if time.monotonic() > deadline:
                raise Failure("Audacity's answer pipe did not open")
            try:
                self.from_pipe = os.open(from_path, os.O_RDONLY | os.O_NONBLOCK)
            except OSError:
                time.sleep(0.2)

    def command(self, text):
        """Sends one scripting command; returns its answer, without the
        closing status line. A failed command raises."""
        os.write(self.to_pipe, (text + "\n").encode())
        answer = b""
        deadline = time.monotonic() + LIMIT
        while not answer.endswith(b"\n\n") or b"BatchCommand finished:" not in answer:
            remaining = deadline - time.monotonic()
            if remaining <= 0 or self.process.poll() is not None:
                raise Failure(f"no answer to {text!r} (so far {answer!r}); Audacity {'ended' if self.process.poll() is not None else 'running'}:\n{self.log_text()}")
            ready, _, _ = select.select([self.from_pipe], [], [], min(remaining, 1.0))
            if ready:
                try:
                    answer += os.read(self.from_pipe, 65536)
                except BlockingIOError:
                    pass
        text_answer = answer.decode(errors="replace")
        body, _, status = text_answer.rstrip("\n").rpartition("BatchCommand finished:")
        if "OK" not in status:
            raise Failure(f"{text!r} failed: {text_answer}")
        return body

    def log_text(self):
        self.log.flush()
        with open(os.path.join(self.root, "audacity.log"), errors="replace") as log:
            return log.read()[-4000:]

    def registry(self):
        path = os.path.join(self.settings_folder(), "pluginregistry.cfg")
        return open(path, errors="replace").read() if os.path.exists(path) else ""

    def stop(self):
        for fd in (self.to_pipe, self.from_pipe):
            if fd is not None:
                os.close(fd)
        if self.process is not None and self.process.poll() is None:
            os.killpg(self.process.pid, signal.SIGKILL)
            self.process.wait(timeout=30)
        if getattr(self, "log", None):
            self.log.close()
        shutil.rmtree(self.root, ignore_errors=True)


def registry_entry(registry, uri):
    """The key=value lines of the registry section whose Path is the URI."""
    sections = registry.split("\n[")
    for section in sections:
        lines = section.splitlines()
        if f"Path={uri}" in lines:
            return dict(line.split("=", 1) for line in lines[1:] if "=" in line)
    return None


def effect_menu_labels(menus_json):
    """The labels of the items under the Effect menu of GetInfo's menu list
    (a flat list with a depth per item)."""
    items = json.loads(menus_json)
    labels, inside = [], False
    for item in items:
        if item["depth"] == 0:
            inside = item["label"].replace("&", "") == "Effect"
        elif inside:
            labels.append(item["label"])
    return labels


def read_mono(path):
    with wave.open(path) as wav:
        if wav.getsampwidth() != 2:
            raise Failure(f"the export is not 16-bit PCM ({wav.getsampwidth()} bytes a sample)")
        frames = wav.readframes(wav.getnframes())
        channels = wav.getnchannels()
        rate = wav.getframerate()
    samples = memoryview(frames).cast("h")
    return [samples[i] / 32768.0 for i in range(0, len(samples), channels)], rate


def peak(samples, start_s, end_s, rate):
    return max((abs(s) for s in samples[int(start_s * rate):int(end_s * rate)]), default=0.0)


def run(bundle, uri):
    audacity = Audacity(bundle)
    try:
        audacity.start()

        # Audacity answers once it has started, with its plug-ins scanned.
        labels = effect_menu_labels(audacity.command("GetInfo: Type=Menus Format=JSON"))

        entry = registry_entry(audacity.registry(), uri)
        if entry is None:
            raise Failure("Vendrel is not in Audacity's plug-in registry:\n" + audacity.registry())
        if entry.get("Valid") != "1" or entry.get("Enabled") != "1":
            raise Failure(f"Audacity registered Vendrel as Valid={entry.get('Valid')} Enabled={entry.get('Enabled')}")

        if not any(label.startswith("Vendrel") for label in labels):
            raise Failure("Vendrel is not in the Effect menu: " + ", ".join(labels))

        commands = json.loads(audacity.command("GetInfo: Type=Commands Format=JSON"))
        vendrel = [c["id"] for c in commands if c.get("name", "").startswith("Vendrel")]
        if not vendrel:
            raise Failure("Audacity has no command for Vendrel")

        # One second of silence with a 10 ms tone burst at the start, then Vendrel over all of it.
        export = os.path.join(audacity.root, "echo.wav")
        for step in ("NewMonoTrack:", "Select: Start=0 End=1 Mode=Set", "Silence:",
                     f"Select: Start=0 End={BURST_S} Mode=Set", "Tone: Frequency=1000 Amplitude=0.5 Waveform=Sine",
                     "Select: Start=0 End=1 Mode=Set", vendrel[0] + ":",
                     f'Export2: Filename="{export}" NumChannels=1'):
            audacity.command(step)

        samples, rate = read_mono(export)
        dry = peak(samples, 0.0, BURST_S, rate)
        gap = peak(samples, BURST_S + 0.008, DELAY_S - 0.004, rate)
        echo = peak(samples, DELAY_S, DELAY_S + BURST_S + 0.004, rate)
        print(f"export: {len(samples) / rate:.3f} s at {rate} Hz; peak of the burst {dry:.3f}, "
              f"between burst and echo {gap:.4f}, of the echo at {DELAY_S * 1000:.0f} ms {echo:.3f}")
        if len(samples) < rate * 0.9:
            raise Failure("the export is shorter than the generated second")
        if dry < 0.1:
            raise Failure("the burst is missing from the export")
        # At the default 10 % feedback the first echo is about a tenth of the burst.
        if echo < 0.05 * dry or echo < 5 * gap:
            raise Failure("no echo 40 ms after the burst")
        return 0
    finally:
        audacity.stop()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--bundle", required=True)
    parser.add_argument("--uri", default="https://brennick.audio/plugins/vendrel")
    args = parser.parse_args()

    if not os.path.exists(AUDACITY) or not os.path.exists(SCRIPT_PIPE) or not shutil.which("xdotool"):
        print("skipped: Audacity with mod-script-pipe is not installed")
        return SKIP
    if not os.environ.get("DISPLAY"):
        print("skipped: no DISPLAY")
        return SKIP
    if any(os.path.exists(p) for p in uid_pipes()) and subprocess.run(["pgrep", "-x", "audacity"], capture_output=True).returncode == 0:
        print("Another Audacity runs with the script pipes of this user", file=sys.stderr)
        return 1

    try:
        return run(os.path.abspath(args.bundle), args.uri)
    except Failure as failure:
        print(f"FAILED: {failure}", file=sys.stderr)
        return 1


if __name__ == "__main__":
    sys.exit(main())
