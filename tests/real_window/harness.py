"""Drives the real todo-board window under a private Xvfb display.

A `Display` is one Xvfb server on a free display number. A `Board` is one
run of the program in its own temporary directory, with the todo.json it was
given: it finds the window by its caption, moves the pointer, clicks, presses
and types keys, takes screenshots, closes the window the way a window manager
does (a WM_DELETE_WINDOW client message) or sends a signal, and finally hands
back the exit code, what the program printed and the bytes of todo.json.
`start_board` starts one for a test, cleaned away after it.

`DisplayCase` is the base of the test classes: one display for the tests of
a class, screenshot names after the test, and a wait for a picture that fails
the test when the picture never comes. A test module takes its set-up in
with `from harness import setUpModule, tearDownModule`.

`Weston` is a Wayland compositor nested in a `Display`, for running the board
on SDL's Wayland driver: its output is one X11 window of the display, and
`Board(..., env=weston.board_env())` runs the program as its client.

Standard library only; the X side goes through the xdotool, xwininfo and
import (ImageMagick) commands and, for the close message, Xlib via ctypes.
"""

from __future__ import annotations

import ctypes
import ctypes.util
import functools
import json
import os
import random
import shutil
import signal
import shlex
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import zlib
from dataclasses import dataclass
from pathlib import Path

CAPTION = "To Do"

# The board's colours, as the screenshots show them.
WHITE = (255, 255, 255)    # add buttons
BLACK = (0, 0, 0)          # background
FRAME = (50, 50, 50)       # outlines and dividers
LABEL = (250, 250, 250)    # group names
RED = (250, 100, 100)      # a thing still to do
GREEN = (100, 250, 100)    # a thing done
CHECKBOX = (200, 200, 200)
REPO = Path(__file__).resolve().parents[2]
TOOLS = ("Xvfb", "xdotool", "xwininfo", "import")


def missing_tools() -> list[str]:
    return [tool for tool in TOOLS if shutil.which(tool) is None]


def board_binary() -> Path:
    """The program to run: TODO_BOARD_BIN, else build/todo-board.

    Made absolute here, as the program runs in a directory of its own."""
    path = Path(os.environ.get("TODO_BOARD_BIN") or REPO / "build" / "todo-board").absolute()
    if not path.is_file() or not os.access(path, os.X_OK):
        raise FileNotFoundError(f"no todo-board program at {path} (set TODO_BOARD_BIN)")
    return path


@functools.cache
def shot_directory() -> Path:
    """Where screenshots go: TODO_SHOT_DIR, else a temporary directory made
    at the first call, the same for all the tests of the run."""
    wanted = os.environ.get("TODO_SHOT_DIR")
    path = Path(wanted) if wanted else Path(tempfile.mkdtemp(prefix="todo-shots-"))
    path.mkdir(parents=True, exist_ok=True)
    return path


def start_tests() -> Path:
    """For a test module's set-up: fails early and clearly when a tool or the
    program is missing, and gives where screenshots go."""
    missing = missing_tools()
    if missing:
        raise RuntimeError("these tests need " + ", ".join(missing))
    board_binary()
    return shot_directory()


def setUpModule():  # noqa: N802 (the name unittest looks for)
    """A test module's set-up, taken in by its import: see `start_tests`."""
    start_tests()


def tearDownModule():  # noqa: N802
    print(f"\nscreenshots in {shot_directory()}", file=sys.stderr)


# --------------------------------------------------------------------- Xlib


class _XClientMessageEvent(ctypes.Structure):
    _fields_ = [
        ("type", ctypes.c_int),
        ("serial", ctypes.c_ulong),
        ("send_event", ctypes.c_int),
        ("display", ctypes.c_void_p),
        ("window", ctypes.c_ulong),
        ("message_type", ctypes.c_ulong),
        ("format", ctypes.c_int),
        ("data", ctypes.c_long * 5),
    ]


class _XEvent(ctypes.Union):
    _fields_ = [("xclient", _XClientMessageEvent), ("pad", ctypes.c_long * 24)]


_CLIENT_MESSAGE = 33
_NO_EVENT_MASK = 0


def _xlib():
    name = ctypes.util.find_library("X11") or "libX11.so.6"
    lib = ctypes.CDLL(name)
    lib.XOpenDisplay.restype = ctypes.c_void_p
    lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    lib.XCloseDisplay.argtypes = [ctypes.c_void_p]
    lib.XInternAtom.restype = ctypes.c_ulong
    lib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    lib.XSendEvent.restype = ctypes.c_int
    lib.XSendEvent.argtypes = [
        ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.POINTER(_XEvent)]
    lib.XFlush.argtypes = [ctypes.c_void_p]
    return lib


