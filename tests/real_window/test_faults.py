"""The real todo-board program in a real window, under faults.

Each case prepares a directory with its own todo.json (or something in its
place), runs the built program (TODO_BOARD_BIN) there under a private Xvfb
display, and afterwards checks the exit status, what the program printed on
stderr and what became of the file: its bytes, mode, modification time and
whether it is still a link, that no temporary file was left behind, and
what the program kept elsewhere: another program's version beside the file,
a rescue file in the data directory (XDG_DATA_HOME, a fresh temporary
directory for every run).

The full-disk, read-only, bind-mount and unwritable-directory cases mount
file systems or run the program as another user, so they need root; they
are skipped, saying why, where that cannot be had.
"""

import copy
import errno
import json
import os
import signal
import stat
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

import harness  # noqa: E402
from harness import setUpModule, tearDownModule  # noqa: E402,F401 (unittest runs them)

GREEN = (100, 250, 100)
FILE = "todo.json"


BOARD = {
    "Work": [["Report", False], ["Call Bob", True]],
    "Home": [["Dishes", False]],
    "Ideas": [],
}


def with_first_thing_done(board, column: int = 0):
    """The board with the first thing of the group in `column` done."""
    changed = copy.deepcopy(board)
    name = list(changed)[column]
    changed[name][0][1] = True
    return changed


def links_in(directory: Path) -> dict:
    """The symbolic links right in `directory`, and where each points."""
    return {p.name: os.readlink(p) for p in directory.iterdir() if p.is_symlink()}


def listing(directory: Path) -> list[str]:
    """Every path under `directory`, relative to it."""
    return sorted(str(p.relative_to(directory)) for p in directory.rglob("*"))


def state(path: Path):
    """What a test compares of a file before and after a run. Only a
    regular file's content is read: reading a FIFO would wait for a writer."""
    if not os.path.lexists(path):
        return None
    st = os.lstat(path)
    kind = ("link" if stat.S_ISLNK(st.st_mode) else "dir" if stat.S_ISDIR(st.st_mode)
            else "file" if stat.S_ISREG(st.st_mode) else "special")
    content = path.read_bytes() if kind == "file" else None
    return kind, content, st.st_mtime_ns, st.st_mode


def kept_files(directory: Path, what: str) -> list[Path]:
    """The files the board kept in `directory` as todo.<what>-<time>.json."""
    if not directory.is_dir():
        return []
    return sorted(p for p in directory.iterdir()
                  if p.name.startswith(f"todo.{what}-") and p.name.endswith(".json"))


NOBODY = 65534  # the unprivileged user (and group) the unwritable-directory case runs as


class FaultCase(harness.DisplayCase):
    def directory(self) -> Path:
        made = tempfile.TemporaryDirectory(prefix="todo-fault-")
        self.addCleanup(made.cleanup)
        return Path(made.name)

    def start_in(self, directory: Path, wrap: str = "", display=None,
                 data_home: Path | None = None) -> harness.Board:
        """Runs the program with `directory` as its working directory, under
        the command `wrap` when given, with XDG_DATA_HOME a fresh directory
        (or `data_home`), kept as `self.data_home`.

        The harness runs a program in a directory of its own, where it also
        keeps the captured output; a fault such as a full or read-only file
        system must hit only todo.json, so a launcher changes into the
        directory under test and then becomes the program (same process)."""
        self.data_home = data_home or self.directory()
        launcher = harness.write_launcher(self.directory() / "launch", cd=directory, wrap=wrap)
        return harness.start_board(self, display or self.display, None, binary=launcher,
                                   env={"XDG_DATA_HOME": str(self.data_home)})

    def rescue_dir(self) -> Path:
        return self.data_home / "todo-board"

    def assert_rescued(self, expected: bytes) -> None:
        """The rescue directory holds one rescue file, with `expected`."""
        rescued = kept_files(self.rescue_dir(), "rescue")
        self.assertEqual(len(rescued), 1, f"rescue files: {rescued}")
        self.assertEqual(rescued[0].read_bytes(), expected)
        self.assertEqual(sorted(os.listdir(self.rescue_dir())), [rescued[0].name])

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

    def tick_first_thing(self, board: harness.Board, what: str, start_up: float = 10.0,
                         column: int = 0, columns: int = 3) -> None:
        """Waits for the board to be drawn, clicks the checkbox of the first
        row of the group in `column` (of `columns`) and waits until that
        thing is drawn done (green, right of the checkbox)."""
        first = board.wait_for_first_frame(timeout=start_up)
        self.assertFalse(first.is_black(), f"no board drawn within {start_up} s")
        x = column * 800 // columns
        board.click(x + 100, 75)
        shot = board.wait_for_picture(lambda s: s.count(GREEN, x + 110, 50, x + 200, 100) > 20,
                                      name=self.shot_name(what))
        self.assertGreater(shot.count(GREEN, x + 110, 50, x + 200, 100), 20,
                           "the click was not taken")

    def assert_refusal_line(self, stderr: str, *parts: str) -> None:
        lines = [line for line in stderr.splitlines() if line.startswith(FILE)]
        self.assertTrue(lines, f"no line starting with {FILE} in {stderr!r}")
        for part in parts:
            self.assertIn(part, lines[0])


