#!/usr/bin/python3
"""What Orca, the screen reader, says while a blind user works the real program.

Run in a desktop session of its own (own-session.sh: session bus, X server), with the
program's path as the argument. Starts Orca with speech and braille off and its debug log
on (the log holds every utterance it would have spoken), then the program, and walks the
window by keys: every slider in turn, a step, a 10 Hz change and 4.25 kHz by keys alone
of a frequency, PLAY by Enter, a save without names and a save with them, the panel's
earlier lines read again, and the filled last name entered again. Each step waits for what Orca says of it and checks
the words. Exits 1 when a check fails.
"""
import os
import re
import subprocess
import sys
import tempfile
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

from checks import check, failures, finish  # noqa: E402


# Orca's own launcher, with two changes. Its debug log is written a line at a time, so that
# it can be read while Orca runs. And this Orca keeps out of the way of any other Orca of
# the same user (the user's own screen reader, another test run's): it neither takes the
# process name "orca", by which another Orca would find and kill it, nor refuses to start
# when one runs. Each Orca has its own session bus and X server.
ORCA = """
import builtins, runpy, sys
_open = builtins.open
def _line_buffered(file, mode="r", buffering=-1, *args, **kwargs):
    if "w" in mode and "b" not in mode and buffering == -1:
        buffering = 1
    return _open(file, mode, buffering, *args, **kwargs)
builtins.open = _line_buffered
sys.argv[0] = "/usr/bin/orca"
launcher = runpy.run_path("/usr/bin/orca", run_name="orca_launcher")
launcher["main"].__globals__.update(setProcessName=lambda name: None, otherOrcas=lambda: [])
sys.exit(launcher["main"]())
"""

# One utterance in the log: SPEECH OUTPUT: 'text' [voice=...]{voice settings}
UTTERANCE = re.compile(r"SPEECH OUTPUT: '(.*)'(?: voice=\S+)?\s*(?:\{.*\})?\s*$")


class OrcaLog:
    """Orca's utterances, read as they come."""

    def __init__(self, path):
        self.path = path
        self.heard = []
        self.read_up_to = 0  # in heard: what a step has looked at already
        self._offset = 0  # in the file: what has been read of it
        self._partial = b""  # a line Orca is still writing

    def _read(self):
        try:
            with open(self.path, "rb") as log:
                log.seek(self._offset)
                new = log.read()
        except FileNotFoundError:
            return
        self._offset += len(new)
        *lines, self._partial = (self._partial + new).split(b"\n")
        for line in lines:
            match = UTTERANCE.search(line.decode("utf-8", errors="replace"))
            if match:
                self.heard.append(match.group(1))

    def contains(self, text):
        try:
            with open(self.path, encoding="utf-8", errors="replace") as log:
                return text in log.read()
        except FileNotFoundError:
            return False

    def wait_for(self, wanted, seconds=30):
        """Waits until Orca says an utterance that wanted(utterance) accepts, after those
        an earlier wait looked at. Returns it, or None when the time is up."""
        end = time.monotonic() + seconds
        while True:
            self._read()
            for i in range(self.read_up_to, len(self.heard)):
                if wanted(self.heard[i]):
                    self.read_up_to = i + 1
                    return self.heard[i]
            if time.monotonic() > end:
                return None
            time.sleep(0.1)

    def tail(self, lines):
        try:
            with open(self.path, encoding="utf-8", errors="replace") as log:
                return "\n".join(log.read().splitlines()[-lines:])
        except FileNotFoundError:
            return "(no log)"

    def since_last_wait(self):
        self._read()
        return self.heard[self.read_up_to:]


def keys(*names):
    subprocess.run(["xdotool", "key", "--delay", "150", *names], check=True)


def type_text(text):
    subprocess.run(["xdotool", "type", "--delay", "80", text], check=True)


def find_slider(name, seconds=30):
    """The program's slider of this name on the accessibility bus."""
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        desktop = Atspi.get_desktop(0)
        for i in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(i)
            if app is None or app.get_name().lower() != "zelvaro":
                continue
            stack = [app]
            while stack:
                node = stack.pop()
                if node.get_role() == Atspi.Role.SLIDER and node.get_name() == name:
                    return node
                stack.extend(c for c in (node.get_child_at_index(j)
                                         for j in range(node.get_child_count())) if c)
        time.sleep(0.5)
    return None