def send_delete_window(display_name: str, window_id: int) -> None:
    """Asks the window to close as a window manager's close button does."""
    lib = _xlib()
    dpy = lib.XOpenDisplay(display_name.encode())
    if not dpy:
        raise RuntimeError(f"cannot open X display {display_name}")
    try:
        protocols = lib.XInternAtom(dpy, b"WM_PROTOCOLS", 0)
        delete = lib.XInternAtom(dpy, b"WM_DELETE_WINDOW", 0)
        ev = _XEvent()
        ev.xclient.type = _CLIENT_MESSAGE
        ev.xclient.send_event = 1
        ev.xclient.window = window_id
        ev.xclient.message_type = protocols
        ev.xclient.format = 32
        ev.xclient.data[0] = delete
        ev.xclient.data[1] = 0  # CurrentTime
        if lib.XSendEvent(dpy, window_id, 0, _NO_EVENT_MASK, ctypes.byref(ev)) == 0:
            raise RuntimeError("XSendEvent refused the close message")
        lib.XFlush(dpy)
    finally:
        lib.XCloseDisplay(dpy)


def _keysym_of(character: str) -> int:
    # X's rule: Latin-1 characters are their own keysyms, the rest are
    # 0x1000000 plus the code point.
    code = ord(character)
    return code if 0x20 <= code <= 0x7e or 0xa0 <= code <= 0xff else 0x1000000 + code


def bind_spare_keys(display_name: str, text: str) -> list[int]:
    """Binds each character of `text` that the display's keymap lacks to a
    key code no key uses, so that `xdotool type` finds them there; the key
    codes bound, for `unbind_keys`.

    xdotool types a character missing from the keymap by binding a spare
    key for the one key press and unbinding it right after; a program that
    takes the key press only once the binding is gone gets nothing, which a
    loaded machine makes likely. Bound here, a character stays bound until
    the test is done with it. Such a key is as foreign to a program as
    xdotool's own: no key press it knows, only the text."""
    lib = _xlib()
    lib.XDisplayKeycodes.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int),
                                     ctypes.POINTER(ctypes.c_int)]
    lib.XGetKeyboardMapping.restype = ctypes.POINTER(ctypes.c_ulong)
    lib.XGetKeyboardMapping.argtypes = [ctypes.c_void_p, ctypes.c_ubyte, ctypes.c_int,
                                        ctypes.POINTER(ctypes.c_int)]
    lib.XChangeKeyboardMapping.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int,
                                           ctypes.POINTER(ctypes.c_ulong), ctypes.c_int]
    lib.XFree.argtypes = [ctypes.c_void_p]
    lib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    dpy = lib.XOpenDisplay(display_name.encode())
    if not dpy:
        raise RuntimeError(f"cannot open X display {display_name}")
    try:
        low, high = ctypes.c_int(), ctypes.c_int()
        lib.XDisplayKeycodes(dpy, ctypes.byref(low), ctypes.byref(high))
        per_code = ctypes.c_int()
        count = high.value - low.value + 1
        table = lib.XGetKeyboardMapping(dpy, low.value, count, ctypes.byref(per_code))
        width = per_code.value
        keysyms = [[table[i * width + k] for k in range(width)] for i in range(count)]
        lib.XFree(table)
        present = {sym for syms in keysyms for sym in syms}
        spare = [low.value + i for i in range(count) if not any(keysyms[i])]
        wanted = list(dict.fromkeys(_keysym_of(c) for c in text if _keysym_of(c) not in present))
        if len(wanted) > len(spare):
            raise RuntimeError(f"{len(wanted)} characters to bind, {len(spare)} spare keys")
        bound = spare[-len(wanted):] if wanted else []
        for code, sym in zip(bound, wanted):
            lib.XChangeKeyboardMapping(dpy, code, 1, (ctypes.c_ulong * 1)(sym), 1)
        lib.XSync(dpy, 0)
        return bound
    finally:
        lib.XCloseDisplay(dpy)


def unbind_keys(display_name: str, codes: list[int]) -> None:
    """Gives the key codes of `bind_spare_keys` back: bound to nothing."""
    lib = _xlib()
    lib.XChangeKeyboardMapping.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int,
                                           ctypes.POINTER(ctypes.c_ulong), ctypes.c_int]
    lib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    dpy = lib.XOpenDisplay(display_name.encode())
    if not dpy:
        return  # the display has gone, and its keymap with it
    try:
        for code in codes:
            lib.XChangeKeyboardMapping(dpy, code, 1, (ctypes.c_ulong * 1)(0), 1)
        lib.XSync(dpy, 0)
    finally:
        lib.XCloseDisplay(dpy)