class FailedSave(FaultCase):
    """A save that cannot be made leaves the old file whole, writes the board
    as it was at the end to a rescue file in the data directory, says so
    and where on one line, and ends with a failure status."""

    def test_full_and_read_only_file_systems_and_a_read_only_file(self):
        original = harness.compact(BOARD)
        expected = harness.canonical_layout(with_first_thing_done(BOARD))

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

        def file_read_only(directory: Path) -> None:
            # Made read-only by its owner: not replaced, even by root.
            (directory / FILE).chmod(0o444)

        # (name, on a small tmpfs, done before the start, done after it,
        #  reason given, left beside the file)
        cases = [
            ("full disk", True, None, fill, os.strerror(errno.ENOSPC), {FILE, "filler"}),
            ("read-only", True, read_only, None, os.strerror(errno.EROFS), {FILE}),
            ("todo.json made read-only", False, file_read_only, None, "the file is read-only",
             {FILE}),
        ]
        for name, on_tmpfs, before_start, after_start, reason, entries in cases:
            with self.subTest(name):
                directory = self.mount_tmpfs("64k") if on_tmpfs else self.directory()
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
                self.assertEqual(state(directory / FILE), before)
                self.assertEqual(set(os.listdir(directory)), entries, "a temporary file was left")
                self.assert_rescued(expected)
                rescued = kept_files(self.rescue_dir(), "rescue")[0]
                self.assert_refusal_line(outcome.stderr, "could not save the board: " + reason,
                                         "the file was left as it was",
                                         f"the board was written to {rescued}")

    def test_file_size_limit(self):
        # The limit holds for every file the program writes, the rescue file
        # too: both writes fail, the line says so, and no part of either file
        # is left. The signal the limit sends is ignored, not fatal. The
        # board is larger than the limit, and the captured stderr, a file
        # too, stays well within it.
        limit = 2048
        board_data = copy.deepcopy(BOARD)
        board_data["Ideas"] = [["a long idea " * 300, False]]
        original = harness.compact(board_data)
        self.assertGreater(len(original), limit)
        directory = self.directory()
        (directory / FILE).write_bytes(original)
        before = state(directory / FILE)
        board = self.start_in(directory, wrap=f"prlimit --fsize={limit}")
        self.tick_first_thing(board, "size limit")
        board.close()
        outcome = board.wait()
        self.assertEqual(outcome.returncode, 1, outcome.stderr)
        self.assert_refusal_line(outcome.stderr,
                                 "could not save the board: " + os.strerror(errno.EFBIG),
                                 f"a rescue file in {self.rescue_dir()} failed too: "
                                 + os.strerror(errno.EFBIG))
        self.assertEqual(state(directory / FILE), before)
        self.assertEqual(os.listdir(directory), [FILE], "a temporary file was left")
        self.assertEqual(kept_files(self.rescue_dir(), "rescue"), [])


