"""The x86-64 Windows build under wine64: the error path and the window icon.

Usage: wine_checks.py BIN_DIR ICON_DIR
  BIN_DIR   holds blueform.exe, blueform-noform.exe and blueform-noicon.exe
  ICON_DIR  holds mainicon-32.png and mainicon-16.png

Brings up its own X server (the first free display from 90 on), openbox and a
fresh Wine prefix in a temporary folder, and takes all of them down at the end.
Environment: WINE and WINESERVER name the programs when they are not found.
"""

import contextlib
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

WINE_DEBUG_OFF = "-all"
# Wine's message box traces its text on this channel as it sets the box up.
WINE_DEBUG_MSGBOX = "-all,+msgbox"
MSGBOX_TRACE = re.compile(r':trace:msgbox:MSGBOX_OnInit L"((?:[^"\\]|\\.)*)"')

# Generous bounds so that a hung program fails the test instead of blocking it;
# nothing here measures how fast anything is.
WINEBOOT_LIMIT = 300
START_LIMIT = 90
EXIT_LIMIT = 60

NOFORM_TEXT = (
    "Form resource TForm1 not found. For resourceless forms CreateNew constructor must be used. "
    "See the global variable RequireDerivedFormResource.\r\n\r\n"
    "Press OK to ignore and risk data corruption.\r\n"
    "Press Cancel to kill the program."
)


def find_program(variable, *candidates):
    if os.environ.get(variable):
        return os.environ[variable]
    for candidate in candidates:
        path = shutil.which(candidate)
        if path:
            return path
    sys.exit(f"wine_checks: none of {', '.join(candidates)} found; set {variable}")


def wait_for(what, probe, limit):
    """Polls probe until it returns something true; fails naming what never came."""
    deadline = time.monotonic() + limit
    while True:
        result = probe()
        if result:
            return result
        if time.monotonic() > deadline:
            raise AssertionError(f"{what}: not seen within {limit} s")
        time.sleep(0.2)


def unescape_wine_string(text):
    """The text of a Wine debug string L"...", with its escapes undone."""
    simple = {"n": "\n", "r": "\r", "t": "\t", "\\": "\\", '"': '"'}
    out, i = [], 0
    while i < len(text):
        c = text[i]
        if c != "\\":
            out.append(c)
            i += 1
        elif text[i + 1] in simple:
            out.append(simple[text[i + 1]])
            i += 2
        elif text[i + 1] == "x":
            match = re.match(r"[0-9a-fA-F]{1,4}", text[i + 2:])
            out.append(chr(int(match.group(0), 16)))
            i += 2 + len(match.group(0))
        else:
            match = re.match(r"[0-7]{1,3}", text[i + 1:])
            out.append(chr(int(match.group(0), 8)))
            i += 1 + len(match.group(0))
    return "".join(out)