def display_accepts(display_name: str) -> bool:
    lib = _xlib()
    dpy = lib.XOpenDisplay(display_name.encode())
    if dpy:
        lib.XCloseDisplay(dpy)
        return True
    return False


# ------------------------------------------------------------------- images


@dataclass
class Image:
    """An RGB picture, 3 bytes a pixel, rows top to bottom."""

    width: int
    height: int
    rgb: bytes

    def pixel(self, x: int, y: int) -> tuple[int, int, int]:
        if not (0 <= x < self.width and 0 <= y < self.height):
            raise IndexError(f"pixel ({x}, {y}) outside {self.width}x{self.height}")
        i = 3 * (y * self.width + x)
        return self.rgb[i], self.rgb[i + 1], self.rgb[i + 2]

    def pixels_in(self, x0: int, y0: int, x1: int, y1: int):
        """Yields (x, y, (r, g, b)) for x0 <= x < x1, y0 <= y < y1, clipped."""
        for y in range(max(0, y0), min(self.height, y1)):
            for x in range(max(0, x0), min(self.width, x1)):
                yield x, y, self.pixel(x, y)

    def count(self, colour, x0=0, y0=0, x1=None, y1=None) -> int:
        x1 = self.width if x1 is None else x1
        y1 = self.height if y1 is None else y1
        return sum(1 for _, _, p in self.pixels_in(x0, y0, x1, y1) if p == tuple(colour))

    def is_black(self) -> bool:
        return not any(self.rgb)

    def save_png(self, path: Path) -> None:
        raw = b"".join(
            b"\x00" + self.rgb[3 * self.width * y: 3 * self.width * (y + 1)]
            for y in range(self.height))

        def chunk(kind: bytes, data: bytes) -> bytes:
            body = kind + data
            return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

        header = struct.pack(">IIBBBBB", self.width, self.height, 8, 2, 0, 0, 0)
        Path(path).write_bytes(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
                               + chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b""))


def parse_ppm(data: bytes) -> Image:
    """Reads a binary (P6) PPM with 8-bit samples."""
    fields = []
    i = 0
    while len(fields) < 4:
        while data[i:i + 1].isspace():
            i += 1
        if data[i:i + 1] == b"#":
            i = data.index(b"\n", i) + 1
            continue
        start = i
        while not data[i:i + 1].isspace():
            i += 1
        fields.append(data[start:i])
    i += 1  # the single white space before the samples
    if fields[0] != b"P6" or int(fields[3]) != 255:
        raise ValueError(f"not an 8-bit P6 picture: {fields!r}")
    width, height = int(fields[1]), int(fields[2])
    rgb = data[i:i + 3 * width * height]
    if len(rgb) != 3 * width * height:
        raise ValueError("picture data cut short")
    return Image(width, height, rgb)


# ------------------------------------------------------------------ display


def terminate(process: subprocess.Popen, timeout: float) -> None:
    """Asks a process to end, and kills it when it has not within `timeout`."""
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


class Display:
    """One Xvfb server, on a display number that it picks as free itself."""

    def __init__(self, size: str = "1024x768x24", timeout: float = 15.0):
        read_end, write_end = os.pipe()
        # -noreset: by default the server resets when its last client leaves
        # (the check below, or a board that ended), and a program connecting
        # during the reset is refused; SDL then quietly falls back to an
        # off-screen window that nobody sees.
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", size, "-nolisten", "tcp",
             "-noreset"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        try:
            number = self._read_display_number(read_end, timeout)
        except Exception:
            self.stop()
            raise
        finally:
            os.close(read_end)
        self.name = f":{number}"
        deadline = time.monotonic() + timeout
        while not display_accepts(self.name):
            if time.monotonic() > deadline or self.process.poll() is not None:
                self.stop()
                raise RuntimeError(f"Xvfb {self.name} does not accept connections")
            time.sleep(0.05)

    def _read_display_number(self, fd: int, timeout: float) -> int:
        # Xvfb writes the number once it is ready to take connections.
        deadline = time.monotonic() + timeout
        text = b""
        os.set_blocking(fd, False)
        while not text.endswith(b"\n"):
            if self.process.poll() is not None:
                raise RuntimeError("Xvfb ended before it took a display number")
            if time.monotonic() > deadline:
                raise RuntimeError("Xvfb took no display number in time")
            try:
                text += os.read(fd, 64)
            except BlockingIOError:
                time.sleep(0.02)
        return int(text.strip())

    def env(self) -> dict:
        env = dict(os.environ)
        env["DISPLAY"] = self.name
        return env

    def stop(self) -> None:
        terminate(self.process, timeout=10)

    def __enter__(self) -> "Display":
        return self

    def __exit__(self, *exc) -> None:
        self.stop()