SLIDERS = [  # name as Orca says it, start value as Orca says it, unit
    ("Lautstärke [%]", "0", "%"),
    ("Frequenz [kHz]", "0.00", "kHz"),
    ("Rauschen Lautstärke %", "0", "%"),
    ("Obere Grenzfrequenz [kHz]", "20.00", "kHz"),
    ("Untere Grenzfrequenz [kHz]", "0.01", "kHz"),
]


def program_qt_version(seconds=30):
    """The Qt version the program on the accessibility bus says it runs with."""
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        desktop = Atspi.get_desktop(0)
        for i in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(i)
            if app is not None and app.get_name().lower() == "zelvaro":
                return tuple(int(p) for p in app.get_toolkit_version().split(".")[:2])
        time.sleep(0.5)
    return (0, 0)


def value_said(value, unit, with_unit):
    """What Orca says of a value: the number as shown; with Qt 6.8's value text, the unit
    too. Orca 48 adds the value as a percentage of the range, by its own reckoning."""
    return re.escape(value + (f" {unit}" if with_unit else "")) + r"(?: \d+ percent)?"


def walk(log, window):
    # The focus starts in the last name; a click into the window gives it the keyboard
    # (there is no window manager to activate the window).
    subprocess.run(["xdotool", "mousemove", "--window", window, "4", "200", "click", "1"])
    said = log.wait_for(lambda u: u.startswith("Nachname"), 15)
    if said is None:  # Orca was not yet following the focus: move it away and back
        keys("shift+Tab", "Tab")
        said = log.wait_for(lambda u: u.startswith("Nachname"))
    check("Orca says where the focus is: the last name", said is not None,
          str(log.since_last_wait()[-6:]))
    if said is None:
        return

    # Qt 6.8 hands readers the value text, unit included; Orca 43 and Qt 6.4 build the
    # number from the value and its step size.
    with_unit = program_qt_version() >= (6, 8)

    # Back to the left ear's volume, 14 controls before the last name; then every slider.
    keys(*["shift+Tab"] * 14)
    for ear in ("Linkes Ohr", "Rechtes Ohr"):
        for index, (name, value, unit) in enumerate(SLIDERS):
            wanted = re.compile(re.escape(f"{ear}, {name} slider ")
                                + value_said(value, unit, with_unit) + r"\.")
            if ear == "Linkes Ohr" and index == 0:
                # There already; Orca said each control on the way back.
                said = log.wait_for(lambda u: wanted.fullmatch(u) is not None)
            else:
                keys("Tab")
                said = log.wait_for(lambda u: wanted.fullmatch(u) is not None or " slider " in u)
            check(f"Orca says '{ear}, {name} slider {value}'",
                  said is not None and wanted.fullmatch(said) is not None,
                  str(said) if said else str(log.since_last_wait()[-6:]))
            if ear == "Linkes Ohr" and name.startswith("Frequenz"):
                # A key moves a whole kilohertz; the value is said with the 10 Hz digits.
                just_value = re.compile(r"[\d.]+(?: kHz)?")
                keys("Right")
                said = log.wait_for(lambda u: just_value.fullmatch(u) is not None)
                wanted = "1.00 kHz" if with_unit else "1.00"
                check(f"after one key step Orca says {wanted!r}", said == wanted, str(said))
                # A 10 Hz change, as a finer input (an AT-SPI client) makes it, is heard.
                slider = find_slider(f"{ear}, {name}")
                check("the frequency slider is on the bus", slider is not None)
                if slider is not None:
                    Atspi.Value.set_current_value(slider, 4.01)
                    said = log.wait_for(lambda u: just_value.fullmatch(u) is not None)
                    wanted = "4.01 kHz" if with_unit else "4.01"
                    check(f"after a change to 4.01 kHz Orca says {wanted!r}", said == wanted,
                          str(said))
                # By keys alone to 4.25 kHz: Home, four whole kilohertz, 25 steps of 10 Hz.
                keys("Home", *["Right"] * 4, *["ctrl+Right"] * 25)
                wanted = "4.25 kHz" if with_unit else "4.25"
                said = log.wait_for(lambda u: u == wanted)
                check(f"by keyboard to 4.25 kHz: Orca says {wanted!r}", said == wanted,
                      str(log.since_last_wait()[-6:]))
                print(f"Orca's words on the way to 4.25 kHz: {log.heard[-8:]}")

    # The copy choice, read by the text around it.
    keys("Tab")
    # Orca 48 says an empty editable combo box's name once more in place of its text.
    name = "Einstellungen von … für beide übernehmen"
    wanted = (f"{name} editable combo box.", f"{name} editable combo box {name}.")
    said = log.wait_for(lambda u: "combo box" in u)
    check(f"Orca says {wanted[0]!r}", said in wanted, str(said))
    # Down picks the first ear: Orca says it. Away and back, the choice keeps its name.
    keys("Down")
    said = log.wait_for(lambda u: "Linkes Ohr" in u, 5)
    check("Down in the copy choice: Orca says 'Linkes Ohr'", said is not None,
          str(log.since_last_wait()[-8:]))
    print(f"Down in the copy choice, Orca says: {said!r}")
    keys("Tab")
    log.wait_for(lambda u: u.startswith("Bestätigen"))
    keys("shift+Tab")
    said = log.wait_for(lambda u: "combo box" in u)
    # Orca says the name and the role, then the text (Orca 43: as an utterance of its own).
    value = said if said is not None and "Linkes Ohr" in said else \
        log.wait_for(lambda u: u.strip(" .") == "Linkes Ohr", 5)
    check(f"back in the copy choice: Orca says '{name} editable combo box', 'Linkes Ohr'",
          said is not None and said.startswith(f"{name} editable combo box") and
          value is not None, f"{said!r} {value!r}")
    print(f"back in the copy choice, Orca says: {said!r} {value!r}")
    keys("ctrl+a", "BackSpace")  # empty again, for Bestätigen's refusal below

    # Bestätigen with no ear chosen, PLAY pressed with Enter and STOP with Space: each panel
    # line is spoken where the focus is, on the button.
    for button, key, line in (("Bestätigen", "space", "Bitte wähle ein Ohr"),
                              ("PLAY", "Return", "Starte Audioausgabe..."),
                              ("STOP", "space", "Stoppe Audioausgabe")):
        keys("Tab")
        said = log.wait_for(lambda u, button=button: u.startswith(button))
        check(f"Orca reaches {button}", said is not None, str(log.since_last_wait()[-8:]))
        keys(key)
        said = log.wait_for(lambda u, line=line: line in u)
        check(f"{button} by {key}: Orca says {line!r}", said is not None,
              str(log.since_last_wait()[-8:]))
        if said is not None:
            print(f"{key} on {button}: Orca says {said!r}")

    # On to Speichern: both names, the comment.
    keys(*["Tab"] * 4)
    said = log.wait_for(lambda u: u.startswith("Speichern"))
    check("Orca reaches Speichern", said is not None, str(log.since_last_wait()[-8:]))
    keys("space")
    error = "Fehlgeschlagener Speicherversuch! Erst Namen links eintragen."
    said = log.wait_for(lambda u: error in u)
    check("a save without names: Orca says the error", said is not None,
          str(log.since_last_wait()[-8:]))

    keys(*["shift+Tab"] * 3)  # to the last name
    log.wait_for(lambda u: u.startswith("Nachname"))
    type_text("Muster")
    keys("Tab")
    log.wait_for(lambda u: u.startswith("Vorname"))
    type_text("Erika")
    keys("Tab", "Tab")  # the comment, then Speichern
    log.wait_for(lambda u: u.startswith("Speichern"))
    keys("space")
    saved = "Daten erfolgreich gespeichert. Siehe: MeinTinnitus.wav"
    said = log.wait_for(lambda u: saved in u or "Fehlgeschlagener" in u)
    check(f"a save with names: Orca says {saved!r}", said is not None and saved in said,
          str(said) + " " + str(log.since_last_wait()[-8:]))

    # The panel read again: its first line, then down to the refused save's message.
    keys("Tab")
    said = log.wait_for(lambda u: u.startswith("Programm Feedback"))
    check("Orca reaches the panel", said is not None, str(log.since_last_wait()[-8:]))
    keys("ctrl+Home")
    said = log.wait_for(lambda u: "Bitte wähle ein Ohr" in u)
    check("Ctrl+Home in the panel: Orca reads its first line", said is not None,
          str(log.since_last_wait()[-8:]))
    refused = "Fehlgeschlagener Speicherversuch! Erst Namen links eintragen."
    said = None
    for _ in range(8):
        keys("Down")
        said = log.wait_for(lambda u: u.strip() == refused or "Daten erfolgreich" in u, 5)
        if said is not None:
            break
    check(f"Down in the panel: Orca reads the earlier line {refused!r}",
          said is not None and said.strip() == refused, str(log.since_last_wait()[-8:]))
    print(f"Orca reads the panel's earlier line: {said!r}")

    # Back into the filled last name: Orca says the field, then its text as selected. (Qt
    # reports the text's attribute runs as empty, and Orca 43, joining them, drops the last
    # character: "Muste selected.")
    keys(*["shift+Tab"] * 4)
    said = log.wait_for(lambda u: u.startswith("Nachname"))
    check("re-entering the filled last name: Orca says the field", said is not None,
          str(log.since_last_wait()[-8:]))
    selected = log.wait_for(lambda u: u.endswith("selected."), 5)
    print(f"re-entering the filled last name, Orca says: {said!r} {selected!r}")


