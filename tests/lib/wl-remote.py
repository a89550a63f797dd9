#!/usr/bin/python3
"""Drives a headless GNOME or KDE compositor for the Wayland checks, as the
remote-desktop and screenshot tools of those desktops do, over the session bus.

  wl-remote.py mutter             mutter 43: input through org.gnome.Mutter.RemoteDesktop,
                                  frames through org.gnome.Mutter.ScreenCast and PipeWire,
                                  scales through org.gnome.Mutter.DisplayConfig
  wl-remote.py kwin INPUT LOG     KWin 5.27: input through INPUT (blueform-kwin-input),
                                  windows through KWin's scripts (their output in LOG),
                                  scales through kscreen-doctor

Reads commands on standard input, one a line, and answers each with one line,
"ok [RESULT]" or "error WHAT":

  key NAME...        presses and releases each key; NAME+NAME holds the first ones
                     while the last goes down (Return, KP_Enter, Escape, Tab, space,
                     Left, Right, Super_L, Alt_L, Control_L, F10, F11, c, f, KP_Add, KP_Left)
  move X Y           the pointer to X, Y of the screen
  click              the left button pressed and released where the pointer is
  shot FILE          the screen as a PNG (mutter)
  scale S            the first output's scale set to S
  windows            (kwin) one JSON object a window: caption, class, pid, buffer and
                     frame geometry, noBorder, fullScreen
  fullscreen CAPTION on|off, close CAPTION   (kwin) as the window's menu would
"""

import json
import os
import struct
import subprocess
import sys
import tempfile
import time
import zlib

import gi

gi.require_version("Gst", "1.0")
from gi.repository import Gio, GLib, Gst  # noqa: E402

TIMEOUT_MS = 10000
KEYSYMS = {"Return": 0xFF0D, "KP_Enter": 0xFF8D, "Escape": 0xFF1B, "Tab": 0xFF09, "space": 0x20, "Left": 0xFF51,
           "Right": 0xFF53, "Super_L": 0xFFEB, "Alt_L": 0xFFE9, "Control_L": 0xFFE3, "Shift_L": 0xFFE1,
           "F10": 0xFFC7, "F11": 0xFFC8, "c": 0x63, "f": 0x66, "KP_Add": 0xFFAB,
           "KP_Left": 0xFF96}
# Linux input codes of the same keys (linux/input-event-codes.h), for KWin.
KEYCODES = {"Return": 28, "KP_Enter": 96, "Escape": 1, "Tab": 15, "space": 57, "Left": 105, "Right": 106,
            "Super_L": 125, "Alt_L": 56, "Control_L": 29, "Shift_L": 42, "F10": 68, "F11": 87, "c": 46, "f": 33, "KP_Add": 78,
            "KP_Left": 75}

bus = Gio.bus_get_sync(Gio.BusType.SESSION)


def call(dest, path, iface, method, args=None, rtype=None):
    reply = bus.call_sync(dest, path, iface, method, args, GLib.VariantType(rtype) if rtype else None,
                          Gio.DBusCallFlags.NONE, TIMEOUT_MS, None)
    return reply.unpack() if reply is not None else None


def wait_for_name(name, seconds=10):
    """mutter may take its names on the bus after its Wayland socket is up."""
    if not wait_for(lambda: call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                 "NameHasOwner", GLib.Variant("(s)", (name,)), "(b)")[0], seconds):
        raise RuntimeError(f"nobody took {name} on the bus in {seconds} s")


def wait_for(found, seconds=10):
    context, end = GLib.MainContext.default(), time.monotonic() + seconds
    while not found() and time.monotonic() < end:
        context.iteration(False) or time.sleep(0.01)
    return found()


def write_png(path, width, height, rgb):
    """Rows of RGB pixels, each padded to four bytes as GStreamer lays them out, as a PNG."""
    stride = (width * 3 + 3) & ~3
    rows = b"".join(b"\0" + bytes(rgb[y * stride:y * stride + width * 3]) for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(rows, 1)) + chunk(b"IEND", b""))