class WrittenInPlace(FaultCase):
    """Where todo.json can be written but not replaced, it is written in
    place, and the copy of its old content made first is gone again."""

    def need_root(self) -> None:
        if os.geteuid() != 0:
            self.skipTest("needs root to bind-mount a file or run as another user")

    def assert_saved_in_place(self, outcome: harness.Outcome, directory: Path,
                              inode: int, expected: bytes) -> None:
        self.assertEqual(outcome.returncode, 0, outcome.stderr)
        self.assertFalse([line for line in outcome.stderr.splitlines() if line.startswith(FILE)],
                         outcome.stderr)
        self.assertEqual((directory / FILE).read_bytes(), expected)
        self.assertEqual(os.stat(directory / FILE).st_ino, inode)
        self.assertEqual(os.listdir(directory), [FILE], "a temporary file was left")
        self.assertEqual(kept_files(self.rescue_dir(), "previous"), [])

    def test_bind_mounted_file(self):
        self.need_root()
        original = harness.compact(BOARD)
        expected = harness.canonical_layout(with_first_thing_done(BOARD))
        source = self.directory() / "board.json"
        source.write_bytes(original)
        directory = self.directory()
        (directory / FILE).write_bytes(b"")
        done = subprocess.run(["mount", "--bind", str(source), str(directory / FILE)],
                              capture_output=True, text=True)
        if done.returncode != 0:
            self.skipTest(f"cannot bind-mount a file here: {done.stderr.strip()}")
        self.addCleanup(subprocess.run, ["umount", "-l", str(directory / FILE)], check=False)
        inode = os.stat(directory / FILE).st_ino
        board = self.start_in(directory)
        self.tick_first_thing(board, "bind mount")
        board.close()
        self.assert_saved_in_place(board.wait(), directory, inode, expected)
        self.assertEqual(source.read_bytes(), expected)

    def test_directory_not_writable(self):
        self.need_root()
        original = harness.compact(BOARD)
        expected = harness.canonical_layout(with_first_thing_done(BOARD))
        # The program runs as an unprivileged user who may write todo.json
        # but not the directory it is in.
        directory = self.directory()
        directory.chmod(0o755)
        (directory / FILE).write_bytes(original)
        os.chown(directory / FILE, NOBODY, NOBODY)
        data_home = self.directory()
        data_home.chmod(0o755)
        os.chown(data_home, NOBODY, NOBODY)
        inode = os.stat(directory / FILE).st_ino
        board = self.start_in(directory, data_home=data_home,
                              wrap=f"setpriv --reuid={NOBODY} --regid={NOBODY} --clear-groups")
        self.tick_first_thing(board, "directory not writable")
        board.close()
        self.assert_saved_in_place(board.wait(), directory, inode, expected)


class OtherVersion(FaultCase):
    """Another program's version of todo.json is kept beside it before the
    board is saved over it, and one line says where."""

    def assert_kept_beside(self, outcome: harness.Outcome, directory: Path,
                           other: bytes) -> None:
        kept = kept_files(directory, "conflict")
        self.assertEqual(len(kept), 1, f"conflict files: {kept}")
        self.assertEqual(kept[0].read_bytes(), other)
        self.assert_refusal_line(outcome.stderr, f"its version was kept as {kept[0]}")
        self.assertEqual(sorted(os.listdir(directory)), sorted([FILE, kept[0].name]))

    def test_edited_in_an_editor_while_the_board_runs(self):
        directory = self.directory()
        (directory / FILE).write_bytes(harness.compact(BOARD))
        board = self.start_in(directory)
        self.tick_first_thing(board, "editor")
        # The editor writes a file of its own and renames it over todo.json.
        edited = harness.canonical_layout({"Work": [["Edited in an editor", False]]})
        (directory / "todo.json.swp").write_bytes(edited)
        os.chmod(directory / "todo.json.swp", 0o640)
        os.rename(directory / "todo.json.swp", directory / FILE)
        board.close()
        outcome = board.wait()
        self.assertEqual(outcome.returncode, 0, outcome.stderr)
        self.assertEqual((directory / FILE).read_bytes(),
                         harness.canonical_layout(with_first_thing_done(BOARD)))
        self.assert_kept_beside(outcome, directory, edited)
        kept = kept_files(directory, "conflict")[0]
        self.assertEqual(kept.stat().st_mode & 0o7777, 0o640)

    def test_two_boards_in_one_directory(self):
        # Each board has a display of its own, so that each window is found
        # by its caption alone.
        second_display = harness.Display()
        self.addCleanup(second_display.stop)
        directory = self.directory()
        (directory / FILE).write_bytes(harness.compact(BOARD))
        first = self.start_in(directory)
        second = self.start_in(directory, display=second_display)
        self.tick_first_thing(first, "first board", column=0)
        self.tick_first_thing(second, "second board", column=1)
        first_saved = harness.canonical_layout(with_first_thing_done(BOARD, column=0))
        second_saved = harness.canonical_layout(with_first_thing_done(BOARD, column=1))

        first.close()
        outcome = first.wait()
        self.assertEqual(outcome.returncode, 0, outcome.stderr)
        self.assertEqual(outcome.stderr, "")
        self.assertEqual((directory / FILE).read_bytes(), first_saved)

        second.close()
        outcome = second.wait()
        self.assertEqual(outcome.returncode, 0, outcome.stderr)
        self.assertEqual((directory / FILE).read_bytes(), second_saved)
        self.assert_kept_beside(outcome, directory, first_saved)