def speech_off():
    """Orca's options that keep it from speaking aloud. Its log holds what it says either
    way. Orca 48 logs messages (a panel line's announcement) only with speech on, and
    without a speech server installed says nothing aloud then; Orca 43 needs speech off."""
    import importlib.util
    platform = importlib.util.find_spec("orca.orca_platform")
    version = "0"
    if platform is not None and platform.origin:
        with open(platform.origin, encoding="utf-8") as source:
            found = re.search(r'^version\s*=\s*"(\d+)', source.read(), re.M)
            version = found.group(1) if found else "0"
    return [] if int(version) >= 48 else ["--disable=speech"]


def started(log):
    """Orca listens for events: its log says so, in Orca 43's words or Orca 48's."""
    return log.contains("ORCA: Starting registry") or log.contains("ORCA: Starting Atspi main")


def stop(process):
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def stop_helpers(workdir):
    """Ends what Orca started and left running: Orca 48's speech-dispatcher daemonizes
    with its socket in the session's runtime folder (and ends its output modules itself)."""
    runtime = os.environ.get("XDG_RUNTIME_DIR", workdir)
    mark = f"{runtime}/speech-dispatcher".encode()
    helpers = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as cmdline:
                if mark in cmdline.read():
                    os.kill(int(pid), 15)
                    helpers.append(pid)
        except (OSError, ProcessLookupError):
            pass
    end = time.monotonic() + 10
    while any(os.path.exists(f"/proc/{pid}") for pid in helpers) and time.monotonic() < end:
        time.sleep(0.1)