class Mutter:
    RD, SC, DC = "org.gnome.Mutter.RemoteDesktop", "org.gnome.Mutter.ScreenCast", "org.gnome.Mutter.DisplayConfig"

    def __init__(self):
        for name in (self.RD, self.SC):
            wait_for_name(name)
        self.session = call(self.RD, "/org/gnome/Mutter/RemoteDesktop", self.RD, "CreateSession", None, "(o)")[0]
        session_id = call(self.RD, self.session, "org.freedesktop.DBus.Properties", "Get",
                          GLib.Variant("(ss)", (self.RD + ".Session", "SessionId")), "(v)")[0]
        cast = call(self.SC, "/org/gnome/Mutter/ScreenCast", self.SC, "CreateSession",
                    GLib.Variant("(a{sv})", ({"remote-desktop-session-id": GLib.Variant("s", session_id)},)), "(o)")[0]
        self.stream = call(self.SC, cast, self.SC + ".Session", "RecordMonitor",
                           GLib.Variant("(sa{sv})", ("", {})), "(o)")[0]
        nodes = []
        bus.signal_subscribe(None, self.SC + ".Stream", "PipeWireStreamAdded", self.stream, None,
                             Gio.DBusSignalFlags.NONE, lambda *a: nodes.append(a[5].unpack()[0]))
        self.remote("Start")
        if not wait_for(lambda: nodes):
            raise RuntimeError("mutter's screen cast gave no PipeWire stream")
        # One consumer for the session's life, holding the latest frame: mutter
        # sends a frame when the screen changes, so a consumer that comes to a
        # still screen may wait for ever.
        Gst.init(None)
        self.frames = Gst.parse_launch(f"pipewiresrc path={nodes[0]} always-copy=true ! videoconvert ! "
                                       "video/x-raw,format=RGB ! appsink name=sink max-buffers=1 drop=true sync=false")
        self.sink, self.frame = self.frames.get_by_name("sink"), None
        self.frames.set_state(Gst.State.PLAYING)
        # The virtual devices come with their first event; a client that
        # gets the keyboard as a key goes down never sees that key.
        self.remote("NotifyKeyboardKeysym", GLib.Variant("(ub)", (KEYSYMS["Shift_L"], True)))
        self.remote("NotifyKeyboardKeysym", GLib.Variant("(ub)", (KEYSYMS["Shift_L"], False)))
        self.move(1, 1)
        time.sleep(0.3)

    def remote(self, method, args=None):
        call(self.RD, self.session, self.RD + ".Session", method, args)

    def key(self, chord):
        syms = [KEYSYMS[k] for k in chord.split("+")]
        for s in syms:
            self.remote("NotifyKeyboardKeysym", GLib.Variant("(ub)", (s, True)))
        for s in reversed(syms):
            self.remote("NotifyKeyboardKeysym", GLib.Variant("(ub)", (s, False)))

    def move(self, x, y):
        self.remote("NotifyPointerMotionAbsolute", GLib.Variant("(sdd)", (self.stream, float(x), float(y))))

    def click(self):
        for pressed in (True, False):
            self.remote("NotifyPointerButton", GLib.Variant("(ib)", (0x110, pressed)))

    def shot(self, path):
        # The newest frame, after a short wait for one the last input may still bring.
        wait = 10 * Gst.SECOND if self.frame is None else Gst.SECOND // 5
        while (sample := self.sink.emit("try-pull-sample", wait)) is not None:
            self.frame, wait = sample, 0
        if self.frame is None:
            raise RuntimeError("no frame from the screen cast")
        caps = self.frame.get_caps().get_structure(0)
        width, height = caps.get_value("width"), caps.get_value("height")
        ok, info = self.frame.get_buffer().map(Gst.MapFlags.READ)
        try:
            write_png(path, width, height, info.data)
        finally:
            self.frame.get_buffer().unmap(info)

    def scale(self, scale):
        serial, monitors, logical, _ = call(self.DC, "/org/gnome/Mutter/DisplayConfig", self.DC, "GetCurrentState",
                                            None, "(ua((ssss)a(siiddada{sv})a{sv})a(iiduba(ssss)a{sv})a{sv})")
        (connector, *_), modes, _ = monitors[0]
        mode = next(m for m in modes if m[6].get("is-current"))
        if float(scale) not in mode[5]:
            raise RuntimeError(f"scale {scale} is not among mutter's {mode[5]} for {mode[0]}")
        call(self.DC, "/org/gnome/Mutter/DisplayConfig", self.DC, "ApplyMonitorsConfig",
             GLib.Variant("(uua(iiduba(ssa{sv}))a{sv})",
                          (serial, 1, [(0, 0, float(scale), 0, True, [(connector, mode[0], {})])], {})))


