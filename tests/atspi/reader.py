#!/usr/bin/python3
"""A screen reader's view of blueform, through pyatspi (the library Orca uses).

  reader.py box APP TEXT X,Y,W,H   the error box of application APP: an alert
                                   named APP with the message TEXT and OK and
                                   Cancel, where the box is on screen (- where
                                   the window system does not say)
  reader.py frame APP CAPTION X,Y,W,H [active|inactive]
                                   a frame named CAPTION under APP, where its
                                   client area is on screen (- where the
                                   window system does not say); active or not
                                   (within WAIT seconds) where asked
  reader.py click APP BUTTON       the `click` action of BUTTON (OK or Cancel)
  reader.py events APP READY       listens from before the box opens (READY
                                   says it does): the box's window activates,
                                   the focus is on OK, then reaches Cancel
                                   (the caller starts APP and presses Tab);
                                   then clicks Cancel, and the box's window
                                   deactivates and leaves the application
  reader.py text APP               the box's text, cut by offsets, lines,
                                   words and sentences, as Python cuts what
                                   the label's whole text is
  reader.py gone APP               APP has no box (left the desktop or closed it)
  reader.py keys READY [DELAY]     a keystroke listener for every key and
                                   modifier, registered as Orca registers its
                                   own (READY says it is): prints each key it
                                   hears as a JSON list (pressed, keysym,
                                   keycode, modifiers, text, is_text), one a
                                   line, and consumes none; with DELAY, its
                                   first answer comes DELAY seconds late
                                   ("never": not at all). Runs until ended

Waits up to WAIT seconds (environment, default 10) for what it looks for.
Exit status 0 when all holds; otherwise it prints what did not, and exits 1.
"""

import json
import os
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
import pyatspi  # noqa: E402
from gi.repository import GLib  # noqa: E402

WAIT = float(os.environ.get("WAIT", "10"))
problems = []


def poll(find):
    end = time.monotonic() + WAIT
    while True:
        try:
            found = find()
        except GLib.GError:
            found = None
        if found is not None or time.monotonic() > end:
            return found
        time.sleep(0.1)


def application(name):
    desktop = pyatspi.Registry.getDesktop(0)
    for app in desktop:
        if app is not None and app.name == name:
            return app
    return None


def child(parent, role):
    for c in parent:
        if c is not None and c.getRole() == role:
            return c
    return None


def box_of(name):
    app = application(name)
    return child(app, pyatspi.ROLE_ALERT) if app else None


def expect(what, got, wanted):
    if got != wanted:
        problems.append(f"{what}: {got!r}, expected {wanted!r}")


def answer(get):
    """What get() returns, or the error it raises."""
    try:
        return get()
    except GLib.GError as e:
        return f"error: {e.message}"


def states(accessible):
    return {pyatspi.stateToString(s) for s in accessible.getState().getStates()}


def check_box(name, text, extents):
    box = poll(lambda: box_of(name))
    if box is None:
        return problems.append(f"no application {name!r} with an alert on the desktop")
    expect("box name", box.name, name)
    missing = {"active", "modal", "showing", "visible"} - states(box)
    if missing:
        problems.append(f"box states lack {sorted(missing)}")
    if extents != "-":
        expect("box extents", tuple(box.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)),
               tuple(int(v) for v in extents.split(",")))
    roles = [(c.getRoleName(), c.name) for c in box]
    expect("box children", [r for r, _ in roles], ["label", "push button", "push button"])
    label = box[0]
    expect("label name", label.name, text)
    t = label.queryText()
    expect("label text", t.getText(0, -1), text)
    expect("character count", t.characterCount, len(text))
    expect("button names", [c.name for c in box][1:], ["OK", "Cancel"])
    ok, cancel = box[1], box[2]
    expect("OK focused and default", {"focused", "is default"} <= states(ok), True)
    expect("Cancel focused", "focused" in states(cancel), False)
    for b in (ok, cancel):
        a = b.queryAction()
        expect(f"{b.name} actions", [a.getName(i) for i in range(a.nActions)], ["click"])
        e = b.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        bx = box.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        inside = bx.x <= e.x and e.x + e.width <= bx.x + bx.width and bx.y <= e.y and e.y + e.height <= bx.y + bx.height
        expect(f"{b.name} inside the box", inside and e.width > 0 and e.height > 0, True)


def check_frame(name, caption, extents, activity=None):
    app = poll(lambda: application(name))
    if app is None:
        return problems.append(f"no application {name!r} on the desktop")
    frame = child(app, pyatspi.ROLE_FRAME)
    if frame is None:
        return problems.append(f"{name!r} has no frame: {[(c.getRoleName(), c.name) for c in app]}")
    expect("frame name", frame.name, caption)
    if extents != "-":
        expect("frame extents", tuple(frame.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)),
               tuple(int(v) for v in extents.split(",")))
    if activity is not None:
        wanted = activity == "active"
        poll(lambda: True if ("active" in states(frame)) == wanted else None)
        expect("frame active", "active" in states(frame), wanted)


def click(name, button):
    box = poll(lambda: box_of(name))
    if box is None:
        return problems.append(f"no application {name!r} with an alert on the desktop")
    target = next((c for c in box if c.name == button), None)
    if target is None:
        return problems.append(f"the box has no button {button!r}")
    expect(f"doAction on {button}", target.queryAction().doAction(0), True)


