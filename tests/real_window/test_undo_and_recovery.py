"""Undo, redo, the way out of typing and the journal, in the real window.

Ctrl+Z and Ctrl+Y on a real keyboard, the notice after a deletion, Escape
and the prompt while typing; then the journal: edits, a SIGKILL and the next
start in the same directory; the board file changed between the kill and
the next start; a second board on the same file while one runs; and a
journal directory that can't be written.

Each board runs in a directory of its own through a launcher script that
changes into it, so that a later start finds the same todo.json (and so its
journals) again. XDG_STATE_HOME and XDG_DATA_HOME point into the test's own
temporary directory.
"""

import json
import re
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

from harness import BLACK, GREEN, RED, WHITE  # noqa: E402

NOTICE = (40, 40, 40)
NOTICE_WORDS = (250, 250, 250)
PROMPT = (160, 160, 160)


# Two groups: columns 400 wide.
BOARD = {
    "Shop": [["milk", False], ["eggs", True, {"box": 6}]],
    "Home": [["dishes", False]],
}
CW = 400


def row_y(j):
    return 50 + 50 * j


def red_in(shot, x, j):
    return shot.count(RED, x + 10, row_y(j), x + 90, row_y(j) + 50)


def green_in(shot, x, j):
    return shot.count(GREEN, x + 110, row_y(j), x + CW, row_y(j) + 50)


