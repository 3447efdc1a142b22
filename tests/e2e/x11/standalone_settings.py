#!/usr/bin/python3
"""The standalone app started over a damaged settings file, on a display with
a window manager: it must show its window, quit cleanly when its window is
closed, leave the damaged file moved aside next to it with the same bytes (a
FIFO stays a FIFO) and a fresh settings file in its place. And a saved state
chosen in the Options menu ("Load a saved state..."): a good file is loaded,
a FIFO is refused with a message without being opened.

    standalone_settings.py CASE --standalone APP --preset-template PRESET

Needs DISPLAY (tests/e2e/x11/with-window-manager.sh); exits 77 (skipped)
without one. Each run gets a private HOME. The time from the start to the
window is printed; the limits are generous and only turn a hang into a
failure, so the result never depends on the machine's speed.
"""

import argparse
import os
import re
import shutil
import stat
import struct
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ElementTree

from editor_under_x import Failure, Session, poll, xdo, SKIP

LIMIT = 60.0

# The address space the app may take: far below what a state claiming 4 GiB
# would allocate, far above what it needs.
ADDRESS_SPACE = 3 << 30

JUCE_BASE64 = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"


def juce_base64(data):
    """MemoryBlock::toBase64Encoding: the size, a dot, then 6-bit groups, lowest bits first."""
    count = (len(data) * 8 + 5) // 6
    padded = data + b"\0\0\0"
    characters = []
    for i in range(0, len(data), 3):
        group = padded[i] | (padded[i + 1] << 8) | (padded[i + 2] << 16)
        characters.extend(JUCE_BASE64[(group >> shift) & 63] for shift in (0, 6, 12, 18))
    return "%d.%s" % (len(data), "".join(characters[:count]))


def juce_unbase64(text):
    size, _, characters = text.partition(".")
    size = int(size)
    out = bytearray()
    for i in range(0, len(characters), 4):
        group = 0
        for k, c in enumerate(characters[i:i + 4]):
            group |= JUCE_BASE64.index(c) << (6 * k)
        out += group.to_bytes(3, "little")
    return bytes(out[:size])


def plugin_state(xml_text):
    """The plug-in's state blob: "VC2!", the text's length, the text, a zero byte."""
    text = xml_text.encode("utf-8")
    return b"VC2!" + struct.pack("<I", len(text)) + text + b"\0"


def settings_text(filter_state, extra=""):
    """A settings file as JUCE's PropertiesFile writes it for the standalone app."""
    return ('<?xml version="1.0" encoding="UTF-8"?>\n\n<PROPERTIES>\n'
            '  <VALUE name="audioSetup">\n'
            '    <DEVICESETUP deviceType="ALSA" audioOutputDeviceName="" audioInputDeviceName=""/>\n'
            '  </VALUE>\n'
            '  <VALUE name="shouldMuteInput" val="1"/>\n'
            '  <VALUE name="filterState" val="%s"/>\n'
            '  <VALUE name="windowX" val="40"/>\n'
            '  <VALUE name="windowY" val="30"/>\n'
            '  <VALUE name="lastStateFile" val="/music/echo.state"/>\n%s'
            '</PROPERTIES>\n' % (filter_state, extra))


def drive_in(filter_state):
    blob = juce_unbase64(filter_state)
    length = struct.unpack("<I", blob[4:8])[0]
    root = ElementTree.fromstring(blob[8:8 + length].decode("utf-8"))
    for element in root.iter("PARAM"):
        if element.get("id") == "TapeDrive":
            return float(element.get("value"))
    raise Failure("no TapeDrive in the saved plug-in state")


# --- the damaged files ------------------------------------------------------------------

def good_file(args):
    return settings_text(juce_base64(plugin_state(args.preset_xml))).encode("utf-8")


def state_claiming_four_gigabytes(args):
    state = juce_base64(plugin_state(args.preset_xml))
    return settings_text("4294967295" + state[state.index("."):]).encode("utf-8")


