"""todo-board as installed: the files, the menu entry's launcher, the package.

The build (TODO_BUILD_DIR, else build/) is installed once with
`cmake --install --strip` under a temporary DESTDIR, prefix /usr, as a
package installs it. On that tree: the desktop entry and the metainfo pass
their validators, the manual page renders without warnings, every icon is
where the theme looks for it and of the size its folder says. The installed
launcher runs as the menu runs it (the desktop entry's Exec line found
through PATH) with HOME and XDG_DATA_HOME in a temporary directory, under a
private Xvfb: it creates and opens the starter board, and a thing added in
the window is in that board once the window is closed. It shows a refused
board's message through notify-send (a stub on PATH that records its
arguments) and passes the failure status on.
The Debian package built by `cpack -G DEB` from the same build is checked
by its control fields and file list, and a configure of only the program is
shown to need neither GoogleTest nor Google Benchmark.
"""

import configparser
import json
import os
import re
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
import xml.etree.ElementTree as ElementTree
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

import harness  # noqa: E402

APP_ID = "io.github.todo_board.TodoBoard"
ICON_SIZES = (16, 24, 32, 48, 64, 128, 256)
STARTER_BOARD = b'{\n    "To do": [],\n    "Doing": [],\n    "Done": []\n}'
STARTER_WITH_MILK = harness.canonical_layout({"To do": [["Milk", False]], "Doing": [], "Done": []})
PREFIX = "usr"
RED = (250, 100, 100)  # a thing still to do

BUILD_DIR: Path | None = None
INSTALL_ROOT: tempfile.TemporaryDirectory | None = None


def build_dir() -> Path:
    path = Path(os.environ.get("TODO_BUILD_DIR") or harness.REPO / "build").absolute()
    if not (path / "CMakeCache.txt").is_file():
        raise FileNotFoundError(f"no configured build in {path} (set TODO_BUILD_DIR)")
    return path


def project_version() -> str:
    for line in (BUILD_DIR / "CMakeCache.txt").read_text().splitlines():
        if line.startswith("CMAKE_PROJECT_VERSION:"):
            return line.partition("=")[2]
    raise RuntimeError("the build's cache names no project version")


def installed(relative: str = "") -> Path:
    return Path(INSTALL_ROOT.name) / PREFIX / relative


def setUpModule():
    global BUILD_DIR, INSTALL_ROOT
    BUILD_DIR = build_dir()
    INSTALL_ROOT = tempfile.TemporaryDirectory(prefix="todo-install-")
    env = dict(os.environ, DESTDIR=INSTALL_ROOT.name)
    subprocess.run(["cmake", "--install", str(BUILD_DIR), "--prefix", f"/{PREFIX}", "--strip"],
                   env=env, check=True, capture_output=True, timeout=120)


def tearDownModule():
    if INSTALL_ROOT is not None:
        INSTALL_ROOT.cleanup()


def run(*command: str, **kwargs) -> subprocess.CompletedProcess:
    return subprocess.run(list(command), capture_output=True, text=True, timeout=120, **kwargs)


def tree_of(root: Path) -> set[str]:
    """Every file and link under `root`, as paths relative to it."""
    return {str(p.relative_to(root)) for p in root.rglob("*") if p.is_file() or p.is_symlink()}


def expected_files() -> set[str]:
    icons = {f"share/icons/hicolor/{n}x{n}/apps/{APP_ID}.png" for n in ICON_SIZES}
    return {
        "bin/todo-board",
        "bin/todo-board-launcher",
        f"share/applications/{APP_ID}.desktop",
        f"share/metainfo/{APP_ID}.metainfo.xml",
        f"share/icons/hicolor/scalable/apps/{APP_ID}.svg",
        "share/man/man1/todo-board.1.gz",
        "share/man/man1/todo-board-launcher.1.gz",
        "share/doc/todo-board/copyright",
        "share/doc/todo-board/changelog.gz",
    } | icons


def desktop_entry() -> configparser.SectionProxy:
    parser = configparser.ConfigParser(interpolation=None)
    parser.optionxform = str  # keys are case-sensitive
    parser.read(installed(f"share/applications/{APP_ID}.desktop"), encoding="utf-8")
    return parser["Desktop Entry"]