def main():
    program = os.path.abspath(sys.argv[1])
    workdir = tempfile.mkdtemp(prefix="zelvaro-orca-")
    # Orca's settings and caches in the test's own folders, never the user's.
    env = dict(os.environ, XDG_CONFIG_HOME=f"{workdir}/config", XDG_DATA_HOME=f"{workdir}/data",
               XDG_CACHE_HOME=f"{workdir}/cache", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
               QT_ACCESSIBILITY="1", LANG="C.UTF-8")
    log = OrcaLog(f"{workdir}/orca.log")
    orca = subprocess.Popen(["/usr/bin/python3", "-c", ORCA, *speech_off(),
                             "--disable=braille", f"--debug-file={log.path}"],
                            cwd=workdir, env=env, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    program_process = None
    try:
        end = time.monotonic() + 90
        while not started(log) and time.monotonic() < end:
            time.sleep(0.2)
        check("Orca is running", orca.poll() is None and started(log))
        if failures:
            return
        os.makedirs(f"{workdir}/work")
        program_process = subprocess.Popen([program], cwd=f"{workdir}/work", env=env,
                                           stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        Atspi.init()
        window = []
        end = time.monotonic() + 90
        while not window and time.monotonic() < end and program_process.poll() is None:
            time.sleep(0.2)
            window = subprocess.run(["xdotool", "search", "--onlyvisible", "--name",
                                     "^Zelvaro$"], capture_output=True, text=True).stdout.split()
        check("the window is shown", bool(window))
        if window:
            walk(log, window[0])
        check("Orca ran to the end (it ends itself when the program hangs)", orca.poll() is None)
    finally:
        if program_process is not None:
            stop(program_process)
            if failures:
                print(program_process.stderr.read().decode(errors="replace")[-3000:])
        stop(orca)
        stop_helpers(workdir)
        if failures:
            print("Orca said:", log.heard)
            print("The end of Orca's log:\n" + log.tail(40))
        subprocess.run(["rm", "-rf", workdir])


main()
finish()
