#!/usr/bin/python3
"""What a screen reader gets from the real program over AT-SPI.

Run in a desktop session of its own (own-session.sh: session bus, X server), with the
program's path as the argument. Starts the program with accessibility on, reads each
slider from the accessibility tree (name, value text, value, range, smallest step), then
drives the window by keys as a blind user would and logs the events a screen reader
hears: one value change per slider step, and an announcement (Qt 6.8 on) or a notification
(before it) for each new panel line.
Prints the slider table and the event log; exits 1 when a check fails.
"""
import os
import subprocess
import sys
import tempfile
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

from checks import check, failures, finish  # noqa: E402


def pump(seconds):
    """Lets AT-SPI deliver events for a while."""
    context = GLib.MainContext.default()
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        while context.pending():
            context.iteration(False)
        time.sleep(0.01)


def pump_until(done, seconds):
    """Lets AT-SPI deliver events until done() holds or the time is up (a slow build)."""
    end = time.monotonic() + seconds
    while not done() and time.monotonic() < end:
        pump(0.05)
    pump(0.3)  # and whatever belongs to the same step


def applications():
    """The applications on the accessibility bus."""
    desktop = Atspi.get_desktop(0)
    children = (desktop.get_child_at_index(i) for i in range(desktop.get_child_count()))
    return [child for child in children if child is not None]


def find_application(name, seconds):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        for app in applications():
            if app.get_name().lower() == name:
                return app
        pump(0.2)
    return None


class ValueOf:
    """An accessible's value interface (its text, not the text interface's)."""

    def __init__(self, accessible):
        self.accessible = accessible

    def __getattr__(self, method):
        return lambda: getattr(Atspi.Value, method)(self.accessible)


def walk(node):
    yield node
    for i in range(node.get_child_count()):
        child = node.get_child_at_index(i)
        if child is not None:
            yield from walk(child)


def keys(*names):
    subprocess.run(["xdotool", "key", "--delay", "60", *names], check=True)
    pump(0.4)


# The events that announce a panel line: a notification object that appears (Qt before 6.8),
# or an announcement (Qt 6.8 on).
ANNOUNCING = ("object:state-changed:showing", "object:announcement")
POLITENESS = {1: "polite", 2: "assertive"}  # AT-SPI's live-region politeness


def announced(events):
    """The panel lines in events, each with how it was announced."""
    lines = []
    for kind, role, name, text, detail in events:
        if kind == "object:announcement" and text:
            lines.append((text, POLITENESS.get(detail, str(detail))))
        elif kind == "object:state-changed:showing" and role == "notification" and name:
            lines.append((name, "notification"))
    return lines


