"""The board at rest: it sleeps until something happens, and wakes at once.

Between events the board runs no frame and so wakes no more: a quit request
(the close button, an ending signal) or a lost display must still end it,
saved, at once; a click must show in the frame that takes it; and a flood
of key presses while typing must be taken whole and in order, at no more
than 60 frames a second. Each display-loss test runs on an Xvfb of its own,
since it ends that server.
"""

import json
import os
import signal
import sys
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

import harness  # noqa: E402
from harness import setUpModule, tearDownModule  # noqa: E402,F401 (unittest runs them)

REPO = Path(__file__).resolve().parents[2]

# A quit request ends a resting board within this; a lost display within
# LOST_WITHIN. Both far above what the board takes (a few hundredths of a
# second), far below the frames a polling loop would need to be caught out.
QUIT_WITHIN = 0.1
LOST_WITHIN = 0.5


def present_probe() -> Path:
    """bench's present probe, which logs every frame a program presents."""
    build = Path(os.environ["TODO_BUILD_DIR"]) if os.environ.get("TODO_BUILD_DIR") else REPO / "build"
    return build / "bench" / "libpresent_probe.so"


def ended_within(board: harness.Board, sent: float, timeout: float = 15.0) -> float:
    """Seconds from `sent` until the program has ended."""
    deadline = time.monotonic() + timeout
    while board.process.poll() is None:
        if time.monotonic() > deadline:
            break
        time.sleep(0.001)
    return time.monotonic() - sent


BOARD = {"Group": [["a", False], ["b", False]]}
FLIPPED = {"Group": [["a", False], ["b", True]]}


def done_text_shows(row: int):
    """Whether a picture shows the thing in `row` done: green text there."""
    return lambda image: image.count(harness.GREEN, 110, 50 + 50 * row, 400, 100 + 50 * row) > 0


def resting_board(case: unittest.TestCase, display: harness.Display,
                  env: dict | None = None) -> harness.Board:
    """A board with its second thing ticked done, after a second at rest."""
    board = harness.start_board(case, display, harness.compact(BOARD), env=env)
    board.wait_for_first_frame()
    board.click(100, 125)  # the second thing's checkbox
    case.assertTrue(done_text_shows(1)(board.wait_for_picture(done_text_shows(1))))
    time.sleep(1.0)
    return board


class AtRest(harness.DisplayCase):
    def resting_board(self):
        return resting_board(self, self.display)

    def test_the_board_at_rest_wakes_no_more(self):
        board = self.resting_board()
        before = harness.context_switches(board.process.pid)
        time.sleep(3.0)
        woke = harness.context_switches(board.process.pid) - before
        self.assertLessEqual(woke, 3, "wake-ups in 3 s at rest")
        # Pointer motion alone runs no frame: a handful of wake-ups to take
        # the motion events, not a frame each.
        board.move(300, 300)
        board.move(350, 320)
        board.settle(0.5)
        board.close()
        self.assertEqual(board.wait().file, harness.canonical_layout(FLIPPED))

    def test_pointer_motion_alone_presents_no_frame(self):
        probe = present_probe()
        if not probe.exists():
            self.skipTest(f"no present probe at {probe} (build with TODO_BUILD_BENCH)")
        log = harness.shot_directory() / f"{self.shot_name('presents')}.log"
        board = resting_board(self, self.display,
                              env={"LD_PRELOAD": str(probe), "PRESENT_PROBE_LOG": str(log)})
        started = time.monotonic()
        for x, y in ((300, 300), (350, 320), (420, 340), (500, 360)):
            board.move(x, y)
        board.settle(0.5)
        ended = time.monotonic()
        board.close()
        self.assertEqual(board.wait().file, harness.canonical_layout(FLIPPED))
        presents = [float(line) for line in log.read_text().split()]
        self.assertGreater(len(presents), 0, "the probe saw no frame at all")
        self.assertEqual([t for t in presents if started <= t <= ended], [],
                         "frames presented while only the pointer moved")

    def test_a_quit_request_at_rest_ends_the_board_saved_at_once(self):
        for how in ("close", signal.SIGTERM, signal.SIGHUP, signal.SIGINT, signal.SIGUSR1):
            with self.subTest(how=str(how)):
                board = self.resting_board()
                sent = time.monotonic()
                if how == "close":
                    board.close()
                else:
                    board.signal(how)
                took = ended_within(board, sent)
                outcome = board.wait()
                self.assertEqual(outcome.returncode, 0, outcome.stderr)
                self.assertEqual(outcome.file, harness.canonical_layout(FLIPPED))
                self.assertLess(took, QUIT_WITHIN)

    def test_a_click_at_rest_shows_in_the_frame_that_takes_it(self):
        # One frame takes the click and shows it: the checkbox's thing turns
        # green in the very frame, so no later frame is needed to show it
        # (at rest no later frame would come).
        board = self.resting_board()
        board.click(100, 75)
        image = board.wait_for_picture(done_text_shows(0), timeout=2.0,
                                       name=self.shot_name("clicked"))
        self.assertTrue(done_text_shows(0)(image))
        board.close()
        board.wait()


class LostAtRest(unittest.TestCase):
    def assert_ended_saved(self, board, sent, expected):
        took = ended_within(board, sent)
        outcome = board.wait()
        self.assertEqual(outcome.returncode, 1, outcome.stderr)
        self.assertIn("the display connection was lost", outcome.stderr)
        self.assertEqual(outcome.file, harness.canonical_layout(expected))
        self.assertLess(took, LOST_WITHIN)

    def test_x_server_gone_at_rest(self):
        display = harness.Display()
        self.addCleanup(display.stop)
        board = resting_board(self, display)
        sent = time.monotonic()
        display.process.kill()
        self.assert_ended_saved(board, sent, FLIPPED)

    def test_wayland_compositor_gone_at_rest(self):
        display = harness.Display(size="1280x1024x24")
        self.addCleanup(display.stop)
        try:
            weston = harness.Weston(display)
        except harness.WestonUnavailable as e:
            self.skipTest(f"weston does not run here: {e}")
        self.addCleanup(weston.stop)
        board = harness.Board(display, harness.compact(BOARD), env=weston.board_env())
        self.addCleanup(board.cleanup)
        # Only once the board's own picture shows is it at rest in its loop:
        # its add button, 30 x 30 pure white pixels (weston may frame the
        # window with a title bar or not, so where it lies is left open).
        deadline = time.monotonic() + 20
        while weston.screenshot().rgb.count(bytes(harness.WHITE)) < 30 * 30:
            self.assertIsNone(board.process.poll(), "the board ended early")
            self.assertLess(time.monotonic(), deadline, "weston never showed the board")
            time.sleep(0.05)
        time.sleep(1.0)
        sent = time.monotonic()
        weston.crash()
        self.assert_ended_saved(board, sent, BOARD)


class KeyFlood(harness.DisplayCase):
    def test_200_keys_a_second_while_typing_are_taken_whole_in_order(self):
        probe = present_probe()
        if not probe.exists():
            self.skipTest(f"no present probe at {probe} (build with TODO_BUILD_BENCH)")
        text, took, outcome, presents = harness.key_flood(self.display, probe, 400)
        self.assertEqual(json.loads(outcome.file), {"G": [[text, False]]})
        # The keys came at least at 100 a second, or the flood proves little.
        self.assertLess(took, 4.0)
        self.assertLessEqual(harness.busiest_second(presents), 61,
                             "frames presented in one second")
        # Typing took frames: not one frame a key, not one for the lot.
        self.assertGreater(len(presents), 10)


if __name__ == "__main__":
    unittest.main()