def png_size(path: Path) -> tuple[int, int]:
    data = path.read_bytes()
    if data[:8] != b"\x89PNG\r\n\x1a\n" or data[12:16] != b"IHDR":
        raise ValueError(f"{path} is not a PNG")
    return int.from_bytes(data[16:20], "big"), int.from_bytes(data[20:24], "big")


class InstalledFiles(unittest.TestCase):
    def test_exactly_the_program_and_its_desktop_files_are_installed(self):
        self.assertEqual(tree_of(installed()), expected_files())
        for program in ("bin/todo-board", "bin/todo-board-launcher"):
            self.assertTrue(os.access(installed(program), os.X_OK), program)
        link = installed("share/man/man1/todo-board-launcher.1.gz")
        self.assertEqual(os.readlink(link), "todo-board.1.gz")

    def test_every_icon_is_of_the_size_its_folder_names(self):
        for n in ICON_SIZES:
            with self.subTest(size=n):
                path = installed(f"share/icons/hicolor/{n}x{n}/apps/{APP_ID}.png")
                self.assertEqual(png_size(path), (n, n))
        svg = ElementTree.parse(installed(f"share/icons/hicolor/scalable/apps/{APP_ID}.svg"))
        self.assertEqual(svg.getroot().tag, "{http://www.w3.org/2000/svg}svg")

    def test_desktop_entry_is_valid_and_starts_the_installed_launcher(self):
        path = installed(f"share/applications/{APP_ID}.desktop")
        result = run("desktop-file-validate", str(path))
        self.assertEqual((result.returncode, result.stdout + result.stderr), (0, ""))
        entry = desktop_entry()
        self.assertEqual(shlex.split(entry["Exec"]), ["todo-board-launcher"])
        self.assertEqual(entry["Icon"], APP_ID)
        self.assertEqual(entry["StartupWMClass"], "todo-board")

    def test_metainfo_is_valid_and_matches_the_entry_and_the_version(self):
        path = installed(f"share/metainfo/{APP_ID}.metainfo.xml")
        result = run("appstreamcli", "validate", "--no-net", "--no-color", str(path))
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertNotRegex(result.stdout, r"(?m)^[EW]:", "errors or warnings")
        root = ElementTree.parse(path).getroot()
        self.assertEqual(root.findtext("id"), APP_ID)
        self.assertEqual(root.findtext("launchable"), f"{APP_ID}.desktop")
        self.assertEqual(root.find("releases/release").get("version"), project_version())

    def test_manual_page_renders_without_warnings(self):
        for page in ("todo-board.1.gz", "todo-board-launcher.1.gz"):
            with self.subTest(page):
                result = run("man", "--warnings", "-l", str(installed(f"share/man/man1/{page}")),
                             env=dict(os.environ, MANWIDTH="80"))
                self.assertEqual((result.returncode, result.stderr), (0, ""))
                text = re.sub(".\x08", "", result.stdout)  # no bold or underline by overstrike
                self.assertIn(f"todo-board {project_version()}", text)
                self.assertIn("EXIT STATUS", text)


# ----------------------------------------------------------------- launcher

NOTIFY_STUB = """#!/usr/bin/env python3
# Stands in for notify-send: records each call's arguments, one JSON line.
import json, os, sys
with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "calls.jsonl"), "a") as f:
    f.write(json.dumps(sys.argv[1:]) + "\\n")
"""


