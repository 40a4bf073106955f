"""The real todo-board program in a real window, driven like a user would.

Each test runs the built program (TODO_BOARD_BIN) in a temporary directory
with its own todo.json, under a private Xvfb display, finds its window by its
caption, clicks and types with xdotool, reads the screen with ImageMagick's
import and finally checks the exit code and the file written back.
Screenshots go to TODO_SHOT_DIR (or a temporary directory named at the end).
"""

import copy
import os
import signal
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

import harness  # noqa: E402
from harness import setUpModule, tearDownModule  # noqa: E402,F401 (unittest runs them)

from harness import BLACK, CHECKBOX, FRAME, GREEN, LABEL, RED, WHITE  # noqa: E402,F401

# Four groups: columns 200 wide at X = 0, 200, 400, 600.
FOUR_GROUPS = {
    "Work": [["Report", False], ["Call Bob", True], ["Email Ann", False]],
    "Home": [["Dishes", False], ["Laundry", True], ["Plants", False]],
    "Shop": [["Milk", False]],
    "Ideas": [],
}
CW = 200


def column_x(index):
    return index * CW


def row_y(j):
    return 50 + 50 * j


def row_drawn_as(shot, x, j, done) -> bool:
    """Whether row j of the column at x shows its thing as done (green text
    right of the checkbox, no red left of it) or as not done (the reverse)."""
    y = row_y(j)
    red = shot.count(RED, x + 10, y, x + 90, y + 50)
    green = shot.count(GREEN, x + 110, y, x + CW, y + 50)
    return green > 20 and red == 0 if done else red > 20 and green == 0


class RealWindowCase(harness.DisplayCase):
    def start(self, content) -> harness.Board:
        return harness.start_board(self, self.display, content)


class StartAndEnd(RealWindowCase):
    BOARD = {
        "Work": [["Caf\u00e9 \u2615 report", False], ["x", True, {"k": [1, None]}, "note"]],
        "": [],
        "Home \"quoted\"": [["tab\there", True]],
    }

    def test_window_and_every_way_to_end(self):
        original = harness.compact(self.BOARD)
        written_back = harness.canonical_layout(self.BOARD)
        ways = [
            ("close-button", lambda b: b.close(), 0, written_back),
            ("sigterm", lambda b: b.signal(signal.SIGTERM), 0, written_back),
            # Not a quit request: the board is not saved.
            ("sigkill", lambda b: b.signal(signal.SIGKILL), -signal.SIGKILL, original),
        ]
        for name, end, code, file in ways:
            with self.subTest(name):
                board = self.start(original)
                board.find_window()
                self.assertEqual(board.caption(), "To Do")
                self.assertEqual(board.client_size(), (800, 600))
                first = board.wait_for_first_frame(name=self.shot_name(name))
                self.assertFalse(first.is_black(), "nothing drawn")
                end(board)
                outcome = board.wait()
                self.assertEqual(outcome.returncode, code, outcome.stderr)
                self.assertEqual(outcome.file, file)

    def test_refused_file_ends_start_up_and_keeps_the_file(self):
        cases = [
            ("not JSON", b"{"),
            ("no file", None),
            ("top level not an object", b"[]"),
            ("thing without done flag", b'{"a": [["x"]]}'),
            ("empty file", b""),
        ]
        for name, content in cases:
            with self.subTest(name):
                board = self.start(content)
                outcome = board.wait()
                self.assertNotEqual(outcome.returncode, 0)
                lines = outcome.stderr.splitlines()
                self.assertTrue(any(line.startswith("todo.json") for line in lines),
                                f"no line about todo.json in {outcome.stderr!r}")
                self.assertEqual(outcome.file, content)