class PlantedAfterLoad(FaultCase):
    """What another user puts in todo.json's place while the board runs is
    kept as it is, never followed: the board goes into a regular file of
    the mode it was loaded with. And what the board would otherwise drop
    unseen, a group's earlier list under a name given twice, is kept too."""

    def test_a_link_to_the_owners_notes_and_a_file_not_yet_there(self):
        original = harness.compact(BOARD)
        expected = harness.canonical_layout(with_first_thing_done(BOARD))
        for name in ["notes", "missing"]:
            with self.subTest(name):
                directory = self.directory()
                elsewhere = self.directory()
                notes = elsewhere / "notes.txt"
                notes.write_bytes(b"the owner's notes")
                target = notes if name == "notes" else elsewhere / "stolen.json"
                (directory / FILE).write_bytes(original)
                (directory / FILE).chmod(0o600)
                board = self.start_in(directory)
                self.tick_first_thing(board, f"planted {name}")
                (directory / FILE).unlink()
                (directory / FILE).symlink_to(target)
                board.close()
                outcome = board.wait()
                self.assertEqual(outcome.returncode, 0, outcome.stderr)
                kept = kept_files(directory, "conflict")
                self.assertEqual(len(kept), 1, outcome.stderr)
                self.assertEqual(links_in(directory), {kept[0].name: str(target)})
                self.assertEqual((directory / FILE).read_bytes(), expected)
                self.assertEqual(os.lstat(directory / FILE).st_mode & 0o7777, 0o600)
                self.assertEqual(sorted(os.listdir(elsewhere)), ["notes.txt"])
                self.assertEqual(notes.read_bytes(), b"the owner's notes")
                self.assert_refusal_line(outcome.stderr, f"the link was kept as {kept[0]}")

    def test_a_group_named_twice_keeps_the_file_as_read(self):
        as_read = (b'{"Work": [["Report", false], ["Call Bob", true]], "Home": [], '
                   b'"Work": [["b", true]]}')
        directory = self.directory()
        (directory / FILE).write_bytes(as_read)
        board = self.start_in(directory)
        self.assertFalse(board.wait_for_first_frame(timeout=10).is_black())
        board.close()
        outcome = board.wait()
        self.assertEqual(outcome.returncode, 0, outcome.stderr)
        self.assertEqual((directory / FILE).read_bytes(),
                         harness.canonical_layout({"Work": [["b", True]], "Home": []}))
        kept = kept_files(directory, "as-read")
        self.assertEqual(len(kept), 1, outcome.stderr)
        self.assertEqual(kept[0].read_bytes(), as_read)
        self.assertEqual(sorted(os.listdir(directory)), sorted([FILE, kept[0].name]))
        self.assert_refusal_line(outcome.stderr, 'the group names "Work" stood more than once',
                                 f"kept as {kept[0]}")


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
            # Neither may keep the board waiting or fill the memory.
            ("FIFO in its place", "fifo", "it is not a regular file but a FIFO"),
            ("link to /dev/zero", "zero", "it is not a regular file but a character device"),
        ]
        for name, content, detail in cases:
            with self.subTest(name):
                directory = self.directory()
                if content is None:
                    # The message names the directory the file was looked for in.
                    detail += os.path.realpath(directory)
                elif content == "dir":
                    (directory / FILE).mkdir()
                elif content == "fifo":
                    os.mkfifo(directory / FILE)
                elif content == "zero":
                    (directory / FILE).symlink_to("/dev/zero")
                else:
                    (directory / FILE).write_bytes(content)
                before = state(directory / FILE)
                entries = sorted(os.listdir(directory))
                board = self.start_in(directory)
                outcome = board.wait(timeout=30)
                self.assertLess(time.monotonic() - board.started, 10, "refused only slowly")
                self.assertEqual(outcome.returncode, 1, outcome.stderr)
                self.assert_refusal_line(outcome.stderr, detail)
                self.assertEqual(len([line for line in outcome.stderr.splitlines()
                                      if line.startswith(FILE)]), 1, outcome.stderr)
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


def vm_size(pid: int) -> int:
    """The bytes of address space the process has mapped now."""
    for line in Path(f"/proc/{pid}/status").read_text().splitlines():
        if line.startswith("VmSize:"):
            return int(line.split()[1]) * 1024
    raise RuntimeError(f"no VmSize for {pid}")


def vm_peak(pid: int) -> int:
    """The most address space the process has had mapped so far."""
    for line in Path(f"/proc/{pid}/status").read_text().splitlines():
        if line.startswith("VmPeak:"):
            return int(line.split()[1]) * 1024
    raise RuntimeError(f"no VmPeak for {pid}")