def main():
    program = os.path.abspath(sys.argv[1])
    Atspi.init()
    events = []

    def heard(event):
        source = event.source
        try:
            role = source.get_role_name()
            name = source.get_name()
        except GLib.Error:
            role, name = "?", "?"
        text = event.any_data if isinstance(event.any_data, str) else ""
        events.append((event.type, role, name, text, event.detail1))

    listener = Atspi.EventListener.new(heard)
    for kind in ("object:property-change:accessible-value", "object:value-changed",
                 "object:state-changed:showing", "object:text-changed:insert",
                 "object:property-change:accessible-name", "object:announcement"):
        listener.register(kind)

    workdir = tempfile.mkdtemp(prefix="zelvaro-a11y-")
    env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_ACCESSIBILITY="1",
               LANG="C.UTF-8")
    process = subprocess.Popen([program], cwd=workdir, env=env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE)
    try:
        # A sanitizer build on a busy machine has been seen to take over 20 s to reach the
        # accessibility bus (three D-Bus daemons started on demand, the program's start-up).
        started = time.monotonic()
        app = find_application("zelvaro", 90)
        check("the program is on the accessibility bus", app is not None,
              f"after {time.monotonic() - started:.1f} s" if app is not None else
              f"not within 90 s; running: {process.poll() is None}; on the bus: {[app.get_name() for app in applications()]}")
        if app is None:
            process.terminate()
            print(process.communicate(timeout=10)[1].decode(errors="replace")[-3000:])
            return
        pump(1.5)

        sliders = [n for n in walk(app) if n.get_role() == Atspi.Role.SLIDER]
        print(f"{'slider':48} {'value text':>12} {'value':>7} {'min':>5} {'max':>6} {'step':>5}")
        for slider in sliders:
            value = ValueOf(slider)
            print(f"{slider.get_name():48} {str(value.get_text()):>12}"
                  f" {value.get_current_value():7.2f} {value.get_minimum_value():5.2f}"
                  f" {value.get_maximum_value():6.2f} {value.get_minimum_increment():5.2f}")
        check("ten sliders", len(sliders) == 10, str(len(sliders)))
        for slider in sliders:
            value = ValueOf(slider)
            name = slider.get_name()
            # A reader says the value with as many decimals as the smallest step has, after
            # the name, which carries the unit.
            if "Frequenz" in name or "grenz" in name.lower():
                check(f"{name}: named with its unit", name.endswith("[kHz]"))
                check(f"{name}: in kHz up to 20, in steps of 10 Hz",
                      value.get_maximum_value() == 20.0
                      and abs(value.get_minimum_increment() - 0.01) < 1e-9)
            else:
                check(f"{name}: named with its unit", name.endswith(("%", "[%]")))
                check(f"{name}: in % up to 100, in steps of 1 %",
                      value.get_maximum_value() == 100.0 and value.get_minimum_increment() == 1.0)
            text = value.get_text()
            if text is not None:  # AT-SPI's value text, where Qt's bridge offers it
                check(f"{name}: value text with its unit", text.endswith(("kHz", "%")), text)

        # The focus starts in the last name. A click into the window gives it the keyboard.
        window = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Zelvaro$"],
                                capture_output=True, text=True).stdout.split()
        subprocess.run(["xdotool", "mousemove", "--window", window[0], "4", "200", "click", "1"])
        pump(0.5)

        # Back to the left ear's volume (15 controls before the last name), one step right.
        keys(*["shift+Tab"] * 14)
        events.clear()
        keys("Right")
        pump_until(lambda: events, 10)
        value_events = [e for e in events if e[0] in ("object:property-change:accessible-value",
                                                      "object:value-changed")]
        print("after one step of the left volume:", value_events)
        check("one value announcement per slider step", len(value_events) == 1,
              str(len(value_events)))

        # Speichern without names: an error line, announced once: from Qt 6.8 on as an
        # assertive announcement, before it as a notification that appears (Orca says
        # nothing of an alert inside a window).
        keys(*["Tab"] * 17)  # to Speichern
        events.clear()
        keys("space")
        pump_until(lambda: any(e[0] in ANNOUNCING for e in events), 10)
        pump(0.5)  # a second announcement of the same line would come now
        print("after Speichern without names:", events)
        error = "Fehlgeschlagener Speicherversuch! Erst Namen links eintragen."
        check("the error line is announced once, urgently",
              announced(events) == [(error, "assertive")] or
              announced(events) == [(error, "notification")], str(announced(events)))

        # Names typed, Speichern again: the saved line, announced as a notification.
        keys(*["shift+Tab"] * 3)  # to the last name
        subprocess.run(["xdotool", "type", "--delay", "40", "Muster"], check=True)
        keys("Tab")
        subprocess.run(["xdotool", "type", "--delay", "40", "Erika"], check=True)
        keys("Tab", "Tab")  # the comment, then Speichern
        events.clear()
        keys("space")
        pump_until(lambda: any("erfolgreich" in line or "Fehlgeschlagener" in line
                               for line, _ in announced(events)), 15)
        print("after Speichern:", events)
        spoken = announced(events)
        check("the save's lines are announced, its success last and politely",
              spoken[-1:] in ([("Daten erfolgreich gespeichert. Siehe: MeinTinnitus.wav",
                                "polite")],
                              [("Daten erfolgreich gespeichert. Siehe: MeinTinnitus.wav",
                                "notification")]),
              str(spoken))
        if failures:
            process.terminate()
            print(process.communicate(timeout=10)[1].decode(errors="replace")[-3000:])
    finally:
        process.terminate()
        try:
            process.wait(5)
        except subprocess.TimeoutExpired:
            process.kill()
        subprocess.run(["rm", "-rf", workdir])


main()
finish()