class KWin:
    def __init__(self, input_helper, log):
        self.log, self.scripts = log, 0
        self.input = subprocess.Popen([input_helper], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)

    def send(self, line):
        self.input.stdin.write(line + "\n")
        self.input.stdin.flush()
        reply = self.input.stdout.readline().strip()
        if reply != "ok":
            raise RuntimeError(f"blueform-kwin-input: {reply or 'ended'}")

    def key(self, chord):
        self.send("key " + "+".join(str(KEYCODES[k]) for k in chord.split("+")))

    def move(self, x, y):
        self.send(f"move {x} {y}")

    def click(self):
        self.send("click")

    def script(self, body):
        """Runs body with `clients` the window list; what it prints comes back, one line each."""
        self.scripts += 1
        mark = f"blueform-script-{os.getpid()}-{self.scripts}"
        with tempfile.NamedTemporaryFile("w", suffix=".js", delete=False) as f:
            f.write(f"const clients = workspace.clientList();\n"
                    f"function say(v) {{ print('{mark} ' + JSON.stringify(v)); }}\n{body}\nprint('{mark} end');\n")
        try:
            name = mark
            (number,) = call("org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting", "loadScript",
                             GLib.Variant("(ss)", (f.name, name)), "(i)")
            call("org.kde.KWin", f"/{number}", "org.kde.kwin.Script", "run")
            lines = []

            def done():
                with open(self.log, errors="replace") as log:
                    lines[:] = [ln.split(mark, 1)[1].strip() for ln in log if mark + " " in ln]
                return lines and lines[-1] == "end"

            if not wait_for(done, 5):
                raise RuntimeError("KWin's script did not finish")
            call("org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting", "unloadScript", GLib.Variant("(s)", (name,)))
            return lines[:-1]
        finally:
            os.unlink(f.name)

    def windows(self):
        return " ".join(self.script("""
for (const c of clients) say({caption: c.caption, class: c.resourceClass, pid: c.pid, buffer: c.bufferGeometry,
                              frame: c.frameGeometry, noBorder: c.noBorder, fullScreen: c.fullScreen});"""))

    def fullscreen(self, caption, state):
        self.script(f"for (const c of clients) if (c.caption == {json.dumps(caption)}) "
                    f"c.fullScreen = {json.dumps(state == 'on')};")

    def close(self, caption):
        self.script(f"for (const c of clients) if (c.caption == {json.dumps(caption)}) c.closeWindow();")

    def scale(self, scale):
        out = subprocess.run(["kscreen-doctor", "output.Virtual-0.scale." + scale], capture_output=True, text=True,
                             env=dict(os.environ, QT_QPA_PLATFORM="wayland"))
        if out.returncode != 0 or f"scale: {scale}" not in out.stdout + out.stderr:
            raise RuntimeError(f"kscreen-doctor: {(out.stdout + out.stderr).strip()[-300:]}")


def main():
    if len(sys.argv) >= 2 and sys.argv[1] == "mutter":
        compositor = Mutter()
    elif len(sys.argv) == 4 and sys.argv[1] == "kwin":
        compositor = KWin(sys.argv[2], sys.argv[3])
    else:
        sys.exit(__doc__)
    print("ok ready", flush=True)
    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        command, args = words[0], words[1:]
        try:
            if command == "key":
                for chord in args:
                    compositor.key(chord)
                result = None
            elif command == "move":
                result = compositor.move(*args)
            else:
                result = getattr(compositor, command)(*args)
            print("ok" + (f" {result}" if result else ""), flush=True)
        except (AttributeError, TypeError) as e:
            print(f"error {command}: {e}", flush=True)
        except (RuntimeError, GLib.Error, StopIteration, KeyError) as e:
            print(f"error {command}: {e}", flush=True)


if __name__ == "__main__":
    main()