# -------------------------------------------------------------------- board


@dataclass
class Outcome:
    returncode: int
    stdout: str
    stderr: str
    file: bytes | None  # todo.json after the run, None when there is none


class Board:
    """One run of todo-board in a temporary directory of its own.

    `content` is written as todo.json first (bytes or text); None starts the
    program without a todo.json. `args` go on its command line. `env` adds
    to or overrides the environment the program gets (the display's); a
    variable given as None is taken out of it.
    """

    def __init__(self, display: Display, content: bytes | str | None,
                 binary: Path | None = None, shots: Path | None = None,
                 args: tuple[str, ...] = (), env: dict | None = None):
        self.display = display
        self.binary = Path(binary).absolute() if binary else board_binary()
        self.shots = shots
        self._dir = tempfile.TemporaryDirectory(prefix="todo-board-run-")
        self.dir = Path(self._dir.name)
        self.file = self.dir / "todo.json"
        if content is not None:
            self.file.write_bytes(content.encode() if isinstance(content, str) else content)
        self._out = open(self.dir / "stdout.txt", "w+b")
        self._err = open(self.dir / "stderr.txt", "w+b")
        self.started = time.monotonic()
        self.process = subprocess.Popen(
            [str(self.binary), *args], cwd=self.dir,
            env={k: v for k, v in {**display.env(), **(env or {})}.items() if v is not None},
            stdin=subprocess.DEVNULL,
            stdout=self._out, stderr=self._err)
        self.window: int | None = None
        self.outcome: Outcome | None = None

    # -- the window

    def find_window(self, timeout: float = 15.0) -> int:
        """Waits until a window captioned exactly "To Do" is mapped; its id.

        Polls every few milliseconds (`xdotool search --sync` waits half a
        second between its looks) and gives up as soon as the program ends.
        """
        deadline = time.monotonic() + timeout
        while True:
            found = subprocess.run(
                ["xdotool", "search", "--onlyvisible", "--name", f"^{CAPTION}$"],
                env=self.display.env(), capture_output=True, text=True, timeout=20).stdout.split()
            if found:
                self.window = int(found[0])
                return self.window
            if self.process.poll() is not None:
                outcome = self.wait()
                raise RuntimeError(f"todo-board ended ({outcome.returncode}) without a window"
                                   f" captioned {CAPTION!r}: {outcome.stderr}")
            if time.monotonic() > deadline:
                raise RuntimeError(f"no window captioned {CAPTION!r} within {timeout} s")
            time.sleep(0.005)

    def caption(self) -> str:
        return self._xdotool("getwindowname", str(self._window())).rstrip("\n")

    def client_size(self) -> tuple[int, int]:
        info = subprocess.run(["xwininfo", "-id", str(self._window())], env=self.display.env(),
                              capture_output=True, text=True, check=True, timeout=10).stdout
        fields = {}
        for line in info.splitlines():
            key, sep, value = line.strip().partition(":")
            if sep:
                fields[key] = value.strip()
        return int(fields["Width"]), int(fields["Height"])

    # -- input (coordinates in the window's client area)

    def move(self, x: int, y: int) -> None:
        self._xdotool("mousemove", "--window", str(self._window()), str(x), str(y))

    def click(self, x: int, y: int, button: int = 1) -> None:
        self._xdotool("mousemove", "--window", str(self._window()), str(x), str(y),
                      "click", str(button))

    def key(self, *names: str) -> None:
        self._xdotool("key", "--window", str(self._window()), *names)

    def type(self, text: str, delay_ms: int | None = None) -> None:
        """Types `text`, with `delay_ms` between keys where given (xdotool's
        own default otherwise)."""
        delay = ("--delay", str(delay_ms)) if delay_ms is not None else ()
        self._xdotool("type", "--window", str(self._window()), *delay, text, timeout=120)

    def settle(self, seconds: float = 0.15) -> None:
        """Gives the program a few frames to take the input and draw."""
        time.sleep(seconds)

    # -- pictures

    def screenshot(self, name: str | None = None) -> Image:
        data = subprocess.run(["import", "-window", str(self._window()), "-depth", "8", "ppm:-"],
                              env=self.display.env(), capture_output=True, check=True,
                              timeout=20).stdout
        image = parse_ppm(data)
        if name and self.shots:
            image.save_png(self.shots / f"{name}.png")
        return image

    def wait_for_picture(self, predicate, timeout: float = 30.0, name: str | None = None) -> Image:
        """Screenshots until `predicate(image)` holds; the last one otherwise.
        The timeout is generous: a loaded machine may take seconds for a
        frame, and a picture that holds ends the wait at once."""
        deadline = time.monotonic() + timeout
        while True:
            image = self.screenshot()
            if predicate(image) or time.monotonic() > deadline:
                if name and self.shots:
                    image.save_png(self.shots / f"{name}.png")
                return image
            time.sleep(0.03)

    def wait_for_change(self, before: Image, timeout: float = 30.0) -> Image:
        """Screenshots until the window no longer shows `before`: the board
        has taken the input sent since. A frame takes the pointer where it
        is at its end and only the last key press of the frame as its key,
        so input meant for one position, or a key another key follows, must
        be taken before the next goes; a fixed pause is not enough on a
        loaded machine. Gives up silently after `timeout`, with the last
        picture: the checks of the saved board then tell what went wrong."""
        deadline = time.monotonic() + timeout
        while True:
            image = self.screenshot()
            if image.rgb != before.rgb or time.monotonic() > deadline:
                return image
            time.sleep(0.03)

    def wait_for_steady_picture(self, quiet: float = 0.2, timeout: float = 5.0,
                                name: str | None = None) -> Image:
        """Screenshots until the picture has not changed for `quiet` seconds,
        so that every input sent so far has been taken and drawn."""
        deadline = time.monotonic() + timeout
        image = self.screenshot()
        since = time.monotonic()
        while time.monotonic() - since < quiet and time.monotonic() < deadline:
            time.sleep(0.03)
            again = self.screenshot()
            if again.rgb != image.rgb:
                image, since = again, time.monotonic()
        if name and self.shots:
            image.save_png(self.shots / f"{name}.png")
        return image

    def wait_for_first_frame(self, timeout: float = 30.0, name: str | None = None) -> Image:
        return self.wait_for_picture(lambda image: not image.is_black(), timeout, name)

    # -- ending

    def close(self) -> None:
        send_delete_window(self.display.name, self._window())

    def signal(self, sig: int = signal.SIGTERM) -> None:
        self.process.send_signal(sig)

    def wait(self, timeout: float = 15.0) -> Outcome:
        """Waits for the program to end (killing it past `timeout`)."""
        if self.outcome is None:
            try:
                code = self.process.wait(timeout=timeout)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
                raise RuntimeError(f"todo-board did not end within {timeout} s")
            self._out.seek(0)
            self._err.seek(0)
            self.outcome = Outcome(
                code, self._out.read().decode(errors="replace"),
                self._err.read().decode(errors="replace"),
                self.file.read_bytes() if self.file.exists() else None)
        return self.outcome

    def cleanup(self) -> None:
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        self._out.close()
        self._err.close()
        self._dir.cleanup()

    def __enter__(self) -> "Board":
        return self

    def __exit__(self, *exc) -> None:
        self.cleanup()

    # -- helpers

    def _window(self) -> int:
        if self.window is None:
            self.find_window()
        return self.window

    def _xdotool(self, *args: str, timeout: float = 20.0) -> str:
        return subprocess.run(["xdotool", *args], env=self.display.env(), capture_output=True,
                              text=True, check=True, timeout=timeout).stdout


