"""The real todo-board program in a real window, under faults.

Each case prepares a directory with its own todo.json (or something in its
place), runs the built program (TODO_BOARD_BIN) there under a private Xvfb
display, and afterwards checks the exit status, what the program printed on
stderr and what became of the file: its bytes, mode, modification time and
whether it is still a link, and that no temporary file was left behind.

The full-disk and read-only cases mount a small tmpfs, so they need root;
they are skipped, saying why, where that cannot be had.
"""

import copy
import errno
import os
import signal
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

import harness  # noqa: E402

GREEN = (100, 250, 100)
FILE = "todo.json"

SHOTS = None

BOARD = {
    "Work": [["Report", False], ["Call Bob", True]],
    "Home": [["Dishes", False]],
    "Ideas": [],
}


def setUpModule():
    global SHOTS
    SHOTS = harness.start_tests()


def with_first_thing_done(board):
    changed = copy.deepcopy(board)
    first = next(iter(changed))
    changed[first][0][1] = True
    return changed


def links_in(directory: Path) -> dict:
    """The symbolic links right in `directory`, and where each points."""
    return {p.name: os.readlink(p) for p in directory.iterdir() if p.is_symlink()}


def listing(directory: Path) -> list[str]:
    """Every path under `directory`, relative to it."""
    return sorted(str(p.relative_to(directory)) for p in directory.rglob("*"))


def state(path: Path):
    """What a test compares of a file before and after a run."""
    if not os.path.lexists(path):
        return None
    st = os.lstat(path)
    kind = "link" if os.path.islink(path) else "dir" if path.is_dir() else "file"
    content = path.read_bytes() if kind == "file" else None
    return kind, content, st.st_mtime_ns, st.st_mode


class FaultCase(harness.DisplayCase):
    def directory(self) -> Path:
        made = tempfile.TemporaryDirectory(prefix="todo-fault-")
        self.addCleanup(made.cleanup)
        return Path(made.name)

    def start_in(self, directory: Path) -> harness.Board:
        """Runs the program with `directory` as its working directory.

        The harness runs a program in a directory of its own, where it also
        keeps the captured output; a fault such as a full or read-only file
        system must hit only todo.json, so a launcher changes into the
        directory under test and then becomes the program (same process)."""
        launcher = harness.write_launcher(self.directory() / "launch", cd=directory)
        board = harness.Board(self.display, None, binary=launcher, shots=SHOTS)
        self.addCleanup(board.cleanup)
        return board

    def mount_tmpfs(self, size: str) -> Path:
        if os.geteuid() != 0:
            self.skipTest("mounting a small tmpfs needs root")
        where = self.directory()
        done = subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={size},mode=0755",
                               "tmpfs", str(where)], capture_output=True, text=True)
        if done.returncode != 0:
            self.skipTest(f"cannot mount a tmpfs here: {done.stderr.strip()}")
        self.addCleanup(subprocess.run, ["umount", "-l", str(where)], check=False)
        return where

    def tick_first_thing(self, board: harness.Board, what: str, start_up: float = 10.0) -> None:
        """Waits for the board to be drawn, clicks the checkbox of the first
        group's first row and waits until that thing is drawn done (green,
        right of the checkbox)."""
        first = board.wait_for_first_frame(timeout=start_up)
        self.assertFalse(first.is_black(), f"no board drawn within {start_up} s")
        board.click(100, 75)
        shot = board.wait_for_picture(lambda s: s.count(GREEN, 110, 50, 200, 100) > 20,
                                      name=self.shot_name(what))
        self.assertGreater(shot.count(GREEN, 110, 50, 200, 100), 20, "the click was not taken")

    def assert_refusal_line(self, stderr: str, *parts: str) -> None:
        lines = [line for line in stderr.splitlines() if line.startswith(FILE)]
        self.assertTrue(lines, f"no line starting with {FILE} in {stderr!r}")
        for part in parts:
            self.assertIn(part, lines[0])


