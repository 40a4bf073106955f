"""Texts in other scripts on screen, and the board on Wayland.

The first class runs the built program (TODO_BOARD_BIN) under a private Xvfb
display and compares the pixels of things in scripts the board's font lacks
with those of characters no font has; the second checks that wide texts and
colour emoji stay inside their rows and columns. The third runs it on SDL's
Wayland driver, as a client of weston nested in Xvfb, once without
decorations and once with those of the libdecor plug-in installed here (a
title bar and a border): it finds the board's own 800 x 600 area in weston's
output by the board's pixels, clicks and types into it through weston's
seat, ends it with SIGTERM and checks the file it saved. Screenshots go to
TODO_SHOT_DIR (or a temporary directory named at the end).
"""

import copy
import signal
import sys
import tempfile
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

import harness  # noqa: E402
from harness import setUpModule, tearDownModule  # noqa: E402,F401 (unittest runs them)

from harness import BLACK, CHECKBOX, FRAME, GREEN, LABEL, RED, WHITE  # noqa: E402,F401

# Four groups: columns 200 wide; rows 50 high below a 50-pixel header; a
# thing's text left of its checkbox, which starts 93 pixels into the column.
CW = 200
CHECKBOX_X = 93


def row_y(j):
    return 50 + 50 * j


def text_area(image, column, j):
    """The pixels left of row j's checkbox, row by row."""
    x0 = column * CW
    return [image.pixel(x, y) for y in range(row_y(j), row_y(j) + 50)
            for x in range(x0, x0 + CHECKBOX_X)]


class ScriptsDrawn(harness.DisplayCase):
    JAPANESE = "\u65e5\u672c\u8a9e"    # 日本語
    UNASSIGNED = "\u0378\u0378\u0378"  # no font has a glyph for U+0378
    BOARD = {
        "Work": [[JAPANESE, False], [UNASSIGNED, False], ["a\u00e9\u65e5\u672c\U0001f642x", True]],
        "Home": [],
        "Shop": [],
        "Ideas": [],
    }

    def test_cjk_text_is_drawn_with_glyphs_unlike_an_unassigned_characters(self):
        board = harness.start_board(self, self.display, harness.compact(self.BOARD))
        board.find_window()
        shot = board.wait_for_picture(
            lambda s: s.count(GREEN, 100, row_y(2), CW, row_y(2) + 50) > 20, timeout=10,
            name=self.shot_name("board"))
        japanese = text_area(shot, 0, 0)
        unassigned = text_area(shot, 0, 1)
        # Both rows are drawn, in the colour of a thing not done...
        self.assertGreater(japanese.count(RED), 30, "日本語 not drawn")
        self.assertGreater(unassigned.count(RED), 30, "U+0378 not drawn")
        # ...and differently: one font drew both alike before, as boxes.
        self.assertTrue(japanese != unassigned, "日本語 drawn pixel for pixel as U+0378")
        board.close()
        outcome = board.wait()
        self.assertEqual(outcome.returncode, 0, outcome.stderr)
        self.assertEqual(outcome.file, harness.canonical_layout(self.BOARD))


class TextsInTheirColumns(harness.DisplayCase):
    # Six columns 133 pixels wide. A Chinese text of 8 characters, shown
    # whole, is about 240 pixels wide; an Arabic one, shortened; a colour
    # emoji, whose font draws 128 pixels high unless scaled to the row.
    COLUMN = 800 // 6
    BOARD = {
        "Work": [["\u65e5\u672c\u8a9e\u65e5\u672c\u8a9e\u65e5\u672c", False],
                 ["\u0645\u0631\u062d\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645",
                  False],
                 ["\U0001f642 tea", False]],
        "B": [], "C": [], "D": [], "E": [], "F": [],
    }

    def test_each_text_stays_in_its_row_and_column(self):
        board = harness.start_board(self, self.display, harness.compact(self.BOARD))
        board.find_window()
        shot = board.wait_for_picture(
            lambda s: s.count(RED, 0, row_y(2), self.COLUMN, row_y(3)) > 10, timeout=10,
            name=self.shot_name("board"))

        def reddish(p):
            return p[0] > 100 and p[0] - p[1] > 60 and p[0] - p[2] > 60

        for j in range(3):
            drawn = sum(1 for _, _, p in shot.pixels_in(0, row_y(j), self.COLUMN, row_y(j + 1))
                        if reddish(p))
            self.assertGreater(drawn, 30, f"row {j} not drawn")
        spilled = [(x, y) for x, y, p in shot.pixels_in(self.COLUMN, 0, 800, 600) if reddish(p)]
        self.assertEqual(spilled[:5], [], "a thing's text drawn over the next columns")
        # Below the last row only the column's outline and divider.
        below = {p for _, _, p in shot.pixels_in(0, row_y(3), self.COLUMN, 600)}
        self.assertLessEqual(below, {BLACK, FRAME}, "the emoji runs below its row")
        board.close()
        outcome = board.wait()
        self.assertEqual(outcome.returncode, 0, outcome.stderr)


def libdecor_plugins() -> list[Path]:
    """The libdecor plug-ins installed here: with one, SDL's Wayland window
    gets a title bar and a border drawn on the client's side."""
    return sorted(Path("/usr/lib").glob("*/libdecor/plugins-1/*.so"))


