#!/usr/bin/python3
"""The editor driven like a musician would, with real X key and mouse events
(xdotool) on a display with a window manager: the standalone app, the VST3
editor hosted by vendrel-host and the LV2 editor in jalv.gtk3 and jalv.qt5 (on a private
JACK server with the dummy driver).

    editor_under_x.py CASE --standalone APP --host HOST --bundle VST3 [--lv2 LV2]

Needs DISPLAY (see tools/host/with-xvfb.sh --window-manager); exits 77
(skipped) without one. Every run gets a private HOME and XDG_CONFIG_HOME, so
real settings and presets are never touched, and no sound card.

xdotool 3.20160805 is given one action per call with a short pause after it;
results are polled for with generous time limits, never timed.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

SKIP = 77
PAUSE = 0.25          # after each xdotool action
LIMIT = 60.0          # seconds for anything to appear

EDITOR_W, EDITOR_H = 500, 400

# Points in editor coordinates (the editor is 500 x 400).
BACKGROUND = (10, 100)        # black margin left of the deck: focuses the editor
PRESET_NAME = (380, 20)       # the preset name: opens the presets menu
LOGO = (40, 20)               # the logo button: opens the logo menu
DRIVE = (40, 380)
WARBLE = (124, 380)
LENGTH = (373, 380)

# Menu items, counted from the bottom of the menu's window (JUCE's menus have
# a 2-pixel border): the presets menu ends with Save, Delete (28 pixels each),
# a control's menu with "Reset to default", "Type a value..." (26 each).
MENU_BORDER = 2
PRESETS_ITEM_H, SAVE_FROM_BOTTOM = 28, 1
CONTROL_ITEM_H, TYPE_A_VALUE_FROM_BOTTOM = 26, 0



class Failure(Exception):
    pass


def xdo(*args):
    out = subprocess.run(["xdotool", *map(str, args)], capture_output=True, text=True, timeout=30)
    time.sleep(PAUSE)
    return out.stdout.strip()


def poll(what, check, limit=LIMIT, interval=0.2):
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        value = check()
        if value:
            return value
        time.sleep(interval)
    raise Failure("timed out waiting for " + what)


class Session:
    """A private home, an app or host process and its window."""

    def __init__(self, args):
        self.args = args
        self.home = tempfile.mkdtemp(prefix="vendrel-x-")
        self.config = os.path.join(self.home, ".config")
        self.factory = os.path.join(self.home, "factory")
        os.makedirs(self.config)
        os.makedirs(self.factory)
        self.process = None
        self.window = None
        self.jack = None
        self.jack_name = "vendrel-x-%d" % os.getpid()
        self.dump = os.path.join(self.home, "jalv-dump.txt")

    def environment(self):
        env = dict(os.environ)
        env.update(HOME=self.home, XDG_CONFIG_HOME=self.config, VENDREL_FACTORY_PRESETS=self.factory,
                   VENDREL_UPDATE_ENDPOINT="off", JACK_NO_START_SERVER="1", JACK_DEFAULT_SERVER=self.jack_name)
        return env

    def user_presets(self):
        return os.path.join(self.config, "Brennick", "Vendrel", "Presets")

    def start_standalone(self):
        self.process = subprocess.Popen([self.args.standalone], env=self.environment(),
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.find_window()

    def start_host(self, state_file, seconds=2):
        """The host renders, then keeps its editor open (--hold) until finish_host closes it."""
        self.state_file = state_file
        self.process = subprocess.Popen([self.args.host, "render", self.args.bundle, "--signal", "sine",
                                         "--seconds", str(seconds), "--realtime", "--editor", "--hold",
                                         "--out", os.path.join(self.home, "out.wav"), "--save-state", state_file],
                                        env=self.environment(), stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        self.find_window(embedded=True)

    def start_jalv(self, program="jalv.gtk3"):
        """jalv (`program`: jalv.gtk3 or jalv.qt5) with the LV2 editor, on a private
        JACK server; every message between the editor and the plug-in goes to the dump file."""
        self.jack = subprocess.Popen(["jackd", "-n", self.jack_name, "-d", "dummy", "-r", "48000", "-p", "256"],
                                     env=self.environment(), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        poll("the JACK server", lambda: subprocess.run(["jack_lsp"], env=self.environment(), capture_output=True,
                                                       timeout=30).returncode == 0)
        env = self.environment()
        env["LV2_PATH"] = os.path.dirname(os.path.abspath(self.args.lv2))
        with open(self.dump, "w") as dump:
            self.process = subprocess.Popen(["stdbuf", "-oL", program, "-d", self.plugin_uri()], env=env,
                                            stdout=dump, stderr=subprocess.DEVNULL)
        self.find_window(embedded=True)

    def plugin_uri(self):
        """The LV2 plug-in's URI, from its bundle's manifest."""
        with open(os.path.join(self.args.lv2, "manifest.ttl"), encoding="utf-8") as f:
            found = re.search(r"<([^>]+)>\s*a\s+lv2:Plugin", f.read())
        if not found:
            raise Failure("no plug-in in the LV2 manifest")
        return found.group(1)

    def jalv_values(self, pid):
        """Every value of parameter `pid` that went between the editor and the plug-in."""
        with open(self.dump, encoding="utf-8", errors="replace") as f:
            text = f.read()
        pattern = r"patch:property <%s:%s> ;\s*patch:value \"([^\"]*)\"" % (re.escape(self.plugin_uri()), re.escape(pid))
        return [float(v) for v in re.findall(pattern, text)]

    def jalv_value(self, pid):
        """The last value of parameter `pid` that went between them, or None."""
        values = self.jalv_values(pid)
        return values[-1] if values else None

    def find_window(self, embedded=False):
        def search():
            if self.process.poll() is not None:
                raise Failure("the program ended before its window showed")
            ids = xdo("search", "--onlyvisible", "--name", "Vendrel").split()
            # The biggest window named Vendrel is the one holding the editor.
            best = None
            for wid in ids:
                geometry = self.geometry(wid)
                if geometry and geometry[3] >= EDITOR_H and (best is None or geometry[3] > best[1][3]):
                    best = (wid, geometry)
            return best
        try:
            self.window, geometry = poll("the window", search)
        except Failure:
            seen = {wid: self.geometry(wid) for wid in xdo("search", "--name", "Vendrel").split()}
            raise Failure("timed out waiting for the window; windows named Vendrel: %s" % (seen or "none"))
        poll("the window to settle", lambda: self.geometry(self.window) == geometry or None, 10)
        xdo("windowactivate", self.window)
        # The first click goes in only once the window manager has made the window active.
        poll("the window to be active", lambda: xdo("getactivewindow") == self.window, 10)
        if embedded:
            # A host's window holds the plug-in's own window: input goes in once it is mapped at its size.
            poll("the plug-in's window in the host's", lambda: self.embedded_editor_shown(), 20)

    def embedded_editor_windows(self):
        """The mapped windows of the editor's size inside the host's window, as decimal ids."""
        tree = subprocess.run(["xwininfo", "-tree", "-id", self.window], capture_output=True, text=True,
                              timeout=30).stdout
        found = set()
        for child in re.findall(r"^\s*(0x[0-9a-f]+) .*\b%dx%d\+" % (EDITOR_W, EDITOR_H), tree, re.M):
            info = subprocess.run(["xwininfo", "-id", child], capture_output=True, text=True, timeout=30).stdout
            if "IsViewable" in info:
                found.add(str(int(child, 16)))
        return found

    def embedded_editor_shown(self):
        return bool(self.embedded_editor_windows())

    @staticmethod
    def geometry(wid):
        text = subprocess.run(["xdotool", "getwindowgeometry", "--shell", wid], capture_output=True,
                              text=True, timeout=30).stdout
        values = dict(line.split("=", 1) for line in text.split() if "=" in line)
        try:
            return tuple(int(values[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))
        except KeyError:
            return None

    def to_window(self, point):
        # The editor fills the bottom of its window (the standalone app puts
        # its options bar above it).
        _, _, width, height = self.geometry(self.window)
        return point[0] + (width - EDITOR_W) // 2, point[1] + height - EDITOR_H

    def move(self, point):
        x, y = self.to_window(point)
        xdo("mousemove", "--window", self.window, x, y)

    def click(self, point, button=1):
        self.move(point)
        xdo("click", button)

    def key(self, *keys):
        for k in keys:
            xdo("key", "--clearmodifiers", k)

    def type(self, text):
        xdo("type", "--delay", 60, text)

    def quit(self):
        if self.process is None:
            return
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(30)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait(30)

    def finish_host(self):
        """Closes the host's window as a musician does (the window manager's
        Alt+F4), waits for the host to end and returns the plug-in's saved state."""
        xdo("windowactivate", "--sync", self.window)
        xdo("key", "--clearmodifiers", "alt+F4")
        try:
            _, err = self.process.communicate(timeout=180)
        except subprocess.TimeoutExpired:
            self.process.kill()
            raise Failure("the host did not finish")
        if self.process.returncode != 0:
            raise Failure("the host failed: " + err.decode(errors="replace"))
        # The host's state wraps the plug-in's; the host tool prints the plug-in's XML.
        printed = subprocess.run([self.args.host, "state", self.args.bundle, "--state", self.state_file],
                                 env=self.environment(), capture_output=True, text=True, timeout=120)
        if printed.returncode != 0:
            raise Failure("the saved state does not load: " + printed.stderr)
        return printed.stdout

    def cleanup(self):
        self.quit()
        if self.jack is not None:
            self.jack.terminate()
            try:
                self.jack.wait(30)
            except subprocess.TimeoutExpired:
                self.jack.kill()
                self.jack.wait(30)
        shutil.rmtree(self.home, ignore_errors=True)

    def open_menu(self, point, button=1):
        """Clicks `point` and returns the geometry of the menu that opens
        (its window mapped); the menu's window is kept for menu_closed."""
        before = set(xdo("search", "--onlyvisible", "--name", "^menu$").split())
        self.click(point, button)
        def opened():
            new = [w for w in xdo("search", "--onlyvisible", "--name", "^menu$").split() if w not in before]
            return (new[-1], self.geometry(new[-1])) if new else None
        self.menu_window, geometry = poll("the menu", opened, 20)
        return geometry

    def menu_closed(self):
        """Waits until the menu that open_menu saw has closed: the item was taken."""
        poll("the menu to close",
             lambda: self.menu_window not in xdo("search", "--onlyvisible", "--name", "^menu$").split(), 20)

    def click_menu_item(self, menu, from_bottom, item_height):
        """Clicks the item `from_bottom` items above the last one of `menu`
        and waits until the menu has closed."""
        x, y, width, height = menu
        time.sleep(0.5)                    # JUCE's menu ignores a click in its first 250 ms
        xdo("mousemove", x + width // 2, y + height - MENU_BORDER - item_height * from_bottom - item_height // 2)
        xdo("click", 1)
        self.menu_closed()

    def choose_with_keys(self, *keys):
        """Picks an item of the open menu with the keys (Up, ..., Return)."""
        self.key(*keys)
        self.menu_closed()


def parameter(state, pid):
    """A parameter's value in the plug-in's state XML (preset file or state bytes)."""
    text = state.decode("utf-8", errors="replace") if isinstance(state, bytes) else state
    for element in re.findall(r"<[A-Za-z]+\b[^>]*>", text):
        if re.search(r'\bid="%s"' % re.escape(pid), element):
            value = re.search(r'\bvalue="([^"]*)"', element)
            if value:
                return float(value.group(1))
    raise Failure("no value for %s in the state" % pid)


def save_preset_named(session, name, by_mouse=False):
    """Presets menu with the mouse, Save clicked or chosen with the keys, the
    name typed into the field as it opens, Return."""
    menu = session.open_menu(PRESET_NAME)
    if by_mouse:
        session.click_menu_item(menu, SAVE_FROM_BOTTOM, PRESETS_ITEM_H)
    else:
        session.choose_with_keys("Up", "Return")   # the last item that can be chosen: Save
    time.sleep(1.0)                   # the musician sees the field open, then types
    session.type(name)                # replaces the current name, which the field shows selected
    session.key("Return")
    path = os.path.join(session.user_presets(), name + ".preset")
    try:
        poll("the preset file " + path, lambda: os.path.isfile(path))
    except Failure:
        folder = session.user_presets()
        raise Failure("no %s; the presets folder holds %s" % (path, os.listdir(folder) if os.path.isdir(folder) else "nothing"))
    with open(path, encoding="utf-8") as f:
        return f.read()


def type_a_value(session, control, text, then=None):
    """Right-click on `control`, "Type a value..." clicked, `text` typed into
    the field as it opens, then Return (or `then`)."""
    menu = session.open_menu(control, button=3)
    session.click_menu_item(menu, TYPE_A_VALUE_FROM_BOTTOM, CONTROL_ITEM_H)
    time.sleep(1.0)                   # the musician sees the field open, then types
    session.type(text)
    (then or (lambda: session.key("Return")))()
    time.sleep(0.5)


def saves_by_mouse_and_by_keys(session):
    """Save chosen with the keys, then clicked (Delete, enabled once a user
    preset is current, stays below it): each file has the typed name only,
    never the old name with the typed text added."""
    save_preset_named(session, "Key Test")
    save_preset_named(session, "Bar Test", by_mouse=True)
    presets = sorted(os.listdir(session.user_presets()))
    expect(presets == ["Bar Test.preset", "Key Test.preset"], "unexpected presets: %s" % presets)


def leave_a_typed_value_by_a_click(session):
    """"Type a value..." on Drive, 77 typed, then a click elsewhere: the field
    closes without applying, and the keys after it (Tab to Drive, Up) move
    Drive from 10 to 11 %, which they cannot while the field holds them."""
    type_a_value(session, DRIVE, "77", then=lambda: session.click(BACKGROUND))
    session.key(*["Tab"] * 10)         # Drive, by the focus order
    session.key("Up")


def expect(condition, message):
    if not condition:
        raise Failure(message)


# --- cases ----------------------------------------------------------------------------

def standalone_saves_the_typed_name(session):
    session.start_standalone()
    session.click(BACKGROUND)
    preset = save_preset_named(session, "Night Drive")
    expect("TapeDrive" in preset, "the preset holds no parameters")
    # The typed name only: nothing saved under the old name.
    expect(sorted(os.listdir(session.user_presets())) == ["Night Drive.preset"],
           "unexpected presets: %s" % os.listdir(session.user_presets()))


def standalone_saves_the_name_typed_after_save_is_clicked(session):
    session.start_standalone()
    saves_by_mouse_and_by_keys(session)


def hosted_saves_the_typed_name(session):
    session.start_host(os.path.join(session.home, "state.bin"))
    save_preset_named(session, "Hosted Echo")
    session.finish_host()


def hosted_saves_the_name_typed_after_save_is_clicked(session):
    session.start_host(os.path.join(session.home, "state.bin"))
    saves_by_mouse_and_by_keys(session)
    session.finish_host()


def standalone_types_a_value_as_the_first_action(session):
    session.start_standalone()
    type_a_value(session, LENGTH, "250 ms")
    leave_a_typed_value_by_a_click(session)
    preset = save_preset_named(session, "Check")      # the app's state, as a preset
    expect(parameter(preset, "DelayTimeMs") == 250.0, "Length %s" % parameter(preset, "DelayTimeMs"))
    expect(abs(parameter(preset, "TapeDrive") - 11.0) < 0.01, "Drive %s" % parameter(preset, "TapeDrive"))


def hosted_types_a_value_as_the_first_action(session):
    session.start_host(os.path.join(session.home, "state.bin"))
    type_a_value(session, LENGTH, "250 ms")
    leave_a_typed_value_by_a_click(session)
    state = session.finish_host()
    expect(parameter(state, "DelayTimeMs") == 250.0, "Length %s" % parameter(state, "DelayTimeMs"))
    expect(abs(parameter(state, "TapeDrive") - 11.0) < 0.01, "Drive %s" % parameter(state, "TapeDrive"))


def jalv_click_gives_the_editor_the_keys(session):
    session.start_jalv()
    # Before a click in the editor the keys stay with the host.
    session.key("Up", "Up")
    time.sleep(1.0)
    # The plug-in answers jalv's patch:Get with every value, Drive's default 10 % among them.
    moved = [v for v in session.jalv_values("TapeDrive") if v != 10.0]
    expect(not moved, "keys reached the editor before it was clicked: Drive %s" % moved)
    session.click(BACKGROUND)
    session.key(*["Tab"] * 10)          # Drive
    session.key("Up", "Up", "Up", "Prior")
    poll("Drive at 23 %", lambda: session.jalv_value("TapeDrive") == 23.0, 20)
    session.key("Right", "Down")        # arrows both ways: +1 then -1 step
    session.key("Down")
    poll("Drive at 22 %", lambda: session.jalv_value("TapeDrive") == 22.0, 20)


def hosted_value_field_takes_the_keys_back(session):
    """"Type a value..." clicked, and once the field shows, the host's own window
    is given the X focus (as the window manager does when the menu's window,
    which had it, has closed): the field takes the keys back, and the value
    typed then is set."""
    session.start_host(os.path.join(session.home, "state.bin"))
    menu = session.open_menu(LENGTH, button=3)
    session.click_menu_item(menu, TYPE_A_VALUE_FROM_BOTTOM, CONTROL_ITEM_H)
    time.sleep(0.5)                   # the field shows
    xdo("windowfocus", session.window)
    session.type("250 ms")
    session.key("Return")
    state = session.finish_host()
    expect(parameter(state, "DelayTimeMs") == 250.0, "Length %s" % parameter(state, "DelayTimeMs"))


def jalv_qt5_click_gives_the_editor_the_keys(session):
    """jalv.qt5 dumps none of the messages between the editor and the plug-in:
    the values are read from a preset saved in the editor."""
    session.start_jalv("jalv.qt5")
    session.key("Tab", "Up", "Up")      # before a click in the editor: the host's keys
    session.click(BACKGROUND)
    session.key(*["Tab"] * 10)          # Drive
    session.key("Up", "Up", "Up", "Prior", "Right", "Down", "Down")
    preset = save_preset_named(session, "Qt Keys")
    expect(abs(parameter(preset, "TapeDrive") - 22.0) < 0.01, "Drive %s" % parameter(preset, "TapeDrive"))


def jalv_qt5_types_a_value_as_the_first_action(session):
    session.start_jalv("jalv.qt5")
    type_a_value(session, LENGTH, "250 ms")
    leave_a_typed_value_by_a_click(session)
    preset = save_preset_named(session, "Qt Value")
    expect(parameter(preset, "DelayTimeMs") == 250.0, "Length %s" % parameter(preset, "DelayTimeMs"))
    expect(abs(parameter(preset, "TapeDrive") - 11.0) < 0.01, "Drive %s" % parameter(preset, "TapeDrive"))


def jalv_saves_the_typed_preset_name(session):
    session.start_jalv()
    saves_by_mouse_and_by_keys(session)


def jalv_types_a_value_as_the_first_action(session):
    session.start_jalv()
    type_a_value(session, LENGTH, "250 ms")
    poll("Length at 250 ms", lambda: session.jalv_value("DelayTimeMs") == 250.0, 20)
    leave_a_typed_value_by_a_click(session)
    poll("Drive at 11 %", lambda: session.jalv_value("TapeDrive") == 11.0, 20)
    expect(77.0 not in session.jalv_values("TapeDrive"), "the value typed into the left field was applied")


def hosted_keys_move_parameters(session):
    session.start_host(os.path.join(session.home, "state.bin"))
    session.click(BACKGROUND)
    # Tab order: logo, presets, previous, random, next, style, left reel,
    # link, right reel, Drive.
    session.key(*["Tab"] * 10)
    session.key("Up", "Up", "Up", "Prior")           # +3 and +10 steps of 1 %
    session.key(*["Tab"] * 4)                        # Warble, Smear, Fuzz, its Smooth light
    session.key("space")                             # toggles it off
    session.key("shift+Tab", "shift+Tab", "shift+Tab")   # back to Warble
    session.key("End")
    state = session.finish_host()
    expect(abs(parameter(state, "TapeDrive") - (10.0 + 13.0)) < 0.01, "Drive %s" % parameter(state, "TapeDrive"))
    expect(parameter(state, "TapeWarble") == 100.0, "Warble %s" % parameter(state, "TapeWarble"))
    expect(parameter(state, "TapeFuzzSmooth") == 0.0, "FuzzSmooth %s" % parameter(state, "TapeFuzzSmooth"))


def hosted_right_click_menu(session):
    session.start_host(os.path.join(session.home, "state.bin"))
    session.click(BACKGROUND)

    def menu_choice(point, presses_up, typed=None):
        session.open_menu(point, button=3)
        session.choose_with_keys(*["Up"] * presses_up, "Return")   # Up: "Type a value...", Up Up: "Reset to default"
        if typed is not None:
            time.sleep(1.0)
            session.type(typed)
            session.key("Return")
        time.sleep(0.5)

    menu_choice(DRIVE, 1, "42,5 %")          # comma decimal and unit
    menu_choice(DRIVE, 1, "loud")            # not a value: nothing changes
    menu_choice(WARBLE, 1, "77")
    menu_choice(WARBLE, 2)                   # back to its default
    state = session.finish_host()
    expect(abs(parameter(state, "TapeDrive") - 42.5) < 0.01, "Drive %s" % parameter(state, "TapeDrive"))
    expect(abs(parameter(state, "TapeWarble") - WARBLE_DEFAULT) < 0.01, "Warble %s" % parameter(state, "TapeWarble"))


def standalone_undo_after_preset_load(session):
    # One factory preset with Drive at 80 %.
    with open(os.path.join(session.factory, "Loud.preset"), "w", encoding="utf-8") as f:
        f.write(re.sub(r'(<PARAM id="TapeDrive" value=")[^"]*', r"\g<1>80.0", session.args.factory_preset))
    session.start_standalone()
    session.click(BACKGROUND)
    session.key(*["Tab"] * 10)           # Drive
    session.key("Prior", "Prior")         # 10 % + 20 %
    session.key("shift+Tab", "shift+Tab", "shift+Tab", "shift+Tab", "shift+Tab")   # the next-preset button
    session.key("Return")                 # loads "Loud": Drive 80 %
    time.sleep(1.0)
    session.key("ctrl+z")                 # the tweak comes back
    time.sleep(0.5)
    preset = save_preset_named(session, "After Undo")
    expect(abs(parameter(preset, "TapeDrive") - 30.0) < 0.01, "Drive %s" % parameter(preset, "TapeDrive"))
    session.key("ctrl+shift+z")           # and the load again
    time.sleep(0.5)
    preset = save_preset_named(session, "After Redo")
    expect(abs(parameter(preset, "TapeDrive") - 80.0) < 0.01, "Drive %s" % parameter(preset, "TapeDrive"))


def standalone_picks_oversampling_in_the_logo_menu(session):
    session.start_standalone()
    session.click(BACKGROUND)
    session.open_menu(LOGO)           # the menu opens below the logo
    session.choose_with_keys("Up", "Return")   # the last item that can be chosen: "4x"
    preset = save_preset_named(session, "Oversampled")
    expect(parameter(preset, "TapeOversampling") == 2.0, "Oversampling %s" % parameter(preset, "TapeOversampling"))


def standalone_takes_keys_without_a_click(session):
    session.start_standalone()        # the window manager activates the new window; no click
    time.sleep(1.0)
    session.key(*["Tab"] * 10)        # Drive
    session.key("Prior", "Up")        # +10 and +1 steps of 1 %
    preset = save_preset_named(session, "No Click")
    expect(abs(parameter(preset, "TapeDrive") - 21.0) < 0.01, "Drive %s" % parameter(preset, "TapeDrive"))


WARBLE_DEFAULT = None

CASES = {
    "StandaloneSavesTheTypedPresetName": standalone_saves_the_typed_name,
    "StandaloneSavesTheNameTypedAfterSaveIsClicked": standalone_saves_the_name_typed_after_save_is_clicked,
    "StandaloneTypesAValueAsTheFirstAction": standalone_types_a_value_as_the_first_action,
    "HostedEditorSavesTheTypedPresetName": hosted_saves_the_typed_name,
    "HostedEditorSavesTheNameTypedAfterSaveIsClicked": hosted_saves_the_name_typed_after_save_is_clicked,
    "HostedEditorTypesAValueAsTheFirstAction": hosted_types_a_value_as_the_first_action,
    "HostedValueFieldTakesTheKeysBackFromTheHostWindow": hosted_value_field_takes_the_keys_back,
    "JalvClickGivesTheEditorTheKeys": jalv_click_gives_the_editor_the_keys,
    "JalvSavesTheTypedPresetName": jalv_saves_the_typed_preset_name,
    "JalvTypesAValueAsTheFirstAction": jalv_types_a_value_as_the_first_action,
    "JalvQt5ClickGivesTheEditorTheKeys": jalv_qt5_click_gives_the_editor_the_keys,
    "JalvQt5TypesAValueAsTheFirstAction": jalv_qt5_types_a_value_as_the_first_action,
    "HostedKeysMoveParametersAndToggleLights": hosted_keys_move_parameters,
    "HostedRightClickMenuTypesAndResetsValues": hosted_right_click_menu,
    "StandaloneUndoBringsBackATweakAfterAPresetLoad": standalone_undo_after_preset_load,
    "StandalonePicksOversamplingInTheLogoMenu": standalone_picks_oversampling_in_the_logo_menu,
    "StandaloneTakesKeysWithoutAClick": standalone_takes_keys_without_a_click,
}


def main():
    global WARBLE_DEFAULT
    parser = argparse.ArgumentParser()
    parser.add_argument("case", choices=sorted(CASES))
    parser.add_argument("--standalone", required=True)
    parser.add_argument("--host", required=True)
    parser.add_argument("--bundle", required=True)
    parser.add_argument("--lv2", help="the LV2 bundle, for the jalv cases")
    parser.add_argument("--preset-template", required=True, help="a factory preset; its Drive is set to 80 %%")
    parser.add_argument("--warble-default", type=float, required=True)
    args = parser.parse_args()

    if not os.environ.get("DISPLAY"):
        print("no X display (run under tools/host/with-xvfb.sh --window-manager)")
        return SKIP
    if shutil.which("xdotool") is None:
        print("xdotool is not installed")
        return SKIP

    if args.case.startswith("Jalv"):
        program = "jalv.qt5" if args.case.startswith("JalvQt5") else "jalv.gtk3"
        missing = [tool for tool in (program, "jackd", "jack_lsp", "stdbuf") if shutil.which(tool) is None]
        if missing or not args.lv2:
            print("no %s for the jalv cases" % (", ".join(missing) or "LV2 bundle"))
            return SKIP

    with open(args.preset_template, encoding="utf-8") as f:
        args.factory_preset = f.read()
    WARBLE_DEFAULT = args.warble_default

    session = Session(args)
    try:
        CASES[args.case](session)
    except Failure as failure:
        print("FAILED:", failure)
        return 1
    finally:
        session.cleanup()
    print("passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