class Session:
    """A user's session for the launcher: a home, a data directory, a PATH
    with the installed programs and a recording notify-send, a display."""

    def __init__(self, display: harness.Display | None):
        self._dir = tempfile.TemporaryDirectory(prefix="todo-session-")
        self.root = Path(self._dir.name)
        self.home = self.root / "home"
        self.home.mkdir()
        stubs = self.root / "stubs"
        stubs.mkdir()
        (stubs / "notify-send").write_text(NOTIFY_STUB)
        (stubs / "notify-send").chmod(0o755)
        self.calls_file = stubs / "calls.jsonl"
        self.processes: list[subprocess.Popen] = []
        self.env = dict(display.env() if display else os.environ)
        self.env["HOME"] = str(self.home)
        self.env["PATH"] = os.pathsep.join([str(stubs), str(installed("bin")),
                                            os.environ.get("PATH", "/usr/bin:/bin")])
        self.set_data_home(str(self.root / "data"))

    def set_data_home(self, value: str | None) -> None:
        """XDG_DATA_HOME for the launcher; None leaves it unset."""
        if value is None:
            self.env.pop("XDG_DATA_HOME", None)
        else:
            self.env["XDG_DATA_HOME"] = value

    def board_dir(self) -> Path:
        data_home = self.env.get("XDG_DATA_HOME", "")
        base = Path(data_home) if data_home.startswith("/") else self.home / ".local" / "share"
        return base / "todo-board"

    def notifications(self) -> list[list[str]]:
        if not self.calls_file.exists():
            return []
        return [json.loads(line) for line in self.calls_file.read_text().splitlines()]

    def start(self, *arguments: str) -> subprocess.Popen:
        """Runs the desktop entry's Exec line as a menu does, in the home.

        In a session of its own, so that the launcher and the board it runs
        can be ended together when a test fails half-way."""
        command = shlex.split(desktop_entry()["Exec"]) + list(arguments)
        process = subprocess.Popen(command, cwd=self.home, env=self.env, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                   start_new_session=True)
        self.processes.append(process)
        return process

    def cleanup(self) -> None:
        for process in self.processes:
            if process.poll() is None:
                kill_group(process)
        self._dir.cleanup()

    def __enter__(self) -> "Session":
        return self

    def __exit__(self, *exc) -> None:
        self.cleanup()