def hundred_thousand_keys(args):
    extra = "".join('  <VALUE name="key%06d" val="value %06d"/>\n' % (i, i) for i in range(100000))
    return settings_text(juce_base64(plugin_state(args.preset_xml)), extra).encode("utf-8")


def truncated(args):
    text = good_file(args)
    return text[: len(text) // 2]


def garbage(args):
    return bytes((i * 131 + 7) % 251 for i in range(20000))


def random_64_megabytes(args):
    return os.urandom(64 << 20)


def load_state_from_the_options_menu(session, name):
    """Options (the title bar's button), "Load a saved state...", the file's name typed into JUCE's dialog, Return."""
    xdo("mousemove", "--window", session.window, 30, 12)     # the Options button in the title bar
    xdo("click", 1)
    time.sleep(1.0)
    session.key("Up", "Up", "Return")                         # from the end: "Reset to default state", "Load a saved state..."

    def dialog():
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "Load a saved state"],
                               capture_output=True, text=True, timeout=30).stdout.split()
        return found[0] if found else None
    box = poll("the file dialog", dialog, LIMIT)
    time.sleep(1.0)
    _, _, width, height = session.geometry(box)
    xdo("mousemove", "--window", box, width // 2, height - 63)  # the "file:" box
    xdo("click", 1)
    session.key("ctrl+a")
    session.type(name)
    session.key("Return")


def window_named(title):
    return subprocess.run(["xdotool", "search", "--onlyvisible", "--name", title],
                          capture_output=True, text=True, timeout=30).stdout.split()


CASES = {
    "StateClaimingFourGigabytes": state_claiming_four_gigabytes,
    "Fifo": None,
    "HundredThousandKeys": hundred_thousand_keys,
    "Truncated": truncated,
    "Garbage": garbage,
    "SixtyFourMegabytesOfRandomBytes": random_64_megabytes,
    "WellFormedFileIsKept": good_file,
    "OptionsMenuLoadsASavedState": "state",
    "OptionsMenuRefusesAFifoAsASavedState": "fifo",
}


def start(session, app):
    command = [app]
    if shutil.which("prlimit"):
        command = ["prlimit", "--as=%d" % ADDRESS_SPACE, "--"] + command
    started = time.monotonic()
    session.process = subprocess.Popen(command, env=session.environment(), stdout=subprocess.DEVNULL,
                                       stderr=subprocess.PIPE)

    # Measured, not judged: the first visible window named Vendrel.
    def shown():
        if session.process.poll() is not None:
            raise Failure("the app ended before its window showed: "
                          + session.process.stderr.read().decode(errors="replace")[-500:])
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "Vendrel"],
                               capture_output=True, text=True, timeout=30).stdout.split()
        return time.monotonic() if found else None
    seconds = poll("the window", shown, LIMIT, 0.02) - started
    session.find_window()
    return seconds


def close(session):
    """The window manager's close (Alt+F4), as a musician closes the window."""
    xdo("windowactivate", "--sync", session.window)
    xdo("key", "--clearmodifiers", "alt+F4")
    try:
        _, err = session.process.communicate(timeout=LIMIT)
    except subprocess.TimeoutExpired:
        session.process.kill()
        raise Failure("the app did not quit after its window was closed")
    if session.process.returncode != 0:
        raise Failure("the app ended with %d: %s" % (session.process.returncode, err.decode(errors="replace")))
    return err.decode(errors="replace")


def check_fresh_settings(path):
    mode = os.lstat(path).st_mode
    if not stat.S_ISREG(mode):
        raise Failure("no fresh settings file at " + path)
    with open(path, "rb") as f:
        root = ElementTree.fromstring(f.read())
    if root.tag != "PROPERTIES":
        raise Failure("the fresh settings file is not a settings document")
    return {e.get("name"): e for e in root.iter("VALUE")}