class MemoryRunsOut(FaultCase):
    """The address space runs out while long texts are typed, one after the
    other, each drawn a frame at a time while it grows (every frame's text a
    new image for the cache): images that find no memory are drawn as
    nothing, and whether the board goes on or ends, every thing it took is
    in todo.json afterwards, or in the rescue file its line names, and no
    other file is written."""

    # What the board may map beyond what it has once its first frame is
    # shown: a quarter of what the text cache takes when nothing stops it
    # (37 MiB measured for these texts), and no more than a thread's stack,
    # so that the journal's thread finds no room either.
    HEADROOM = 8 << 20
    TEXTS = 24

    def text(self, i: int) -> str:
        return f"{i:02d} " + " ".join(f"word{i}x{k}" for k in range(8))

    def test_typing_long_texts_until_memory_runs_out(self):
        directory = self.directory()
        original = harness.compact({"Notes": []})
        (directory / FILE).write_bytes(original)
        self.data_home = self.directory()
        state_home = self.directory()
        launcher = harness.write_launcher(self.directory() / "launch", cd=directory)
        board = harness.start_board(self, self.display, None, binary=launcher,
                                    env={"XDG_DATA_HOME": str(self.data_home),
                                         "XDG_STATE_HOME": str(state_home)})
        board.wait_for_first_frame()
        pid = board.process.pid
        start = vm_size(pid)
        limit = start + self.HEADROOM
        subprocess.run(["prlimit", f"--pid={pid}", f"--as={limit}"], check=True)

        # Each thing: the add button of the only column, the text, Return,
        # and a look that the board took the Return (its picture changed
        # from the typing screen at rest) before the next is begun.
        taken = 0
        attempted = 0
        for i in range(self.TEXTS):
            if board.process.poll() is not None:
                break
            try:
                before = board.screenshot()
                board.click(800 - 25, 25)
                board.wait_for_change(before, timeout=20)
                board.type(self.text(i), delay_ms=4)
                attempted += 1
                typing = board.wait_for_steady_picture(quiet=0.3, timeout=20)
                board.key("Return")
                after = board.wait_for_change(typing, timeout=20)
                if after.rgb != typing.rgb:
                    taken += 1
            except (subprocess.SubprocessError, RuntimeError):
                break  # the board ended: its window went
        peak = vm_peak(pid) if board.process.poll() is None else None
        if board.process.poll() is None:
            board.close()
        outcome = board.wait(timeout=60)

        # Where the board went: todo.json, or the rescue file the line names.
        rescued = kept_files(self.rescue_dir(), "rescue")
        if outcome.returncode == 0:
            saved = (directory / FILE).read_bytes()
            self.assertEqual(rescued, [])
        else:
            # Memory ran out in a frame, or the display connection broke
            # under it (Xlib ends the program from its handler).
            self.assertRegex(outcome.stderr,
                             r"(?m)^todo-board: (memory ran out|the display connection was lost)"
                             r"; the board (was saved to todo.json|could not be saved there)$")
            if "the board was saved to todo.json" in outcome.stderr:
                saved = (directory / FILE).read_bytes()
                self.assertEqual(rescued, [])
            else:
                self.assertEqual(len(rescued), 1, outcome.stderr)
                self.assertIn(str(rescued[0]), outcome.stderr)
                self.assertEqual((directory / FILE).read_bytes(), original)
                saved = rescued[0].read_bytes()
        things = json.loads(saved)["Notes"]
        texts = [self.text(i) for i in range(attempted)]
        # Every thing whose Return was seen taken is there, in order, and
        # nothing else: at most the one whose Return came as the board ended.
        self.assertGreaterEqual(len(things), taken, outcome.stderr)
        self.assertLessEqual(len(things), attempted, outcome.stderr)
        self.assertEqual(things, [[t, False] for t in texts[:len(things)]], outcome.stderr)
        self.assertEqual(sorted(os.listdir(directory)), [FILE], "a temporary file was left")
        self.assertEqual(sorted(p.name for p in self.rescue_dir().iterdir())
                         if self.rescue_dir().is_dir() else [],
                         [p.name for p in rescued])
        # The journal goes once the board is whole in a file.
        self.assertEqual(list(state_home.rglob("*.journal")), [])
        # The limit was reached: the board pressed against it while typing.
        if peak is not None:
            self.assertGreater(peak, limit - (2 << 20),
                               f"the board never came near its limit ({peak} of {limit} bytes)")


if __name__ == "__main__":
    unittest.main(verbosity=2)