def kill_group(process: subprocess.Popen) -> None:
    try:
        os.killpg(process.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    process.communicate()


def finish(process: subprocess.Popen, timeout: float = 20.0) -> tuple[int, str]:
    """Waits for the launcher to end: its status and what it printed on stderr."""
    try:
        _, err = process.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        kill_group(process)
        raise
    return process.returncode, err


def find_window(display: harness.Display, process: subprocess.Popen,
                timeout: float = 15.0) -> int:
    """The id of the mapped window captioned "To Do", once there is one."""
    deadline = time.monotonic() + timeout
    while True:
        found = run("xdotool", "search", "--onlyvisible", "--name", f"^{harness.CAPTION}$",
                    env=display.env()).stdout.split()
        if found:
            return int(found[0])
        if process.poll() is not None:
            code, err = finish(process)
            raise AssertionError(f"the launcher ended ({code}) without a window: {err}")
        if time.monotonic() > deadline:
            raise AssertionError(f"no window captioned {harness.CAPTION!r} within {timeout} s")
        time.sleep(0.02)


def wm_class(display: harness.Display, window: int) -> list[str]:
    text = run("xprop", "-id", str(window), "WM_CLASS", env=display.env()).stdout
    return [part.strip().strip('"') for part in text.partition("=")[2].split(",")]


def window_icon(display: harness.Display, window: int) -> list[int] | None:
    """The window's _NET_WM_ICON as cardinals (width, height, ARGB...), or None."""
    text = run("xprop", "-id", str(window), "-notype", "32c", "_NET_WM_ICON",
               env=display.env()).stdout
    _, sep, values = text.partition("=")
    if not sep:
        return None
    return [int(v) for v in values.replace("\n", " ").split(",") if v.strip()]


def argb_of_png(path: Path) -> list[int]:
    rgba = subprocess.run(["convert", str(path), "-depth", "8", "rgba:-"], check=True,
                          capture_output=True, timeout=30).stdout
    return [(rgba[i + 3] << 24) | (rgba[i] << 16) | (rgba[i + 1] << 8) | rgba[i + 2]
            for i in range(0, len(rgba), 4)]


def screenshot(display: harness.Display, window: int) -> harness.Image:
    data = subprocess.run(["import", "-window", str(window), "-depth", "8", "ppm:-"],
                          env=display.env(), capture_output=True, check=True, timeout=20).stdout
    return harness.parse_ppm(data)


def wait_for_picture(display: harness.Display, window: int, predicate, what: str,
                     timeout: float = 5.0) -> None:
    deadline = time.monotonic() + timeout
    while not predicate(screenshot(display, window)):
        if time.monotonic() > deadline:
            raise AssertionError(f"the window never showed {what}")
        time.sleep(0.03)


def add_thing(display: harness.Display, window: int, column: int, columns: int,
              text: str) -> None:
    """Adds a thing through the window as a user does: the group's add
    button (30 pixels square, 10 from the column's top and right), which
    turns the window black for typing, the text, Return; then waits until
    the thing is drawn in red in the group's first row."""
    width = 800 // columns
    left = column * width
    env = display.env()

    def xdotool(*args: str) -> None:
        subprocess.run(["xdotool", *args], env=env, check=True, capture_output=True, timeout=20)

    wait_for_picture(display, window, lambda image: not image.is_black(), "the board")
    xdotool("mousemove", "--window", str(window), str(left + width - 25), "25", "click", "1")
    wait_for_picture(display, window, lambda image: image.pixel(left + width - 25, 25) == (0, 0, 0),
                     "the typing screen")
    xdotool("type", "--window", str(window), text)
    xdotool("key", "--window", str(window), "Return")
    wait_for_picture(display, window,
                     lambda image: image.count(RED, left + 10, 50, left + 90, 100) > 20,
                     f"{text!r} in red")


def split_at_dashes(arguments: list[str]) -> tuple[list[str], str, list[str]]:
    """notify-send's options, and the texts after the "--" that ends them."""
    if "--" not in arguments:
        return arguments, "", []
    at = arguments.index("--")
    return arguments[:at], "--", arguments[at + 1:]


class LauncherWindow(harness.DisplayCase):
    def session(self) -> Session:
        session = Session(self.display)
        self.addCleanup(session.cleanup)
        return session

    def test_menu_entry_creates_opens_and_saves_the_starter_board(self):
        # Where the board goes: the XDG data directory (here a name with
        # spaces and shell syntax in it), else ~/.local/share when that is
        # unset or not absolute, as the base directory rules say.
        cases = [
            ("XDG_DATA_HOME with shell syntax", lambda root: str(root / "d $(touch pwned) 'q' `x`")),
            ("XDG_DATA_HOME unset", lambda root: None),
            ("XDG_DATA_HOME relative", lambda root: "relative/data"),
        ]
        for name, data_home in cases:
            # Each run ends with its session, so a failed one leaves no
            # window for the next to find.
            with self.subTest(name), Session(self.display) as session:
                session.set_data_home(data_home(session.root))
                process = session.start()
                window = find_window(self.display, process)
                board_file = session.board_dir() / "todo.json"
                self.assertEqual(board_file.read_bytes(), STARTER_BOARD)
                self.assertEqual(board_file.parent.stat().st_mode & 0o777, 0o700)
                self.assertIn(desktop_entry()["StartupWMClass"], wm_class(self.display, window))
                add_thing(self.display, window, column=0, columns=3, text="Milk")
                harness.send_delete_window(self.display.name, window)
                code, err = finish(process)
                self.assertEqual(code, 0, err)
                self.assertEqual(board_file.read_bytes(), STARTER_WITH_MILK)
                self.assertEqual(session.notifications(), [])
                self.assertFalse(list(session.root.rglob("pwned")), "a path was run as a command")

    def test_an_existing_board_is_opened_not_replaced(self):
        session = self.session()
        board = {"Mine": [["Keep me", True]]}
        board_dir = session.board_dir()
        board_dir.mkdir(parents=True)
        (board_dir / "todo.json").write_bytes(harness.compact(board))
        process = session.start()
        harness.send_delete_window(self.display.name, find_window(self.display, process))
        code, err = finish(process)
        self.assertEqual(code, 0, err)
        # Written back by the board in its own layout: the very file was open.
        self.assertEqual((board_dir / "todo.json").read_bytes(), harness.canonical_layout(board))

    def test_signals_that_save_the_board_pass_through_the_launcher(self):
        # Ctrl+C in a terminal, SIGTERM at logout and SIGHUP when a terminal
        # closes reach the whole process group: the board saves, and the
        # launcher, which gets the signal too, still ends with the board's
        # status. SIGTERM to the launcher only is passed on to the board.
        # SIGKILL of the launcher leaves the board no parent: the kernel
        # ends it with SIGTERM, and it saves.
        cases = [(os.killpg, signal.SIGINT, 0), (os.killpg, signal.SIGTERM, 0),
                 (os.killpg, signal.SIGHUP, 0), (os.kill, signal.SIGTERM, 0),
                 (os.kill, signal.SIGKILL, -signal.SIGKILL)]
        for send, sig, launcher_code in cases:
            with self.subTest(f"{send.__name__} {sig.name}"), Session(self.display) as session:
                process = session.start()
                window = find_window(self.display, process)
                add_thing(self.display, window, column=0, columns=3, text="Milk")
                send(process.pid, sig)
                code, err = finish(process)
                self.assertEqual(code, launcher_code, err)
                board_file = session.board_dir() / "todo.json"
                deadline = time.monotonic() + 20
                while board_file.read_bytes() != STARTER_WITH_MILK and time.monotonic() < deadline:
                    time.sleep(0.1)
                self.assertEqual(board_file.read_bytes(), STARTER_WITH_MILK)

    def test_a_refused_board_is_shown_as_a_notification_and_fails(self):
        session = self.session()
        board_dir = session.board_dir()
        board_dir.mkdir(parents=True)
        # A group name with shell syntax, which the board's message quotes.
        broken = b'{"$(touch pwned) `x` \'q\'": [["a", 1]]}'
        (board_dir / "todo.json").write_bytes(broken)
        code, err = finish(session.start())
        self.assertEqual(code, 1, err)
        message = err.splitlines()[-1]
        self.assertTrue(message.startswith("todo.json"), err)
        self.assertIn("$(touch pwned) `x` 'q'", message)
        calls = session.notifications()
        self.assertEqual(len(calls), 1, calls)
        _, sep, texts = split_at_dashes(calls[0])
        # The message whole, as the last text after the end of the options,
        # the file named by its full path.
        self.assertEqual((sep, texts[-1]),
                         ("--", str(board_dir / "todo.json") + message[len("todo.json"):]),
                         calls[0])
        self.assertEqual((board_dir / "todo.json").read_bytes(), broken)
        self.assertFalse(list(session.root.rglob("pwned")), "the message was run as a command")

    def test_window_shows_the_installed_icon(self):
        session = self.session()
        process = session.start()
        window = find_window(self.display, process)
        icon = window_icon(self.display, window)
        harness.send_delete_window(self.display.name, window)
        finish(process)
        self.assertIsNotNone(icon, "the window has no icon of its own")
        size = icon[0]
        self.assertEqual(icon[:2], [size, size])
        png = installed(f"share/icons/hicolor/{size}x{size}/apps/{APP_ID}.png")
        self.assertTrue(png.exists(), f"the window's icon is {size}x{size}, no such size installed")
        self.assertEqual(icon[2:2 + size * size], argb_of_png(png))


class LauncherWithoutWindow(unittest.TestCase):
    def test_failures_before_the_board_starts(self):
        # Each fails in the launcher itself: no window is ever opened, so no
        # display is given.
        session = Session(None)
        self.addCleanup(session.cleanup)
        blocker = session.root / "a file"
        blocker.write_text("not a directory")

        with self.subTest("an argument"):
            code, err = finish(session.start("--board"))
            self.assertEqual(code, 2, err)
            self.assertIn("usage", err)
            self.assertFalse(session.board_dir().exists())

        with self.subTest("neither XDG_DATA_HOME nor HOME"):
            session.set_data_home(None)
            home = session.env.pop("HOME")
            code, err = finish(session.start())
            session.env["HOME"] = home
            self.assertEqual(code, 1, err)
            self.assertIn("XDG_DATA_HOME", err)
            self.assertEqual(len(session.notifications()), 1)

        with self.subTest("no directory can be made"):
            session.set_data_home(str(blocker / "data"))
            code, err = finish(session.start())
            self.assertEqual(code, 1, err)
            message = err.splitlines()[-1]
            self.assertIn(str(blocker / "data" / "todo-board"), message)
            _, sep, texts = split_at_dashes(session.notifications()[-1])
            self.assertEqual((sep, texts[-1]), ("--", message))


# ------------------------------------------------------------------ package


class DebianPackage(unittest.TestCase):
    def test_package_fields_and_files(self):
        if shutil.which("dpkg-shlibdeps") is None:
            self.fail("dpkg-shlibdeps is missing (dpkg-dev): the package needs it")
        out = tempfile.TemporaryDirectory(prefix="todo-package-")
        self.addCleanup(out.cleanup)
        result = run("cpack", "-G", "DEB", "--config", str(BUILD_DIR / "CPackConfig.cmake"),
                     "-B", out.name)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        arch = run("dpkg", "--print-architecture").stdout.strip()
        package = Path(out.name) / f"todo-board_{project_version()}_{arch}.deb"
        self.assertTrue(package.is_file(), result.stdout)

        def field(name: str) -> str:
            return run("dpkg-deb", "-f", str(package), name).stdout.strip()

        self.assertEqual(field("Package"), "todo-board")
        self.assertEqual(field("Version"), project_version())
        self.assertEqual(field("Architecture"), arch)
        self.assertEqual(field("Section"), "utils")
        self.assertRegex(field("Maintainer"), r"^[^<>]+ <[^@<>\s]+@[^@<>\s]+>$")
        self.assertTrue(field("Homepage").startswith("https://"))
        depends = [d.strip().split(" ")[0] for d in field("Depends").split(",")]
        # The fonts by hand, the libraries found by dpkg-shlibdeps.
        for name in ("fonts-liberation2", "libsdl2-2.0-0", "libsdl2-ttf-2.0-0", "libfribidi0",
                     "libharfbuzz0b", "libc6", "libatk-bridge2.0-0"):
            self.assertIn(name, depends)
        self.assertEqual([r.strip() for r in field("Recommends").split(",")],
                         ["fonts-noto-cjk | fonts-wqy-microhei", "fonts-dejavu-core",
                          "fonts-noto-ui-core | fonts-noto-core", "libnotify-bin"])
        summary, *long_lines = field("Description").splitlines()
        self.assertTrue(summary and len(summary) <= 80, summary)
        self.assertGreater(len(long_lines), 2)
        self.assertTrue(all(len(line) <= 80 for line in long_lines), long_lines)

        listing = run("dpkg-deb", "-c", str(package)).stdout.splitlines()
        files = set()
        for line in listing:
            mode, _owner, _size, _date, _time, path, *link = line.split(maxsplit=6)
            if not mode.startswith("d"):
                files.add(path.removeprefix(f"./{PREFIX}/"))
            self.assertTrue(path.startswith(f"./{PREFIX}/"), path)
        self.assertEqual(files, expected_files())

        unpacked = Path(out.name) / "unpacked"
        subprocess.run(["dpkg-deb", "-x", str(package), str(unpacked)], check=True, timeout=60)
        sections = run("readelf", "-S", "-W", str(unpacked / PREFIX / "bin" / "todo-board")).stdout
        self.assertNotIn(".symtab", sections, "the program is not stripped")


class ProgramOnlyConfigure(unittest.TestCase):
    def test_program_configures_without_test_and_benchmark_libraries(self):
        # find_package of a disabled package fails a REQUIRED call, so any
        # configure that still reaches for GoogleTest or Google Benchmark
        # fails here.
        hidden = ["-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON",
                  "-DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON"]
        presets = [
            ("package", []),
            ("release", ["-DTODO_BUILD_TESTS=OFF", "-DTODO_BUILD_BENCH=OFF"]),
        ]
        for preset, options in presets:
            with self.subTest(preset):
                binary = tempfile.TemporaryDirectory(prefix=f"todo-configure-{preset}-")
                self.addCleanup(binary.cleanup)
                result = run("cmake", "--preset", preset, "-B", binary.name, *options, *hidden,
                             cwd=harness.REPO)
                self.assertEqual(result.returncode, 0, result.stdout + result.stderr)


if __name__ == "__main__":
    unittest.main(verbosity=2)
