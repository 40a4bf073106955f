"""Typing through a real input method: IBus, reached the way SDL reaches it.

On a desktop an input method sits between the keys and the program: it takes
the key presses and commits text of its own, which reaches the board as text
with no key press. Here that path runs for real, touching nothing of the
user's: a private D-Bus session bus, a private Xvfb, and ibus-daemon on that
bus with its home, configuration and cache in a temporary directory, no
panel, no settings service, settings in memory. The engine is m17n's Latin
postfix method: an accent typed after its letter composes with it (`e` then
`'` commits "é"), and each letter waits as an unfinished composition until
the next key shows whether an accent follows.

SDL 2 connects to IBus by itself when the session bus is reachable: it reads
the daemon's address from the file ibus-daemon writes under
$XDG_CONFIG_HOME/ibus/bus/, named after the D-Bus machine id and $DISPLAY.
(SDL 2.26 takes IBUS_ADDRESS as the name of that file, not as the address,
so the variable must stay unset.) The bus has no service directories, so
nothing starts behind the test's back and SDL's try at the IBus portal fails
at once, leaving the direct connection.

Each word is typed twice: through the engine, and as plain keys in a board
that finds no input method, which gives the keys' own characters; the
difference is the engine's doing. The words use only letters the engine
composes with. SDL 2.26 hands the text of a key the engine lets through
before the text the engine committed on that same key, so a word such as
"café" ("f" lets "a" out) would arrive as "cfaé" in any SDL 2.26 program;
that is SDL's, not the board's, and out of this test's reach.
"""

import json
import os
import pwd
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

import harness  # noqa: E402
from harness import setUpModule, tearDownModule  # noqa: E402,F401 (unittest runs them)


ENGINE = "m17n:t:latn-post"

# One group: the column is the whole window, its add button at the top right;
# row j spans y = 50 + 50 j.
ADD_BUTTON = (775, 25)


def row(j):
    return 300, 75 + 50 * j


# A session bus of our own: a socket in a temporary directory, anyone may own
# any name, and no service directories, so no service is ever started on
# demand.
BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir={directory}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""