def run(case, args):
    session = Session(args)
    try:
        settings = os.path.join(session.home, ".config", "Vendrel.settings")
        make = CASES[case]
        if isinstance(make, str):
            return load_state_case(session, args, make)
        if make is None:
            os.mkfifo(settings)
            original = None
        else:
            original = make(args)
            with open(settings, "wb") as f:
                f.write(original)

        seconds = start(session, args.standalone)
        print("%s: the window showed %.2f s after the start" % (case, seconds))
        err = close(session)

        values = check_fresh_settings(settings)
        if "filterState" not in values:
            raise Failure("the app saved no plug-in state on quitting")
        aside = [name for name in os.listdir(os.path.dirname(settings))
                 if name.startswith("Vendrel.settings") and name != "Vendrel.settings"]

        if case == "WellFormedFileIsKept":
            if aside:
                raise Failure("a good settings file was moved aside: %s" % aside)
            if "lastStateFile" not in values or values["lastStateFile"].get("val") != "/music/echo.state":
                raise Failure("the values of the good file were not kept")
            if "damaged" in err:
                raise Failure("a good settings file was reported damaged: " + err)
            drive = drive_in(values["filterState"].get("val"))
            expected = drive_in(juce_base64(plugin_state(args.preset_xml)))
            if abs(drive - expected) > 1e-6:
                raise Failure("the saved state was not restored: Drive %s, expected %s" % (drive, expected))
            return

        if len(aside) != 1 or not re.fullmatch(r"Vendrel\.settings\.damaged-\d{8}-\d{6}", aside[0]):
            raise Failure("expected one Vendrel.settings.damaged-YYYYMMDD-HHMMSS beside the settings, found %s" % aside)
        moved = os.path.join(os.path.dirname(settings), aside[0])
        if original is None:
            if not stat.S_ISFIFO(os.lstat(moved).st_mode):
                raise Failure("the FIFO was not moved aside as it was")
        else:
            with open(moved, "rb") as f:
                if f.read() != original:
                    raise Failure("the damaged file moved aside does not hold its bytes")
        if "moved it to " + moved not in err:
            raise Failure("the app did not say where the damaged file went: %r" % err[-500:])
    finally:
        session.cleanup()


def load_state_case(session, args, kind):
    """A state file chosen in the Options menu: a good one is loaded; a FIFO is
    refused with a message, without opening it, and the app stays usable."""
    path = os.path.join(session.home, "chosen.state")
    if kind == "fifo":
        os.mkfifo(path)
    else:
        with open(path, "wb") as f:
            f.write(plugin_state(args.preset_xml.replace('id="TapeDrive" value="35.0"', 'id="TapeDrive" value="71.0"')))

    start(session, args.standalone)
    load_state_from_the_options_menu(session, "chosen.state")
    if kind == "fifo":
        alert = poll("the message that the file cannot be read", lambda: window_named("Error whilst loading"), LIMIT)[0]
        xdo("windowactivate", "--sync", alert)
        session.key("Return")                                 # its OK button
        poll("the message to close", lambda: not window_named("Error whilst loading"), LIMIT)
    else:
        time.sleep(1.0)
    close(session)

    settings = os.path.join(session.home, ".config", "Vendrel.settings")
    drive = drive_in(check_fresh_settings(settings)["filterState"].get("val"))
    expected = 10.0 if kind == "fifo" else 71.0
    if abs(drive - expected) > 1e-6:
        raise Failure("Drive %s after loading, expected %s" % (drive, expected))
    if kind == "fifo" and not stat.S_ISFIFO(os.lstat(path).st_mode):
        raise Failure("the FIFO was changed")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("case", choices=sorted(CASES))
    parser.add_argument("--standalone", required=True)
    parser.add_argument("--preset-template", required=True, help="a factory preset, the plug-in state saved in the file")
    args = parser.parse_args()

    if not os.environ.get("DISPLAY"):
        print("no X display (run under tests/e2e/x11/with-window-manager.sh)")
        return SKIP
    if shutil.which("xdotool") is None:
        print("xdotool is not installed")
        return SKIP

    with open(args.preset_template, encoding="utf-8") as f:
        args.preset_xml = f.read()

    try:
        run(args.case, args)
    except Failure as failure:
        print("FAILED:", failure)
        return 1
    print("passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