class FailedSave(FaultCase):
    """A save that cannot be made leaves the old file whole and says so."""

    def test_full_and_read_only_file_systems(self):
        original = harness.compact(BOARD)

        def fill(directory: Path) -> None:
            # Fill the file system to the last block, after start-up.
            fd = os.open(directory / "filler", os.O_WRONLY | os.O_CREAT, 0o644)
            try:
                block = b"\0" * 4096
                while True:
                    try:
                        os.write(fd, block)
                    except OSError as e:
                        self.assertEqual(e.errno, errno.ENOSPC)
                        break
            finally:
                os.close(fd)
            self.assertEqual(os.statvfs(directory).f_bavail, 0)

        def read_only(directory: Path) -> None:
            subprocess.run(["mount", "-o", "remount,ro", str(directory)], check=True)

        # (name, done before the start, done after it, errno reported, left beside the file)
        cases = [
            ("full disk", None, fill, errno.ENOSPC, {FILE, "filler"}),
            ("read-only", read_only, None, errno.EROFS, {FILE}),
        ]
        for name, before_start, after_start, err, entries in cases:
            with self.subTest(name):
                directory = self.mount_tmpfs("64k")
                (directory / FILE).write_bytes(original)
                if before_start:
                    before_start(directory)
                before = state(directory / FILE)
                board = self.start_in(directory)
                if after_start:
                    board.wait_for_first_frame()
                    after_start(directory)
                self.tick_first_thing(board, name)
                board.close()
                outcome = board.wait()
                self.assertEqual(outcome.returncode, 1, outcome.stderr)
                self.assert_refusal_line(outcome.stderr, os.strerror(err))
                self.assertEqual(state(directory / FILE), before)
                self.assertEqual(set(os.listdir(directory)), entries, "a temporary file was left")


class KeptFile(FaultCase):
    """A save replaces the content, and keeps links and permission bits."""

    def test_links_and_permission_bits_are_kept(self):
        original = harness.compact(BOARD)
        expected = harness.canonical_layout(with_first_thing_done(BOARD))

        def plain(directory: Path) -> Path:
            (directory / FILE).write_bytes(original)
            (directory / FILE).chmod(0o600)
            return directory / FILE

        def link(directory: Path) -> Path:
            (directory / "real").mkdir()
            target = directory / "real" / "board.json"
            target.write_bytes(original)
            target.chmod(0o640)
            (directory / FILE).symlink_to("real/board.json")
            return target

        def chain(directory: Path) -> Path:
            target = link(directory)
            (directory / FILE).rename(directory / "middle")
            (directory / FILE).symlink_to(directory / "middle")  # absolute this time
            return target

        for name, setup, mode in [("plain file 0600", plain, 0o600),
                                  ("link to another directory", link, 0o640),
                                  ("link to a link", chain, 0o640)]:
            with self.subTest(name):
                directory = self.directory()
                target = setup(directory)
                links = links_in(directory)
                entries = listing(directory)
                board = self.start_in(directory)
                self.tick_first_thing(board, name)
                board.close()
                outcome = board.wait()
                self.assertEqual(outcome.returncode, 0, outcome.stderr)
                self.assertEqual(target.read_bytes(), expected)
                self.assertEqual(target.stat().st_mode & 0o7777, mode)
                self.assertEqual(links_in(directory), links, "a link was replaced")
                self.assertEqual(listing(directory), entries, "files came or went")


class EndBySignal(FaultCase):
    def test_sigterm_saves_and_sigkill_keeps_the_start_up_file(self):
        original = harness.compact(BOARD)
        changed = harness.canonical_layout(with_first_thing_done(BOARD))
        for sig, code, saved in [(signal.SIGTERM, 0, True), (signal.SIGKILL, -signal.SIGKILL, False)]:
            with self.subTest(sig.name):
                directory = self.directory()
                (directory / FILE).write_bytes(original)
                before = state(directory / FILE)
                board = self.start_in(directory)
                self.tick_first_thing(board, sig.name)
                board.signal(sig)
                outcome = board.wait()
                self.assertEqual(outcome.returncode, code, outcome.stderr)
                if saved:
                    self.assertEqual((directory / FILE).read_bytes(), changed)
                else:
                    self.assertEqual(state(directory / FILE), before)
                self.assertEqual(os.listdir(directory), [FILE])