# Variables of a surrounding desktop session that would lead a program to
# another bus, another input method or another address file than ours.
FOREIGN = ("DBUS_SESSION_BUS_ADDRESS", "IBUS_ADDRESS", "XMODIFIERS", "GTK_IM_MODULE",
           "QT_IM_MODULE", "SDL_IM_MODULE", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE")

# Both D-Bus and IBus name their per-machine files after this id.
MACHINE_ID_FILES = (Path("/etc/machine-id"), Path("/var/lib/dbus/machine-id"))


class InputMethodUnavailable(Exception):
    """IBus could not be brought up: a fault of the machine, not the board."""


class InputMethod:
    """A private session bus with ibus-daemon on it, one engine selected."""

    def __init__(self, display: harness.Display, engine: str, timeout: float = 20.0):
        missing = [tool for tool in ("dbus-daemon", "ibus-daemon", "ibus")
                   if shutil.which(tool) is None]
        if missing:
            raise InputMethodUnavailable("not installed: " + ", ".join(missing))
        if not any(path.is_file() for path in MACHINE_ID_FILES):
            raise InputMethodUnavailable("this machine has no D-Bus machine id")
        self._dir = tempfile.TemporaryDirectory(prefix="todo-board-ibus-")
        self.dir = Path(self._dir.name)
        self.bus = None
        self.daemon = None
        try:
            self._start_bus(timeout)
            self._start_daemon(display, engine, timeout)
        except BaseException:
            self.stop()
            raise

    def board_env(self) -> dict:
        """What the board needs to find this input method, over the test's own
        environment: a desktop session's variables that would lead elsewhere
        are emptied, which SDL takes as unset."""
        emptied = {name: "" for name in FOREIGN if name in os.environ}
        return {**emptied, **self._env, "SDL_IM_MODULE": "ibus"}

    def _start_bus(self, timeout: float) -> None:
        config = self.dir / "bus.conf"
        config.write_text(BUS_CONFIG.format(directory=self.dir))
        read_end, write_end = os.pipe()
        with open(self.dir / "dbus.log", "wb") as log:
            self.bus = subprocess.Popen(
                ["dbus-daemon", "--nofork", f"--config-file={config}",
                 f"--print-address={write_end}"],
                pass_fds=(write_end,), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                stderr=log, start_new_session=True)
        os.close(write_end)
        try:
            address = self._read_line(read_end, timeout)
        finally:
            os.close(read_end)
        if not address:
            raise InputMethodUnavailable("dbus-daemon gave no address: " + self._log("dbus.log"))
        for name in ("home", "config", "cache"):
            (self.dir / name).mkdir()
        # ibus-daemon refuses to run when the user name it is given is not
        # the user it runs as (it takes that for sudo or su).
        user = pwd.getpwuid(os.getuid()).pw_name
        base = {k: v for k, v in os.environ.items() if k not in FOREIGN}
        self._env = dict(base, DBUS_SESSION_BUS_ADDRESS=address, HOME=str(self.dir / "home"),
                         XDG_CONFIG_HOME=str(self.dir / "config"),
                         XDG_CACHE_HOME=str(self.dir / "cache"), GSETTINGS_BACKEND="memory",
                         USER=user, LOGNAME=user)

    def _read_line(self, fd: int, timeout: float) -> str:
        deadline = time.monotonic() + timeout
        text = b""
        os.set_blocking(fd, False)
        while not text.endswith(b"\n"):
            if self.bus.poll() is not None or time.monotonic() > deadline:
                return ""
            try:
                text += os.read(fd, 256)
            except BlockingIOError:
                time.sleep(0.02)
        return text.decode().strip()

    def _start_daemon(self, display: harness.Display, engine: str, timeout: float) -> None:
        # Only the daemon and the engine it starts: no panel, no settings
        # service, no emoji picker, no XIM server (SDL speaks D-Bus to it).
        # The daemon names its address file after DISPLAY, as SDL does.
        self._env["DISPLAY"] = display.name
        with open(self.dir / "ibus.log", "wb") as log:
            self.daemon = subprocess.Popen(
                ["ibus-daemon", "--panel=disable", "--config=disable",
                 "--emoji-extension=disable", "--verbose"],
                env=self._env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                stderr=log, start_new_session=True)
        # The daemon answers once it has written its address file and read
        # its engines; ask until it reports ours as the one in use. (Setting
        # an engine exits with 1 even when it worked, so only the report
        # counts.)
        deadline = time.monotonic() + timeout
        while True:
            if self.daemon.poll() is not None:
                raise InputMethodUnavailable(
                    f"ibus-daemon ended ({self.daemon.returncode}): " + self._log("ibus.log"))
            chosen = self._ibus("engine", engine)
            if self._ibus("engine").stdout.strip() == engine:
                return
            if time.monotonic() > deadline:
                raise InputMethodUnavailable(
                    f"ibus did not take the engine {engine} within {timeout} s: "
                    + chosen.stderr.strip() + " " + self._log("ibus.log"))
            time.sleep(0.1)

    def _ibus(self, *args: str) -> subprocess.CompletedProcess:
        return subprocess.run(["ibus", *args], env=self._env, capture_output=True, text=True,
                              timeout=20)

    def _log(self, name: str) -> str:
        try:
            return (self.dir / name).read_text(errors="replace")[-2000:]
        except OSError:
            return ""

    def stop(self) -> None:
        # Each runs in a session of its own: the daemon's engines go with it.
        for process in (self.daemon, self.bus):
            if process is None or process.poll() is not None:
                continue
            try:
                os.killpg(process.pid, signal.SIGTERM)
                process.wait(timeout=10)
            except ProcessLookupError:
                pass
            except subprocess.TimeoutExpired:
                os.killpg(process.pid, signal.SIGKILL)
                process.wait()
        self._dir.cleanup()


class ThroughInputMethod(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.display = harness.Display()
        cls.addClassCleanup(cls.display.stop)
        try:
            cls.input_method = InputMethod(cls.display, ENGINE)
        except InputMethodUnavailable as why:
            raise unittest.SkipTest(f"IBus with {ENGINE} could not start: {why}")
        cls.addClassCleanup(cls.input_method.stop)

    def start(self, content, env):
        board = harness.start_board(self, self.display, harness.compact(content), env=env)
        board.wait_for_first_frame()
        return board

    def saved(self, board):
        board.wait_for_steady_picture()
        board.close()
        outcome = board.wait()
        self.assertEqual(outcome.returncode, 0, outcome.stderr)
        return json.loads(outcome.file)

    def type_new_thing(self, keys, env):
        """Adds one thing by pressing `keys` one by one, then Return; the
        board as saved when the window is closed."""
        board = self.start({"Group": []}, env)
        before = board.screenshot()
        board.click(*ADD_BUTTON)
        board.wait_for_change(before)
        for key in keys:
            board.key(key)
        board.key("Return")
        return self.saved(board)

    def test_committed_text_is_typed(self):
        # The last letter is still being composed when Return is pressed:
        # the engine commits it while handling Return, and SDL delivers it
        # after the Return. It still belongs to the new thing.
        cases = [
            # (keys, typed through the engine, the keys alone)
            (["d", "e", "apostrophe", "j", "a", "grave"], "déjà", "de'ja`"),
            (["s", "e", "n", "asciitilde", "o", "r"], "señor", "sen~or"),
        ]
        # The same session, but the board finds no address file, so SDL
        # leaves IBus out.
        nowhere = self.enterContext(tempfile.TemporaryDirectory())
        alone = dict(self.input_method.board_env(), XDG_CONFIG_HOME=nowhere)
        for keys, composed, plain in cases:
            with self.subTest(composed):
                self.assertEqual(self.type_new_thing(keys, alone), {"Group": [[plain, False]]})
                self.assertEqual(self.type_new_thing(keys, self.input_method.board_env()),
                                 {"Group": [[composed, False]]})

    def test_keys_on_the_board_stay_out_of_the_input_method(self):
        # A letter pressed on the board does nothing. Had it gone to the
        # engine, it would wait there half-composed: the Backspace after it
        # would only erase it instead of deleting the thing under the
        # pointer, and the next letter would turn up in the next new thing.
        board = self.start({"Group": [["a", False], ["b", False]]},
                           self.input_method.board_env())
        board.move(*row(0))
        board.key("e")
        board.settle()
        before = board.screenshot()
        board.key("BackSpace")
        # The deletion shows before the next key goes: a key press later in
        # the same frame would replace the Backspace as the frame's key, and
        # a loaded machine may take both in one frame.
        board.wait_for_change(before)
        board.key("o")
        before = board.screenshot()
        board.click(*ADD_BUTTON)
        board.wait_for_change(before)
        for key in ("d", "o"):
            board.key(key)
        board.key("Return")
        self.assertEqual(self.saved(board), {"Group": [["b", False], ["do", False]]})


if __name__ == "__main__":
    unittest.main()