class Desktop:
    """Xvfb on a free display, openbox on it, and an empty Wine prefix."""

    def __init__(self):
        self.processes = []
        self.folder = tempfile.mkdtemp(prefix="blueform-wine-")
        self.wine = find_program("WINE", "wine64", "/usr/lib/wine/wine64", "wine")
        self.wineserver = find_program("WINESERVER", "wineserver", "/usr/lib/wine/wineserver64",
                                       "/usr/lib/wine/wineserver")
        self.env = dict(os.environ, WINEPREFIX=os.path.join(self.folder, "prefix"), WINEARCH="win64",
                        WINEDLLOVERRIDES="mscoree,mshtml=", WINEDEBUG=WINE_DEBUG_OFF)
        self.env.pop("XAUTHORITY", None)
        try:
            self.display = self.env["DISPLAY"] = self._start_x_server()
            self._start_window_manager()
            started = time.monotonic()
            subprocess.run([self.wine, "wineboot", "--init"], env=self.env, check=True, timeout=WINEBOOT_LIMIT,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            self.wineboot_seconds = time.monotonic() - started
        except BaseException:
            self.close_down()
            raise

    def _start_window_manager(self):
        log_path = os.path.join(self.folder, "openbox.log")
        with open(log_path, "w") as log:
            openbox = subprocess.Popen(["openbox", "--sm-disable"], env=self.env, stdout=log, stderr=log)
        self.processes.append(openbox)

        def managing():
            if openbox.poll() is not None:
                with open(log_path) as log:
                    raise AssertionError(f"openbox ended with status {openbox.returncode}: {log.read()}")
            return "window id" in self.x(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"])

        wait_for("openbox managing the screen", managing, START_LIMIT)

    def _start_x_server(self):
        for number in range(90, 190):
            if os.path.exists(f"/tmp/.X{number}-lock") or os.path.exists(f"/tmp/.X11-unix/X{number}"):
                continue
            read_end, write_end = os.pipe()
            server = subprocess.Popen(
                ["Xvfb", f":{number}", "-screen", "0", "1024x768x24", "-nolisten", "tcp",
                 "-displayfd", str(write_end)],
                pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            os.close(write_end)
            # Xvfb writes the display number once it accepts clients; it
            # closes the pipe unwritten when another server got there first.
            with os.fdopen(read_end) as ready:
                answer = ready.readline().strip()
            if answer == str(number):
                self.processes.append(server)
                return f":{number}"
            server.wait()
        raise RuntimeError("no free X display between :90 and :189")

    def x(self, command):
        return subprocess.run(command, env=self.env, capture_output=True, text=True, timeout=30).stdout

    def windows_named(self, name):
        """Ids of the top-level windows whose title is exactly name."""
        found = self.x(["xdotool", "search", "--name", f"^{re.escape(name)}$"]).split()
        return [w for w in found if self.x(["xprop", "-id", w, "WM_STATE"]).startswith("WM_STATE")]

    def press(self, window, key):
        self.x(["xdotool", "windowactivate", "--sync", window])
        self.x(["xdotool", "key", "--clearmodifiers", key])

    @contextlib.contextmanager
    def running(self, exe, debug=WINE_DEBUG_OFF):
        """Runs exe under Wine for the length of the block; its stderr goes to process.log."""
        with tempfile.TemporaryFile(mode="w+", dir=self.folder) as log:
            env = dict(self.env, WINEDEBUG=debug)
            process = subprocess.Popen([self.wine, exe], env=env, stdout=subprocess.DEVNULL, stderr=log)
            process.log = log
            try:
                yield process
            finally:
                if process.poll() is None:
                    process.kill()
                    process.wait()

    def close_down(self):
        if os.path.isdir(self.env["WINEPREFIX"]):
            subprocess.run([self.wineserver, "-k"], env=self.env, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, timeout=60)
        for process in reversed(self.processes):
            process.terminate()
            process.wait(timeout=30)
        shutil.rmtree(self.folder, ignore_errors=True)


def read_log(process):
    process.log.seek(0)
    return process.log.read()


def status_after_key(desktop, process, window, key):
    """Presses key in window until the program ends, and gives its exit status.

    NOTE: a key pressed just as Wine brings a window up can be lost (the first
    program of a new prefix starts while Wine's own services still do), so the
    key is pressed again for as long as the program runs.
    """
    deadline = time.monotonic() + EXIT_LIMIT
    while time.monotonic() < deadline:
        desktop.press(window, key)
        try:
            return process.wait(timeout=5)
        except subprocess.TimeoutExpired:
            pass
    raise AssertionError(f"the program did not end on {key}")


def png_pixels(path):
    """ARGB values of a PNG, one per pixel, as _NET_WM_ICON holds them."""
    raw = subprocess.run(["/usr/bin/convert", path, "-depth", "8", "rgba:-"], capture_output=True,
                         check=True).stdout
    return [raw[i + 3] << 24 | raw[i] << 16 | raw[i + 1] << 8 | raw[i + 2] for i in range(0, len(raw), 4)]


def net_wm_icons(desktop, window):
    """{(width, height): pixels} of the window's _NET_WM_ICON."""
    text = desktop.x(["xprop", "-notype", "-id", window, "32c", "_NET_WM_ICON"])
    values = [int(v) for v in re.findall(r"\d+", text.partition("=")[2])]
    icons = {}
    while len(values) >= 2:
        w, h = values[0], values[1]
        icons[(w, h)] = values[2:2 + w * h]
        values = values[2 + w * h:]
    return icons


class WineChecks(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.desktop = Desktop()
        print(f"\nwine desktop {cls.desktop.display}, wineboot took {cls.desktop.wineboot_seconds:.1f} s",
              file=sys.stderr)

    @classmethod
    def tearDownClass(cls):
        cls.desktop.close_down()

    def run_without_form(self, key):
        """Starts the variant without its form description; returns the exit status after key."""
        d = self.desktop
        with d.running(os.path.join(BIN_DIR, "blueform-noform.exe"), debug=WINE_DEBUG_MSGBOX) as process:
            box = wait_for("the error box titled blueform-noform", lambda: d.windows_named("blueform-noform"),
                           START_LIMIT)[0]
            trace = wait_for("the message box trace", lambda: MSGBOX_TRACE.search(read_log(process)), START_LIMIT)
            self.assertEqual(unescape_wine_string(trace.group(1)), NOFORM_TEXT)
            self.assertEqual(d.windows_named("Form1"), [], "the main window appeared")
            return status_after_key(d, process, box, key)

    def test_missing_form_ok_ends_with_runtime_error(self):
        self.assertEqual(self.run_without_form("Return"), 217)

    def test_missing_form_cancel_ends_quietly(self):
        self.assertEqual(self.run_without_form("Escape"), 0)

    @contextlib.contextmanager
    def main_window(self, exe):
        """Starts exe and gives its main window; then closes it and expects status 0."""
        d = self.desktop
        with d.running(os.path.join(BIN_DIR, exe)) as process:
            yield wait_for(f"{exe}: window Form1", lambda: d.windows_named("Form1"), START_LIMIT)[0]
            # What the close button does: the window manager asks the window to close.
            status = status_after_key(d, process, d.windows_named("Form1")[0], "alt+F4")
            self.assertEqual(status, 0, read_log(process))

    def test_without_icon_the_window_still_comes(self):
        with self.main_window("blueform-noicon.exe"):
            pass

    def test_window_carries_the_application_icon(self):
        with self.main_window("blueform.exe") as window:
            icons = wait_for("_NET_WM_ICON", lambda: net_wm_icons(self.desktop, window), START_LIMIT)
            for size in (32, 16):
                with self.subTest(size=size):
                    self.assertIn((size, size), icons)
                    expected = png_pixels(os.path.join(ICON_DIR, f"mainicon-{size}.png"))
                    self.assertEqual(icons[(size, size)], expected)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    BIN_DIR, ICON_DIR = sys.argv[1:]
    unittest.main(argv=sys.argv[:1], verbosity=2)