def start_board(case: unittest.TestCase, display: Display, content, **kwargs) -> Board:
    """A `Board` for the test `case` (the other arguments are the Board's):
    its named screenshots go where the run's go, and it is ended and
    cleaned away after the test."""
    board = Board(display, content, shots=shot_directory(), **kwargs)
    case.addCleanup(board.cleanup)
    return board


def key_flood(display: Display, probe: Path, keys: int, binary: Path | None = None,
              seed: int = 23) -> tuple[str, float, Outcome, list[float]]:
    """Types `keys` random letters and digits, 200 a second (5 ms apart),
    into a new thing of a board of one empty group "G", then Return, then
    closes the board. `probe` is bench's present probe, preloaded to log
    every present. Gives the text typed, the seconds the typing took, the
    outcome and the sorted times of the presents."""
    rng = random.Random(seed)
    text = "".join(rng.choice("abcdefghijklmnopqrstuvwxyz0123456789") for _ in range(keys))
    with tempfile.TemporaryDirectory(prefix="todo-flood-") as work:
        log = Path(work) / "presents"
        with Board(display, json.dumps({"G": []}).encode(), binary=binary,
                   env={"LD_PRELOAD": str(probe), "PRESENT_PROBE_LOG": str(log)}) as board:
            board.find_window(timeout=60)
            board.wait_for_first_frame(timeout=60)
            board.click(775, 25)  # the add button
            board.wait_for_steady_picture()
            started = time.monotonic()
            board.type(text, delay_ms=5)
            took = time.monotonic() - started
            board.key("Return")
            board.wait_for_steady_picture()
            board.close()
            outcome = board.wait(timeout=60)
        presents = sorted(float(line) for line in log.read_text().split())
    return text, took, outcome, presents


