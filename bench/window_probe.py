"""Pointer input and pixel watching for the window benchmarks.

- `PointerSweep` moves the pointer over a window about 60 times a second, as
  one xdotool process running a chain of moves and sleeps, so that no
  process is started per move and the rate stays even.
- `ClickClock` times a click or a key until a colour shows in a small area
  of the window: the press is sent through the XTEST extension and the area read
  back with XGetImage on one connection, polled every half millisecond, so
  neither side waits on a process start or a full screenshot.

Standard library only; Xlib and libXtst through ctypes.
"""

from __future__ import annotations

import ctypes
import ctypes.util
import math
import subprocess
import time


class PointerSweep:
    """Moves the pointer along a closed curve over the window's area until
    stopped (or for `seconds`), `rate` moves a second."""

    def __init__(self, display_env: dict, window: int, seconds: float, rate: float = 60.0,
                 width: int = 800, height: int = 600):
        count = int(seconds * rate)
        args = ["xdotool"]
        for k in range(count):
            # Two sines of unrelated periods: the path crosses every row and
            # column of the board, never resting on one.
            x = int(width / 2 + (width / 2 - 20) * math.sin(2 * math.pi * k / 97))
            y = int(height / 2 + (height / 2 - 20) * math.sin(2 * math.pi * k / 61))
            args += ["mousemove", "--window", str(window), str(x), str(y),
                     "sleep", f"{1 / rate:.4f}"]
        self.count = count
        self.started = time.monotonic()
        self.process = subprocess.Popen(args, env=display_env, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)

    def stop(self) -> None:
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait()


class _XImage(ctypes.Structure):
    _fields_ = [
        ("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
        ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_ubyte)),
        ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
        ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
        ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int),
        ("bits_per_pixel", ctypes.c_int),
    ]


_Z_PIXMAP = 2
_ALL_PLANES = ctypes.c_ulong(0xFFFFFFFF)


class ClickClock:
    """One connection to the display for clicking and reading pixels."""

    def __init__(self, display_name: str):
        self.x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
        self.xtst = ctypes.CDLL(ctypes.util.find_library("Xtst") or "libXtst.so.6")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.x11.XFlush.argtypes = [ctypes.c_void_p]
        self.x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.x11.XFree.argtypes = [ctypes.c_void_p]
        self.x11.XGetImage.restype = ctypes.POINTER(_XImage)
        self.x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int,
                                       ctypes.c_int, ctypes.c_uint, ctypes.c_uint,
                                       ctypes.c_ulong, ctypes.c_int]
        self.xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint,
                                                   ctypes.c_int, ctypes.c_ulong]
        self.xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                                ctypes.c_ulong]
        self.x11.XStringToKeysym.restype = ctypes.c_ulong
        self.x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
        self.x11.XKeysymToKeycode.restype = ctypes.c_ubyte
        self.x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.dpy = self.x11.XOpenDisplay(display_name.encode())
        if not self.dpy:
            raise RuntimeError(f"cannot open X display {display_name}")

    def close(self) -> None:
        self.x11.XCloseDisplay(self.dpy)

    def click(self) -> float:
        """Presses and releases button 1 where the pointer is; the time sent."""
        sent = time.perf_counter()
        self.xtst.XTestFakeButtonEvent(self.dpy, 1, 1, 0)
        self.xtst.XTestFakeButtonEvent(self.dpy, 1, 0, 0)
        self.x11.XFlush(self.dpy)
        return sent

    def key(self, name: str) -> float:
        """Presses and releases the key of keysym `name` (for example "x",
        "BackSpace") on the focused window; the time sent."""
        code = self.x11.XKeysymToKeycode(self.dpy, self.x11.XStringToKeysym(name.encode()))
        sent = time.perf_counter()
        self.xtst.XTestFakeKeyEvent(self.dpy, code, 1, 0)
        self.xtst.XTestFakeKeyEvent(self.dpy, code, 0, 0)
        self.x11.XFlush(self.dpy)
        return sent

    def area_shows(self, window: int, area: tuple[int, int, int, int], wanted) -> bool:
        """Whether some pixel of `area` (x, y, w, h in the window) satisfies
        `wanted(r, g, b)`."""
        x, y, w, h = area
        image = self.x11.XGetImage(self.dpy, window, x, y, w, h, _ALL_PLANES, _Z_PIXMAP)
        if not image:
            raise RuntimeError("XGetImage failed")
        try:
            img = image.contents
            if img.bits_per_pixel != 32:
                raise RuntimeError(f"{img.bits_per_pixel} bits a pixel: only 32 is read")
            data = ctypes.string_at(img.data, img.bytes_per_line * img.height)
            for row in range(img.height):
                line = data[row * img.bytes_per_line: row * img.bytes_per_line + 4 * img.width]
                # Little-endian 0x00RRGGBB: blue, green, red, pad.
                for i in range(0, len(line), 4):
                    if wanted(line[i + 2], line[i + 1], line[i]):
                        return True
            return False
        finally:
            self.x11.XFree(img.data)
            self.x11.XFree(image)

    def wait_for(self, window: int, area, wanted, timeout: float = 3.0,
                 shows: bool = True) -> float:
        """Polls `area` until it shows (or, with shows=False, no longer shows)
        a wanted pixel; the time it first did."""
        deadline = time.perf_counter() + timeout
        while True:
            seen = self.area_shows(window, area, wanted)
            # The time after the read: the pixels were there by then.
            now = time.perf_counter()
            if seen == shows:
                return now
            if now > deadline:
                raise RuntimeError(f"area {area} did not change within {timeout} s")
            time.sleep(0.0005)