class UndoAndRecovery(harness.DisplayCase):
    def setUp(self):
        self._tmp = tempfile.TemporaryDirectory(prefix="todo-undo-")
        self.addCleanup(self._tmp.cleanup)
        self.root = Path(self._tmp.name)
        self.work = self.root / "work"
        self.work.mkdir()
        self.state = self.root / "state"
        self.data = self.root / "data"
        self.launcher = harness.write_launcher(self.root / "run-board", cd=self.work)
        (self.work / "todo.json").write_bytes(harness.compact(BOARD))

    def start(self, env=None) -> harness.Board:
        env = {"XDG_STATE_HOME": str(self.state), "XDG_DATA_HOME": str(self.data), **(env or {})}
        board = harness.start_board(self, self.display, None, binary=self.launcher, env=env)
        # Its own window, by its process (the launcher becomes the program):
        # two boards may run at once, both captioned alike.
        deadline = time.monotonic() + 15
        while board.window is None:
            found = subprocess.run(
                ["xdotool", "search", "--all", "--onlyvisible", "--pid", str(board.process.pid),
                 "--name", f"^{harness.CAPTION}$"],
                env=self.display.env(), capture_output=True, text=True, timeout=20).stdout.split()
            if found:
                board.window = int(found[0])
            elif board.process.poll() is not None or time.monotonic() > deadline:
                self.fail(f"no window of its own: {board.wait().stderr}")
            else:
                time.sleep(0.02)
        board.wait_for_first_frame()
        return board

    def saved(self):
        return json.loads((self.work / "todo.json").read_bytes())

    def journals(self):
        return sorted((self.state / "todo-board").glob("*.journal"))

    def close(self, board):
        board.close()
        outcome = board.wait()
        self.assertEqual(outcome.returncode, 0, outcome.stderr)
        return outcome

    # Three changes: Shop's milk ticked, Home's dishes deleted, "tea" added
    # to Home.
    def make_three_changes(self, board):
        board.click(100, row_y(0) + 25)
        self.wait_for(board, "milk-done", lambda s: green_in(s, 0, 0) > 20)
        board.move(CW + 40, row_y(0) + 10)
        board.settle(0.1)
        board.key("BackSpace")
        self.wait_for(board, "dishes-deleted", lambda s: red_in(s, CW, 0) == 0)
        board.click(2 * CW - 25, 25)
        self.wait_for(board, "typing", lambda s: s.pixel(2 * CW - 25, 25) == BLACK)
        board.type("tea")
        board.key("Return")
        self.wait_for(board, "tea-added", lambda s: red_in(s, CW, 0) > 20)

    AFTER_THREE = {
        "Shop": [["milk", True], ["eggs", True, {"box": 6}]],
        "Home": [["tea", False]],
    }

    def test_ctrl_z_undoes_and_ctrl_y_redoes_and_a_deletion_is_named(self):
        board = self.start()
        board.move(40, row_y(0) + 10)
        board.settle(0.1)
        board.key("BackSpace")
        shot = self.wait_for(board, "milk-deleted",
                             lambda s: s.count(NOTICE, 0, 550, 800, 600) > 10000
                             and s.count(RED, 0, row_y(0), 90, row_y(1)) == 0)
        self.assertGreater(shot.count(NOTICE_WORDS, 10, 555, 700, 595), 50,
                           "no words in the notice")

        board.key("ctrl+z")
        shot = self.wait_for(board, "milk-back", lambda s: red_in(s, 0, 0) > 20)
        self.assertEqual(shot.count(NOTICE), 0, "the undo hides the notice")
        self.assertGreater(green_in(shot, 0, 1), 20, "eggs back below milk")

        board.click(100, row_y(0) + 25)
        self.wait_for(board, "milk-ticked", lambda s: green_in(s, 0, 0) > 20)
        board.key("ctrl+z")
        self.wait_for(board, "milk-unticked", lambda s: red_in(s, 0, 0) > 20)
        board.key("ctrl+y")
        self.wait_for(board, "milk-ticked-again", lambda s: green_in(s, 0, 0) > 20)
        board.key("ctrl+z")
        self.wait_for(board, "milk-unticked-again", lambda s: red_in(s, 0, 0) > 20)
        board.key("ctrl+shift+z")
        self.wait_for(board, "milk-ticked-a-third-time", lambda s: green_in(s, 0, 0) > 20)

        # The notice goes by itself after about four seconds.
        board.move(40, row_y(1) + 10)
        board.settle(0.1)
        board.key("BackSpace")
        self.wait_for(board, "eggs-deleted", lambda s: s.count(NOTICE, 0, 550, 800, 600) > 10000)
        started = time.monotonic()
        self.wait_for(board, "notice-gone", lambda s: s.count(NOTICE) == 0, timeout=8)
        self.assertGreater(time.monotonic() - started, 3.0)

        board.key("ctrl+z")
        self.wait_for(board, "eggs-back", lambda s: green_in(s, 0, 1) > 20)
        self.close(board)
        expected = json.loads(json.dumps(BOARD))
        expected["Shop"][0][1] = True
        self.assertEqual(self.saved(), expected, "the extra element came back with eggs")
        self.assertEqual(self.journals(), [], "a clean save removes the journal")

    def test_escape_leaves_typing_and_the_prompt_says_so(self):
        board = self.start()
        board.click(CW - 25, 25)
        self.wait_for(board, "typing", lambda s: s.pixel(CW - 25, 25) == BLACK)
        board.type("abc")
        shot = board.wait_for_steady_picture(name=self.shot_name("typed"))
        self.assertGreater(shot.count(PROMPT, 0, 500, 800, 600), 100, "no prompt")
        # The caret: a white bar after the text, at its height.
        text_end = max(x for x, y, p in shot.pixels_in(0, 10, 400, 50) if p == WHITE)
        self.assertTrue(all(shot.pixel(text_end, y) == WHITE for y in range(20, 35)),
                        "no caret after the text")

        board.key("Escape")
        self.wait_for(board, "board-again", lambda s: s.pixel(CW - 25, 25) == WHITE)
        self.close(board)
        self.assertEqual(self.saved(), BOARD, "nothing was added")

    def test_changes_before_a_kill_come_back_at_the_next_start(self):
        board = self.start()
        self.make_three_changes(board)
        self.assertEqual(len(self.journals()), 1)
        board.signal(signal.SIGKILL)
        board.wait()
        self.assertEqual(self.saved(), BOARD, "the file is written only at the close")

        again = self.start()
        self.wait_for(again, "recovered",
                      lambda s: red_in(s, CW, 0) > 20 and green_in(s, 0, 0) > 20)
        outcome = self.close(again)
        self.assertRegex(outcome.stderr, r"(?m)^todo-board: recovered 3 changes made before the "
                                         r"board ended unexpectedly at [0-2][0-9]:[0-5][0-9]$")
        self.assertEqual(self.saved(), self.AFTER_THREE)
        self.assertEqual(self.journals(), [])

    def test_a_file_changed_after_the_kill_stays_and_the_board_is_rescued(self):
        board = self.start()
        self.make_three_changes(board)
        board.signal(signal.SIGKILL)
        board.wait()
        changed = {"Changed": [["elsewhere", False]]}
        (self.work / "todo.json").write_bytes(harness.compact(changed))

        again = self.start()
        outcome = self.close(again)
        match = re.search(r"todo\.json changed since; that board was written to (\S+)$",
                          outcome.stderr, re.M)
        self.assertIsNotNone(match, outcome.stderr)
        rescue = Path(match.group(1))
        self.assertEqual(rescue.parent, self.data / "todo-board")
        self.assertEqual(json.loads(rescue.read_bytes()), self.AFTER_THREE)
        self.assertEqual(self.saved(), changed)
        self.assertEqual(self.journals(), [])

    def test_a_second_board_never_takes_a_running_boards_journal(self):
        first = self.start()
        first.click(100, row_y(0) + 25)
        self.wait_for(first, "milk-done", lambda s: green_in(s, 0, 0) > 20)
        [journal] = self.journals()

        second = self.start()
        outcome = self.close(second)
        self.assertNotIn("recovered", outcome.stderr)
        self.assertTrue(journal.exists(), "the running board's journal was taken")
        self.assertEqual(self.saved(), BOARD, "the second board had the file as it was")

        self.close(first)
        self.assertEqual(self.saved()["Shop"][0], ["milk", True])
        self.assertEqual(self.journals(), [])

    def test_an_unwritable_journal_directory_leaves_the_board_working(self):
        blocked = self.root / "not-a-directory"
        blocked.write_text("a file where the state directory would be")
        board = self.start(env={"XDG_STATE_HOME": str(blocked)})
        board.click(100, row_y(0) + 25)
        self.wait_for(board, "milk-done", lambda s: green_in(s, 0, 0) > 20)
        board.click(100, row_y(1) + 25)
        self.wait_for(board, "eggs-not-done", lambda s: red_in(s, 0, 1) > 20)
        outcome = self.close(board)
        self.assertEqual(outcome.stderr.count("not protected until the board is closed"), 1,
                         outcome.stderr)
        expected = json.loads(json.dumps(BOARD))
        expected["Shop"][0][1] = True
        expected["Shop"][1][1] = False
        self.assertEqual(self.saved(), expected)


if __name__ == "__main__":
    unittest.main()