def context_switches(pid: int) -> int:
    """Voluntary and involuntary context switches of all the process's
    threads so far: how often it has woken."""
    total = 0
    for task in Path(f"/proc/{pid}/task").iterdir():
        try:
            for line in (task / "status").read_text().splitlines():
                if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                    total += int(line.split()[1])
        except FileNotFoundError:
            pass  # a thread that ended meanwhile
    return total


def busiest_second(times: list[float]) -> int:
    """The most of the sorted `times` (in seconds) that fall in any one
    second, both ends included."""
    most = 0
    first = 0
    for i, t in enumerate(times):
        while times[first] < t - 1.0:
            first += 1
        most = max(most, i - first + 1)
    return most


def canonical_layout(board) -> bytes:
    """The file layout the program writes: 4-space indent, ASCII only."""
    return json.dumps(board, indent=4, ensure_ascii=True).encode("ascii")


def compact(board) -> bytes:
    """The board in a layout other than the program's own, in UTF-8."""
    return json.dumps(board, separators=(",", ":"), ensure_ascii=False).encode()


def write_launcher(path: Path, cd: Path | None = None, wrap: str = "") -> Path:
    """A script at `path` that changes into `cd` (when given) and then becomes
    the program, run under the command `wrap` when given. The same process
    goes on as the program, so its pid, signals and exit status stay the
    program's."""
    lines = ["#!/bin/sh"]
    if cd is not None:
        lines.append(f"cd {shlex.quote(str(cd))} || exit 97")
    lines.append(f"exec {wrap + ' ' if wrap else ''}{shlex.quote(str(board_binary()))}")
    path.write_text("\n".join(lines) + "\n")
    path.chmod(0o755)
    return path


class DisplayCase(unittest.TestCase):
    """Tests that share one Xvfb display for their class."""

    display: Display | None = None

    @classmethod
    def setUpClass(cls):
        cls.display = Display()

    @classmethod
    def tearDownClass(cls):
        cls.display.stop()

    def shot_name(self, what: str) -> str:
        """A screenshot's name: the test's, then `what`."""
        return f"{self.id().rsplit('.', 1)[-1]}-{what}"

    def wait_for(self, board: "Board", what: str, predicate, timeout: float = 5.0) -> Image:
        """Waits for the window to show `what` (`predicate` holds for its
        picture), and fails the test when it never does; the picture."""
        image = board.wait_for_picture(predicate, timeout, name=self.shot_name(what))
        self.assertTrue(predicate(image), f"the window never showed {what}")
        return image


# ------------------------------------------------------------------ wayland

# No panel, a plain background of one colour (so the board's window stands
# out from it), nothing that locks or dims the output while a test waits,
# and no on-screen keyboard helper.
WESTON_INI = """\
[core]
idle-time=0

[shell]
background-color=0xff204060
background-image=
panel-position=none
locking=false
animation=none
startup-animation=none
close-animation=none
focus-animation=none

[input-method]
path=
"""
WESTON_BACKGROUND = (0x20, 0x40, 0x60)


class WestonUnavailable(RuntimeError):
    """weston ended before it served clients: nothing of ours had run yet."""