class RefusedFile(FaultCase):
    """Every file the board cannot load ends start-up and is never written."""

    def test_each_kind_of_refused_file(self):
        deep = 100_000
        # (name, what is in the file's place, what the refusal says)
        cases = [
            ("syntax error", b'{"Work": [["a", false],]}',
             "todo.json:1:24: a comma is not allowed before ']'"),
            ("empty file", b"", "the file holds no JSON value"),
            ("not an object", b'[["a", false]]', "the top-level value must be an object of groups"),
            ("member not an array", b'{"Work": {"a": false}}',
             'group "Work": the value must be a list of things'),
            ("thing not an array", b'{"Work": ["a"]}',
             'group "Work", thing 1: a thing must be an array'),
            ("flag before text", b'{"Work": [[false, "a"]]}',
             'group "Work", thing 1: the first element must be a string'),
            ("text without flag", b'{"Work": [["a"]]}',
             'group "Work", thing 1: the second element must be true or false'),
            ("flag not a boolean", b'{"Work": [["a", 0]]}',
             'group "Work", thing 1: the second element must be true or false'),
            ("invalid UTF-8", b'{"Work": [["caf\xe9", false]]}',
             "the bytes 0xE9 are not valid UTF-8"),
            ("overlong UTF-8", b'{"Work": [["\xc0\xaf", false]]}',
             "the bytes 0xC0 0xAF are not valid UTF-8"),
            ("too deep nesting",
             b'{"Work": [["a", false, ' + b"[" * deep + b"]" * deep + b"]]}",
             "nest deeper than 512 levels"),
            ("missing file", None, "no such file in "),
            ("directory in its place", "dir",
             "could not read the file: " + os.strerror(errno.EISDIR)),
        ]
        for name, content, detail in cases:
            with self.subTest(name):
                directory = self.directory()
                if content is None:
                    # The message names the directory the file was looked for in.
                    detail += os.path.realpath(directory)
                elif content == "dir":
                    (directory / FILE).mkdir()
                else:
                    (directory / FILE).write_bytes(content)
                before = state(directory / FILE)
                entries = sorted(os.listdir(directory))
                board = self.start_in(directory)
                outcome = board.wait(timeout=30)
                self.assertEqual(outcome.returncode, 1, outcome.stderr)
                self.assert_refusal_line(outcome.stderr, detail)
                self.assertEqual(state(directory / FILE), before)
                self.assertEqual(sorted(os.listdir(directory)), entries)


class LargeBoard(FaultCase):
    def test_fifty_thousand_things_and_a_megabyte_text(self):
        long_text = ("long \u00e9 \u2615 \U0001d11e text " * 70_000)[:1_000_000]
        board_data = {}
        for g in range(5):
            board_data[f"Group {g}"] = [[f"thing {g}.{i} \u00fc", i % 3 == 0]
                                        for i in range(10_000)]
        board_data["Group 0"][0] = ["first", False]
        board_data["Group 0"][1] = [long_text, False]
        self.assertEqual(sum(len(things) for things in board_data.values()), 50_000)
        self.assertEqual(len(long_text), 1_000_000)

        directory = self.directory()
        (directory / FILE).write_bytes(harness.compact(board_data))
        board = self.start_in(directory)
        board.find_window(timeout=60)
        self.tick_first_thing(board, "large", start_up=60)
        board.close()
        outcome = board.wait(timeout=120)
        self.assertEqual(outcome.returncode, 0, outcome.stderr)
        written = (directory / FILE).read_bytes()
        expected = harness.canonical_layout(with_first_thing_done(board_data))
        self.assertEqual(len(written), len(expected))
        self.assertTrue(written == expected, "the saved file differs from the expected layout")


if __name__ == "__main__":
    unittest.main(verbosity=2)
