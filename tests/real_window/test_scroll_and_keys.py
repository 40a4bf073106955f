"""Scrolling and the keyboard in the real program, under a private Xvfb.

A column longer than the window is turned with the wheel (X buttons 4 and
5, as `xdotool click` sends them) over one of its checkboxes, which the
wheel must not tick; its cue bar moves with it; a click and a Backspace
then act on the rows as shown. Tab, the arrows, Space, Delete, Shift+Tab
and Return walk the board, tick, delete and add a thing; the file written
back at the end holds every change.
"""

import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

import harness  # noqa: E402
from harness import setUpModule, tearDownModule  # noqa: E402,F401 (unittest runs them)

from harness import BLACK, GREEN  # noqa: E402

CUE = (90, 150, 255)
RING = (255, 190, 0)

# Two columns 400 wide: "Long" does not fit (20 things, 11 rows shown).
BOARD = {
    "Long": [[f"item {j}", False] for j in range(20)],
    "Short": [["s0", False], ["s1", False]],
}
CW = 400


def row_y(shown):
    return 50 + 50 * shown


def cue_top(first):
    # The bar stands for 11 of 20 rows on a track of 550 pixels: 302 long,
    # its top from 50 down to 298 as the column goes from its top to row 9.
    return 50 + (550 - 550 * 11 // 20) * first // 9


class ScrollAndKeys(harness.DisplayCase):
    def test_wheel_then_keys_change_the_rows_as_shown_and_the_file(self):
        board = harness.start_board(self, self.display, harness.compact(BOARD))
        first = board.wait_for_first_frame(name=self.shot_name("start"))
        cue_x = CW - 12 + 3
        # The long column has its bar at the top; the short one none.
        self.assertEqual(first.pixel(cue_x, 50), CUE)
        self.assertEqual(first.pixel(cue_x, 50 + 302 + 10), BLACK)
        self.assertEqual(first.count(CUE, CW, 0, 800, 600), 0)
        self.assertEqual(first.count(RING), 0, "a ring before any key")

        # Three notches down with the pointer on row 0's checkbox.
        checkbox = (100, row_y(0) + 25)
        for _ in range(3):
            board.click(*checkbox, button=5)
        self.wait_for(board, "scrolled-3",
                      lambda s: s.pixel(cue_x, cue_top(3)) == CUE
                      and s.pixel(cue_x, cue_top(3) - 1) == BLACK)
        # The wheel ticked nothing: no green anywhere.
        self.assertEqual(board.screenshot().count(GREEN), 0)

        # Row 0 as shown is "item 3": its checkbox ticks it.
        board.click(*checkbox)
        self.wait_for(board, "item-3-done",
                      lambda s: s.count(GREEN, 110, row_y(0), CW, row_y(1)) > 20)
        # Backspace over row 1 as shown deletes "item 4".
        board.move(40, row_y(1) + 10)
        board.settle(0.1)
        board.key("BackSpace")
        board.settle(0.2)
        # One notch up, towards the top again.
        board.click(600, 300, button=4)
        board.click(600, 300, button=4)  # over the short column: it fits, nothing moves
        board.move(200, 300)
        board.click(200, 300, button=4)
        self.wait_for(board, "scrolled-2",
                      lambda s: s.pixel(cue_x, 50) != CUE and s.pixel(cue_x, 49 + 80) == CUE)

        # The keys: the first Tab shows the ring round the first add button.
        board.key("Tab")
        self.wait_for(board, "ring-on-add-button",
                      lambda s: s.pixel(CW - 40 - 5, 25) == RING)
        # Down to "item 0", which scrolls the column to its top; Space ticks it.
        board.key("Down")
        self.wait_for(board, "ring-on-item-0",
                      lambda s: s.pixel(2, row_y(0) + 25) == RING
                      and s.pixel(cue_x, 60) == CUE)
        board.key("space")
        self.wait_for(board, "item-0-done",
                      lambda s: s.count(GREEN, 110, row_y(0), CW, row_y(1)) > 20)
        # Right to "s0", Delete it; Shift+Tab to Short's add button, Return
        # to type a new thing, Return again to add it.
        board.key("Right")
        board.key("Delete")
        board.key("shift+Tab")
        self.wait_for(board, "ring-on-short-add-button",
                      lambda s: s.pixel(2 * CW - 40 - 5, 25) == RING)
        board.key("Return")
        # The typing screen: above its prompt only the caret at (10, 10), no
        # board (no add button, no outline).
        self.wait_for(board, "typing",
                      lambda s: all(p == (0, 0, 0) or (10 <= x < 20 and 10 <= y < 50)
                                    for x, y, p in s.pixels_in(0, 0, 800, 500)))
        board.type("new")
        board.wait_for_steady_picture()
        board.key("Return")
        self.wait_for(board, "back-on-the-board",
                      lambda s: s.pixel(2 * CW - 40 - 5, 25) == RING
                      and s.count(harness.RED, CW + 10, row_y(1), CW + 90, row_y(2)) > 20)

        board.close()
        outcome = board.wait()
        self.assertEqual(outcome.returncode, 0, outcome.stderr)
        expected = {
            "Long": [[f"item {j}", j in (0, 3)] for j in range(20) if j != 4],
            "Short": [["s1", False], ["new", False]],
        }
        self.assertEqual(outcome.file, harness.canonical_layout(expected))


if __name__ == "__main__":
    unittest.main(verbosity=2)