class NativeWayland(unittest.TestCase):
    BOARD = {
        "Work": [["Report", False], ["Call Bob", True]],
        "Home": [["Dishes", False]],
        "Shop": [],
        "Ideas": [],
    }
    # A loaded machine may take seconds for a frame; nothing here waits a
    # fixed time, each step polls for the picture it needs.
    TIMEOUT = 30.0

    @classmethod
    def setUpClass(cls):
        cls.display = harness.Display(size="1280x1024x24")
        try:
            cls.weston = harness.Weston(cls.display)
        except harness.WestonUnavailable as e:
            cls.display.stop()
            raise unittest.SkipTest(f"weston does not start here: {e}")
        except Exception:
            cls.display.stop()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.weston.stop()
        cls.display.stop()

    def shot(self, what):
        return harness.shot_directory() / f"{self.id().rsplit('.', 1)[-1]}-{what}.png"

    def wait_for_board(self, board, what, predicate=lambda image, at: True, at=None):
        """Screenshots of weston's output until the board's 800 x 600 client
        area shows and `predicate(image, top_left)` holds; the picture and
        the area's top-left corner in the output. The area is found by the
        board's own drawing, or is `at` when given (weston does not move a
        window, and the making frame draws nothing to find it by)."""
        deadline = time.monotonic() + self.TIMEOUT
        while True:
            image = self.weston.screenshot()
            found = at or harness.find_board(image, len(self.BOARD))
            if found and predicate(image, found):
                image.save_png(self.shot(what))
                return image, found
            if board.process.poll() is not None:
                outcome = board.wait()
                self.fail(f"todo-board ended ({outcome.returncode}): {outcome.stderr}")
            if time.monotonic() > deadline:
                image.save_png(self.shot(what))
                self.fail(f"weston's output never showed {what}; board at {found}, drawn area "
                          f"{harness.drawn_area(image, harness.WESTON_BACKGROUND)}; "
                          f"log: {self.weston.log()[-1500:]}")
            time.sleep(0.05)

    def test_window_is_drawn_takes_input_and_saves(self):
        # With no decorations (libdecor finding no plug-in, as on a machine
        # without one) and with those of the plug-ins installed here.
        empty = tempfile.TemporaryDirectory(prefix="todo-no-libdecor-")
        self.addCleanup(empty.cleanup)
        for decorated in (False, True):
            with self.subTest(decorated=decorated):
                if decorated and not libdecor_plugins():
                    self.skipTest("no libdecor plug-in installed (libdecor-0-plugin-1-cairo)")
                self.draw_click_type_and_save(
                    decorated, {} if decorated else {"LIBDECOR_PLUGIN_DIR": empty.name})

    def draw_click_type_and_save(self, decorated, env):
        # No cursor over the first frame: the pointer has not been there yet.
        self.weston.park_pointer()
        board = harness.start_board(self, self.display, harness.compact(self.BOARD),
                                    env={**self.weston.board_env(), **env})
        what = "decorated" if decorated else "bare"

        # The window as drawn: the board's area alone, or decorations
        # around it; the board's area is 800 x 600 either way. (weston shows
        # libdecor's decorations of a window's first frame only once
        # something repaints them, such as the pointer entering the window:
        # they are looked for once the thing is ticked.)
        def window(image):
            return harness.drawn_area(image, harness.WESTON_BACKGROUND)

        image, (ox, oy) = self.wait_for_board(board, f"{what}-first-frame")
        if not decorated:
            self.assertEqual(window(image), (ox, oy, 800, 600))
        # The board's own colours, where the board puts them: four white
        # add buttons, the grey frame, the first thing red, the second green.
        for column in range(4):
            self.assertEqual(image.pixel(ox + column * CW + CW - 25, oy + 25), WHITE)
        self.assertEqual(image.pixel(ox + 1, oy + 300), FRAME)
        self.assertGreaterEqual(image.count(WHITE, ox, oy, ox + 800, oy + 600), 4 * 30 * 30)
        self.assertGreater(image.count(RED, ox, oy + row_y(0), ox + 90, oy + row_y(1)), 20)
        self.assertGreater(image.count(GREEN, ox + 100, oy + row_y(1), ox + CW, oy + row_y(2)),
                           20)

        # Tick the first thing done, through weston's pointer.
        self.weston.click(ox + CHECKBOX_X + 7, oy + row_y(0) + 25)
        image, _ = self.wait_for_board(
            board, f"{what}-ticked",
            lambda s, at: (s.count(GREEN, at[0] + 100, at[1] + row_y(0), at[0] + CW,
                                   at[1] + row_y(1)) > 20
                           and (not decorated or window(s)[3] > 600)), at=(ox, oy))
        # The board where it was, inside its decorations (a title bar above).
        self.assertEqual(harness.find_board(image, len(self.BOARD)), (ox, oy))
        if decorated:
            self.assertLess(window(image)[1], oy)

        # Add a thing to Home, typed through weston's keyboard: the making
        # frame first (no add buttons), then the typed text at its top left,
        # then the new thing in Home's second row.
        home = CW
        self.weston.click(ox + home + CW - 25, oy + 25)
        self.wait_for_board(board, f"{what}-making",
                            lambda s, at: s.count(WHITE, *at, at[0] + 800,
                                                  at[1] + 600) < 4 * 30 * 30, at=(ox, oy))
        self.weston.type("Wayland")
        self.wait_for_board(board, f"{what}-typed",
                            lambda s, at: s.count(WHITE, *at, at[0] + 200, at[1] + 50) > 100,
                            at=(ox, oy))
        self.weston.key("Return")
        self.wait_for_board(
            board, f"{what}-added",
            lambda s, at: s.count(RED, at[0] + home, at[1] + row_y(1), at[0] + home + 90,
                                  at[1] + row_y(2)) > 20, at=(ox, oy))

        board.signal(signal.SIGTERM)
        outcome = board.wait()
        self.assertEqual(outcome.returncode, 0, outcome.stderr)
        expected = copy.deepcopy(self.BOARD)
        expected["Work"][0][1] = True
        expected["Home"].append(["Wayland", False])
        self.assertEqual(outcome.file, harness.canonical_layout(expected))


if __name__ == "__main__":
    unittest.main(verbosity=2)