class BoardScreen(RealWindowCase):
    def test_board_is_drawn_where_it_belongs(self):
        board = self.start(harness.compact(FOUR_GROUPS))
        shot = board.wait_for_first_frame(name=self.shot_name("four-groups"))
        for i, (name, things) in enumerate(FOUR_GROUPS.items()):
            x = column_x(i)
            with self.subTest(group=name):
                # The add button (X + CW - 40, 10, 30, 30) and just beside it.
                for px, py in [(x + CW - 25, 25), (x + CW - 40, 10), (x + CW - 11, 39)]:
                    self.assertEqual(shot.pixel(px, py), WHITE, (px, py))
                for px, py in [(x + CW - 41, 25), (x + CW - 10, 25), (x + CW - 25, 40)]:
                    self.assertNotEqual(shot.pixel(px, py), WHITE, (px, py))
                # Column and header outlines, 4 pixels inside their rectangles.
                for px, py in [(x, 300), (x + 3, 300), (x + CW - 1, 300), (x + CW - 4, 300),
                               (x + 50, 46), (x + 50, 49), (x + 50, 599), (x + 50, 596)]:
                    self.assertEqual(shot.pixel(px, py), FRAME, (px, py))
                for px, py in [(x + 4, 300), (x + CW - 5, 300), (x + 50, 595)]:
                    self.assertEqual(shot.pixel(px, py), BLACK, (px, py))
                self.assertGreater(shot.count(LABEL, x + 10, 10, x + CW - 40, 46), 20)
                # The divider: only a group with things has one.
                divider = x + CW // 2
                want = FRAME if things else BLACK
                for px in range(divider - 2, divider + 2):
                    self.assertEqual(shot.pixel(px, 400), want, (px, 400))
                self.assertEqual(shot.pixel(divider - 3, 400), BLACK)
                self.assertEqual(shot.pixel(divider + 2, 400), BLACK)
                for j, (_, done) in enumerate(things):
                    y = row_y(j)
                    self.assertEqual(shot.pixel(x + 93 + 7, y + 18 + 7), CHECKBOX)
                    self.assertEqual(shot.pixel(x + 50, y + 49), FRAME)  # row outline
                    left = shot.count(RED, x + 10, y, x + 90, y + 50)
                    right = shot.count(GREEN, x + 110, y, x + CW, y + 50)
                    if done:
                        self.assertGreater(right, 20, f"row {j}: no green text")
                        self.assertEqual(left, 0, f"row {j}: red text")
                    else:
                        self.assertGreater(left, 20, f"row {j}: no red text")
                        self.assertEqual(right, 0, f"row {j}: green text")
                below = row_y(len(things))
                if below + 30 < 600:
                    self.assertNotEqual(shot.pixel(x + 100, below + 25), CHECKBOX)
        board.close()
        self.assertEqual(board.wait().file, harness.canonical_layout(FOUR_GROUPS))

    def test_checkbox_and_backspace_change_the_board_and_the_file(self):
        board = self.start(harness.compact(FOUR_GROUPS))
        board.wait_for_first_frame()
        expected = copy.deepcopy(FOUR_GROUPS)

        def click_work_checkbox(j, what):
            # Flips Work's row j, in the window and in `expected`.
            board.click(column_x(0) + 100, row_y(j) + 25)
            done = expected["Work"][j][1] = not expected["Work"][j][1]
            self.wait_for(board, what, lambda s: row_drawn_as(s, column_x(0), j, done))

        # Work's first row, not done: its checkbox turns it green and right.
        click_work_checkbox(0, "work-row-0-done")

        # Backspace with the pointer over Home's second row (away from the
        # checkbox) deletes it; "Plants" moves up into that row.
        x = column_x(1)
        board.move(x + 40, row_y(1) + 10)
        board.settle(0.1)
        board.key("BackSpace")
        del expected["Home"][1]
        y1, y2 = row_y(1), row_y(2)
        shot = self.wait_for(board, "home-row-1-deleted",
                             lambda s: s.pixel(x + 100, y2 + 25) != CHECKBOX
                             and s.count(RED, x + 10, y1, x + 90, y1 + 50) > 20)
        # (Work's done texts spill a little into Home's left edge.)
        self.assertEqual(shot.count(GREEN, x + 100, 50, x + CW, 600), 0, "Laundry still shown")

        # A done thing clicked again goes back to red on the left.
        click_work_checkbox(1, "work-row-1-not-done")

        board.close()
        outcome = board.wait()
        self.assertEqual(outcome.returncode, 0, outcome.stderr)
        self.assertEqual(outcome.file, harness.canonical_layout(expected))


class MakingAThing(RealWindowCase):
    def test_typed_thing_is_added_and_an_unfinished_one_is_not(self):
        board = self.start(harness.compact(FOUR_GROUPS))
        board.wait_for_first_frame()
        home = column_x(1)

        board.click(home + CW - 25, 25)
        # The typing screen: the board, its add buttons included, is gone.
        self.wait_for(board, "making-empty", lambda s: s.pixel(home + CW - 25, 25) == BLACK)

        board.type("milk")
        typed = board.wait_for_steady_picture(name=self.shot_name("making-milk"))
        self.assertGreater(typed.count(WHITE, 10, 10, 120, 50), 20)
        # Above the prompt at the bottom, only the text from (10, 10) and
        # the caret after it.
        for x, y, p in typed.pixels_in(0, 0, 800, 500):
            if p != BLACK:
                self.assertTrue(10 <= x < 200 and 10 <= y < 50, f"{p} at {(x, y)}")

        board.key("BackSpace")
        shorter = self.wait_for(board, "making-mil", lambda s: s.rgb != typed.rgb)
        self.assertLess(shorter.count(WHITE), typed.count(WHITE))
        self.assertGreater(shorter.count(WHITE, 10, 10, 120, 50), 10)

        board.key("Return")
        y = row_y(3)  # Home had three things: the new one is its fourth row
        self.wait_for(board, "made-mil",
                      lambda s: s.count(RED, home + 10, y, home + 90, y + 50) > 20
                      and s.pixel(home + 100, y + 25) == CHECKBOX)

        # Start another and close the window before Return.
        board.click(home + CW - 25, 25)
        self.wait_for(board, "making-again", lambda s: s.pixel(home + CW - 25, 25) == BLACK)
        board.type("eggs")
        eggs = board.wait_for_steady_picture(name=self.shot_name("making-eggs"))
        self.assertGreater(eggs.count(WHITE, 10, 10, 120, 50), 20)
        board.close()
        outcome = board.wait()
        self.assertEqual(outcome.returncode, 0, outcome.stderr)
        expected = copy.deepcopy(FOUR_GROUPS)
        expected["Home"].append(["mil", False])
        self.assertEqual(outcome.file, harness.canonical_layout(expected))


if __name__ == "__main__":
    # The program may also be named on the command line: --bin PATH.
    if len(sys.argv) > 2 and sys.argv[1] == "--bin":
        os.environ["TODO_BOARD_BIN"] = sys.argv[2]
        del sys.argv[1:3]
    unittest.main(verbosity=2)