class Weston:
    """weston nested in an Xvfb display, through its X11 backend.

    Its one output is an X11 window of the display (`window`, at the
    display's top-left corner), drawn by weston's software renderer; the
    pointer and keyboard of that window are weston's seat, so xdotool input
    over it reaches weston's clients. The socket and XDG_RUNTIME_DIR are a
    private 0700 directory. (weston's headless backend has no seat, and SDL 2
    does not run without one.) The display must be larger than the output,
    with room for the pointer beside it: Display(size="1280x1024x24") for the
    default size.
    """

    SOCKET = "todo-board-wayland"

    def __init__(self, display: Display, size: tuple[int, int] = (1200, 900),
                 timeout: float = 20.0):
        if shutil.which("weston") is None:
            raise RuntimeError("these tests need weston")
        self.display = display
        self.size = size
        self._runtime = tempfile.TemporaryDirectory(prefix="todo-wayland-")
        self.runtime_dir = Path(self._runtime.name)
        self.runtime_dir.chmod(0o700)
        config = self.runtime_dir / "weston.ini"
        config.write_text(WESTON_INI)
        self._log = open(self.runtime_dir / "weston.log", "w+b")
        env = display.env()
        env["XDG_RUNTIME_DIR"] = str(self.runtime_dir)
        self.process = subprocess.Popen(
            ["weston", "--backend=x11-backend.so", "--use-pixman", f"--socket={self.SOCKET}",
             f"--width={size[0]}", f"--height={size[1]}", f"--config={config}"],
            env=env, stdin=subprocess.DEVNULL, stdout=self._log, stderr=subprocess.STDOUT,
            start_new_session=True)
        try:
            self.window = self._wait_until_serving(timeout)
            self._focus_output()
        except Exception:
            self.stop()
            raise

    def _wait_until_serving(self, timeout: float) -> int:
        deadline = time.monotonic() + timeout
        socket = self.runtime_dir / self.SOCKET
        while True:
            if self.process.poll() is not None:
                raise WestonUnavailable(f"weston ended ({self.process.returncode}): "
                                        + self.log()[-2000:])
            found = subprocess.run(
                ["xdotool", "search", "--class", "Weston Compositor"], env=self.display.env(),
                capture_output=True, text=True, timeout=20).stdout.split()
            if found and socket.exists():
                return int(found[0])
            if time.monotonic() > deadline:
                raise RuntimeError(f"weston not serving within {timeout} s: " + self.log()[-2000:])
            time.sleep(0.05)

    def _focus_output(self) -> None:
        """Gives the output's window the X keyboard focus, once, before any
        client runs, so that xdotool's keys reach weston.

        Once only: weston's X11 backend takes the keyboard focus from its
        client at every FocusOut of its window and gives it back at the
        FocusIn that follows, which it sometimes misses; the client then
        never gets the keys typed after it. Focusing the window again before
        each key (as this harness once did) made a FocusOut every time, and
        lost the typed text now and then, more often on a loaded machine.
        With the focus set on the window itself rather than following the
        pointer, nothing moves it again."""
        subprocess.run(["xdotool", "windowfocus", "--sync", str(self.window)],
                       env=self.display.env(), check=True, timeout=20)

    def log(self) -> str:
        self._log.flush()
        return (self.runtime_dir / "weston.log").read_text(errors="replace")

    def client_env(self) -> dict:
        """The environment of a program shown by this weston: SDL's Wayland
        driver, and no X display to fall back on."""
        env = dict(os.environ)
        env.pop("DISPLAY", None)
        env.update(SDL_VIDEODRIVER="wayland", WAYLAND_DISPLAY=self.SOCKET,
                   XDG_RUNTIME_DIR=str(self.runtime_dir))
        return env

    def board_env(self) -> dict:
        """The same, as `Board(env=...)` takes it: the X display taken out."""
        return {**self.client_env(), "DISPLAY": None}

    def screenshot(self, path: Path | None = None) -> Image:
        data = subprocess.run(["import", "-window", str(self.window), "-depth", "8", "ppm:-"],
                              env=self.display.env(), capture_output=True, check=True,
                              timeout=20).stdout
        image = parse_ppm(data)
        if path is not None:
            image.save_png(path)
        return image

    def park_pointer(self) -> None:
        """Moves the pointer off the output. Before the pointer has been over
        the output weston draws no cursor in it; once it has, weston keeps
        the cursor where the pointer left."""
        subprocess.run(["xdotool", "mousemove", str(self.size[0] + 5), str(self.size[1] + 5)],
                       env=self.display.env(), check=True, timeout=20)

    def click(self, x: int, y: int) -> None:
        """A click at (x, y) of the output."""
        subprocess.run(["xdotool", "mousemove", "--window", str(self.window), str(x), str(y),
                        "click", "1"], env=self.display.env(), check=True, timeout=20)

    def type(self, text: str) -> None:
        """Types on the real keyboard, which the output's window has had
        focused since start-up: weston keeps its own keyboard state from real
        key presses (Shift included), which events sent to a window alone do
        not change."""
        subprocess.run(["xdotool", "type", "--delay", "20", text], env=self.display.env(),
                       check=True, timeout=60)

    def key(self, *names: str) -> None:
        subprocess.run(["xdotool", "key", *names], env=self.display.env(), check=True,
                       timeout=20)

    def crash(self) -> None:
        """Ends weston at once, as a crash would, and the helper clients it
        started with it (its desktop shell): a helper left running could keep
        a copy of a connection open, and its clients would never see it go."""
        os.killpg(self.process.pid, signal.SIGKILL)
        self.process.wait()

    def stop(self) -> None:
        terminate(self.process, timeout=10)
        try:
            os.killpg(self.process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        self._log.close()
        self._runtime.cleanup()

    def __enter__(self) -> "Weston":
        return self

    def __exit__(self, *exc) -> None:
        self.stop()


# The board's window and its drawing, for finding it in a compositor's output.
BOARD_SIZE = (800, 600)
OUTLINE = 4          # the width of the board's outlines
ADD_BUTTON = 30      # an add button's side
ADD_BUTTON_GAP = 40  # from an add button's left edge to its column's right edge
ADD_BUTTON_TOP = 10
HEADER = 50          # the height of the group names' row


def find_board(image: Image, groups: int) -> tuple[int, int] | None:
    """The top-left corner of the board's own 800 x 600 client area in a
    picture of a compositor's output, whatever decorations (title bar,
    border, shadow) the compositor or libdecor draws around it; None while
    the picture shows no board of `groups` groups in its board frame.

    Found by the board's own drawing: the white add button of every group,
    each 30 pixels square where the board puts it, and the grey outlines of
    the columns along the 800 x 600 area's edges, 600 pixels apart. A
    pointer drawn over an add button hides the board from this search."""
    width, height = BOARD_SIZE
    columns = [(i * width // groups, width // groups) for i in range(groups)]
    right = columns[-1][0] + columns[-1][1]  # where the last column's outline ends
    stride = 3 * image.width
    white_run = bytes(WHITE) * ADD_BUTTON
    frame = bytes(FRAME)

    def run_at(x, y, colour, length):
        start = stride * y + 3 * x
        return image.rgb[start: start + 3 * length] == colour * length

    def board_at(ox, oy):
        if ox < 0 or oy < 0 or ox + width > image.width or oy + height > image.height:
            return False
        for x, w in columns:
            bx = ox + x + w - ADD_BUTTON_GAP
            if not all(run_at(bx, oy + ADD_BUTTON_TOP + k, bytes(WHITE), ADD_BUTTON)
                       for k in range(ADD_BUTTON)):
                return False
        # The top and bottom edges whole, the left and right ones beside the
        # group names (lower down, a done thing's text may cross them).
        return (all(run_at(ox, oy + y, frame, right)
                    for y in (0, OUTLINE - 1, height - OUTLINE, height - 1))
                and all(run_at(ox, y, frame, OUTLINE) and run_at(ox + right - OUTLINE, y, frame,
                                                               OUTLINE)
                        for y in range(oy, oy + HEADER)))

    # The first column's add button is the top-left-most run of 30 white
    # pixels that belongs to a board; decorations may hold other white runs.
    x0, _ = columns[0]
    button_x = x0 + columns[0][1] - ADD_BUTTON_GAP
    for y in range(ADD_BUTTON_TOP, image.height - height + ADD_BUTTON_TOP + 1):
        row = image.rgb[stride * y: stride * (y + 1)]
        at = row.find(white_run)
        while at != -1:
            if at % 3 == 0 and board_at(at // 3 - button_x, y - ADD_BUTTON_TOP):
                return at // 3 - button_x, y - ADD_BUTTON_TOP
            at = row.find(white_run, at + 1)
    return None


def drawn_area(image: Image, background, least: int = 100) -> tuple[int, int, int, int] | None:
    """The box (x, y, w, h) of a window drawn over a plain `background`: from
    the first to the last row with at least `least` pixels not `background`,
    and across, where most of five rows spread over those begin and end. A
    cursor drawn beside the window, a few pixels across, changes neither."""
    plain = bytes(background)
    stride = 3 * image.width

    def row(y):
        return image.rgb[stride * y: stride * (y + 1)]

    rows = [y for y in range(image.height) if image.width - row(y).count(plain) >= least]
    if not rows:
        return None
    top, bottom = rows[0], rows[-1]
    lefts, rights = [], []
    for k in range(5):
        pixels = row(top + k * (bottom - top) // 4)
        x = 0
        while x < image.width and pixels[3 * x: 3 * x + 3] == plain:
            x += 1
        lefts.append(x)
        x = image.width - 1
        while x >= 0 and pixels[3 * x: 3 * x + 3] == plain:
            x -= 1
        rights.append(x)
    left, right = sorted(lefts)[2], sorted(rights)[2]
    return left, top, right - left + 1, bottom - top + 1