def events(name, ready):
    seen = []
    loop = GLib.MainLoop()

    def on_event(event):
        source = event.source
        if source is None:
            return
        if event.type.startswith("window:activate"):
            seen.append(("activate", source.getRoleName(), source.name))
        elif event.type.startswith("window:deactivate"):
            # The box and the program may be gone by now: the objects go by their paths.
            seen.append(("deactivate", source.path))
        elif event.type.startswith("object:children-changed:remove"):
            seen.append(("removed from", source.path, getattr(event.any_data, "path", None)))
            loop.quit()
        elif event.detail1 == 1:
            seen.append(("focused", source.getRoleName(), source.name))
            if source.name == "Cancel":
                expect("Cancel focused after the event", "focused" in states(source), True)
                expect("OK focused after the event", "focused" in states(source.parent[1]), False)
                expect("doAction on Cancel", source.queryAction().doAction(0), True)

    pyatspi.Registry.registerEventListener(on_event, "window:activate", "window:deactivate",
                                           "object:state-changed:focused", "object:children-changed:remove")
    GLib.timeout_add(100, lambda: open(ready, "w").close() or False)
    GLib.timeout_add(int(WAIT * 1000), loop.quit)
    loop.run()
    box, root = "/org/a11y/atspi/accessible/box", "/org/a11y/atspi/accessible/root"
    wanted = [("activate", "alert", name), ("focused", "push button", "OK"), ("focused", "push button", "Cancel"),
              ("deactivate", box), ("removed from", root, box)]
    if [e for e in seen if e in wanted] != wanted:
        problems.append(f"events {seen}, expected {wanted} in that order")


def check_text(name):
    box = poll(lambda: box_of(name))
    if box is None:
        return problems.append(f"no application {name!r} with an alert on the desktop")
    t = box[0].queryText()
    whole = t.getText(0, -1)
    expect("character count", t.characterCount, len(whole))
    expect("the text as the name", whole, box[0].name)
    if "\ufffd" not in whole:
        problems.append(f"the text has no U+FFFD for its stray bytes: {whole!r}")
    lines, start = [], 0
    for line in whole.split("\n"):
        line += "\n" if start + len(line) < len(whole) else ""
        lines.append((line, start, start + len(line)))
        start += len(line)
    for offset in range(len(whole)):
        line = next(l for l in lines if l[1] <= offset < l[2])
        checks = [
            (f"character at {offset}", lambda: t.getCharacterAtOffset(offset), ord(whole[offset])),
            (f"text from {offset}", lambda: t.getText(offset, offset + 3), whole[offset:offset + 3]),
            (f"line at {offset}", lambda: tuple(t.getStringAtOffset(offset, pyatspi.TEXT_GRANULARITY_LINE)), line),
            (f"line start at {offset}",
             lambda: tuple(t.getTextAtOffset(offset, pyatspi.TEXT_BOUNDARY_LINE_START)), line),
        ]
        for what, get, wanted in checks:
            expect(what, answer(get), wanted)
    # Words run to the next word's start, sentences to the next sentence's.
    press, cancel = whole.index("Press OK"), whole.index("Press Cancel")
    expect("word", answer(lambda: tuple(t.getStringAtOffset(press + 2, pyatspi.TEXT_GRANULARITY_WORD))),
           ("Press ", press, press + 6))
    expect("sentence", answer(lambda: tuple(t.getStringAtOffset(press + 9, pyatspi.TEXT_GRANULARITY_SENTENCE))),
           (whole[press:cancel], press, cancel))
    expect("the line before",
           answer(lambda: tuple(t.getTextBeforeOffset(press, pyatspi.TEXT_BOUNDARY_LINE_START))), lines[1])
    expect("the line after",
           answer(lambda: tuple(t.getTextAfterOffset(press, pyatspi.TEXT_BOUNDARY_LINE_START))), lines[3])
    del problems[12:]


def gone(name):
    if poll(lambda: None if box_of(name) else True) is None:
        problems.append(f"{name!r} still shows a box")


def keys(ready, delay=None):
    late = [delay]

    def on_key(event):
        print(json.dumps([event.type == pyatspi.KEY_PRESSED_EVENT, event.id, event.hw_code, event.modifiers,
                          event.event_string, bool(event.is_text)]), flush=True)
        if late[0] is not None:
            time.sleep(10 ** 6 if late[0] == "never" else float(late[0]))
            late[0] = None
        return False

    pyatspi.Registry.registerKeystrokeListener(on_key, mask=list(range(256)))
    open(ready, "w").close()
    GLib.MainLoop().run()


def main():
    commands = {"box": (check_box, 3), "frame": (check_frame, (3, 4)), "click": (click, 2), "events": (events, 2),
                "gone": (gone, 1), "text": (check_text, 1), "keys": (keys, (1, 2))}
    wanted = commands.get(sys.argv[1], (None, -1))[1] if len(sys.argv) >= 2 else -1
    if len(sys.argv) - 2 not in (wanted if isinstance(wanted, tuple) else (wanted,)):
        sys.exit(__doc__)
    commands[sys.argv[1]][0](*sys.argv[2:])
    for p in problems:
        print(p)
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main()
