"""Every way the board ends from outside, and the keyboard as people use it.

The board must be saved on each way out that lets it run on: every signal
whose default would end it without a crash (the terminal closed, Ctrl+C,
Ctrl+\\, kill, a CPU-time limit, timers, user signals, ...), the X server
gone (logout, a dropped link), the window destroyed by another client, the
Wayland compositor gone. A held key acts once on the board but repeats
in a text field; text that arrives without a key press (an input method's
commit, a character outside the keyboard map) is typed. The command line
answers --help and --version without a window and refuses anything else.
Each display-loss test runs on an Xvfb of its own, since it ends that server.
"""

import json
import os
import signal
import subprocess
import sys
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

import harness  # noqa: E402
from harness import setUpModule, tearDownModule  # noqa: E402,F401 (unittest runs them)

# One group: the column is the whole window; row j spans y = 50 + 50 j, and
# its checkbox is (93, 68 + 50 j, 14, 14).
def checkbox(j):
    return 100, 75 + 50 * j


def row(j):
    return 300, 75 + 50 * j


ADD_BUTTON = (775, 25)


def board_of(texts):
    return {"Group": [[t, False] for t in texts]}


# Every catchable signal whose default action ends the process and that does
# not mean the program itself crashed; the real-time ones are shown by the
# first, one between and the last.
ENDING_SIGNALS = [
    signal.SIGHUP, signal.SIGINT, signal.SIGQUIT, signal.SIGTERM, signal.SIGUSR1, signal.SIGUSR2,
    signal.SIGALRM, signal.SIGXCPU, signal.SIGVTALRM, signal.SIGPROF, signal.SIGIO, signal.SIGPWR,
    signal.SIGSTKFLT, signal.SIGRTMIN, signal.SIGRTMIN + 5, signal.SIGRTMAX,
]


def signal_name(number: int) -> str:
    try:
        return signal.Signals(number).name
    except ValueError:
        return f"SIGRTMIN+{number - signal.SIGRTMIN}"


def checkbox_flipped(image) -> bool:
    """Whether row 1's thing is drawn done (green, right of its checkbox)."""
    return image.count(harness.GREEN, 110, 100, 400, 150) > 20


class WaysOut(unittest.TestCase):
    def run_board(self, display, content, **kwargs):
        board = harness.start_board(self, display, harness.compact(content), **kwargs)
        board.wait_for_first_frame()
        return board

    def test_hangup_saves_like_a_quit(self):
        with harness.Display() as display:
            board = self.run_board(display, board_of(["a", "b"]))
            board.click(*checkbox(1))
            board.wait_for_steady_picture()
            board.signal(signal.SIGHUP)
            outcome = board.wait()
        self.assertEqual(outcome.returncode, 0, outcome.stderr)
        expected = {"Group": [["a", False], ["b", True]]}
        self.assertEqual(outcome.file, harness.canonical_layout(expected))

    def test_every_ending_signal_saves_like_a_quit(self):
        # Each signal on a board just edited: the frame ends, the board is
        # written back (in the canonical layout, where it was given
        # compact) and the program ends with status 0, as on the close
        # button.
        expected = harness.canonical_layout({"Group": [["a", False], ["b", True]]})
        with harness.Display() as display:
            for sig in ENDING_SIGNALS:
                with self.subTest(signal_name(sig)):
                    board = self.run_board(display, board_of(["a", "b"]))
                    board.click(*checkbox(1))
                    self.assertTrue(checkbox_flipped(board.wait_for_picture(checkbox_flipped)))
                    board.signal(sig)
                    outcome = board.wait()
                    self.assertEqual(outcome.returncode, 0, outcome.stderr)
                    self.assertEqual(outcome.stderr, "")
                    self.assertEqual(outcome.file, expected)

    def test_signals_ignored_at_start_and_those_the_board_ignores_pass_by(self):
        # A signal that was ignored when the board started (as a shell's
        # `trap ''` or nohup leaves it) stays ignored; SIGPIPE and SIGXFSZ
        # the board ignores itself, so that a write fails with an error
        # instead. None of them ends the board, and the close saves.
        ignored = ENDING_SIGNALS
        script = f"trap '' {' '.join(str(int(s)) for s in ignored)}; exec \"$0\""
        with harness.Display() as display:
            board = self.run_board(display, board_of(["a", "b"]), binary=Path("/bin/sh"),
                                   args=("-c", script, str(harness.board_binary())))
            board.click(*checkbox(1))
            self.assertTrue(checkbox_flipped(board.wait_for_picture(checkbox_flipped)))
            for sig in [*ignored, signal.SIGPIPE, signal.SIGXFSZ]:
                board.signal(sig)
            time.sleep(1.0)
            self.assertIsNone(board.process.poll(), "an ignored signal ended the board")
            # Still taking input: the click flips the thing back.
            board.click(*checkbox(1))
            board.wait_for_picture(lambda image: not checkbox_flipped(image))
            board.close()
            outcome = board.wait()
        self.assertEqual(outcome.returncode, 0, outcome.stderr)
        self.assertEqual(outcome.file, harness.canonical_layout(board_of(["a", "b"])))

    def test_hangup_stays_ignored_under_nohup(self):
        # nohup asks for the board to outlive its terminal: the hang-up must
        # neither end it nor stop the close that comes later from saving.
        with harness.Display() as display:
            board = self.run_board(display, board_of(["a", "b"]), binary=Path("/usr/bin/nohup"),
                                   args=(str(harness.board_binary()),))
            board.click(*checkbox(1))
            board.wait_for_steady_picture()
            board.signal(signal.SIGHUP)
            time.sleep(1.0)
            self.assertIsNone(board.process.poll(), "the hang-up ended the board under nohup")
            board.close()
            outcome = board.wait()
        self.assertEqual(outcome.returncode, 0, outcome.stderr)
        expected = {"Group": [["a", False], ["b", True]]}
        self.assertEqual(outcome.file, harness.canonical_layout(expected))

    def test_display_lost_saves_the_board_and_fails(self):
        # (how the display goes, whether a new thing is being typed then)
        cases = [
            ("X server ended", lambda display, board: display.stop(), False),
            ("X server ended while typing", lambda display, board: display.stop(), True),
            ("window destroyed by another client",
             lambda display, board: board._xdotool("windowclose", str(board._window())), False),
            ("connection closed by the X server (XKillClient)",
             lambda display, board: subprocess.run(["xkill", "-id", str(board._window())],
                                                   env=display.env(), check=True,
                                                   capture_output=True), False),
        ]
        for name, lose, typing in cases:
            with self.subTest(name):
                display = harness.Display()
                try:
                    board = self.run_board(display, board_of(["a", "b"]))
                    # Each step shows before the next goes: two clicks or a
                    # key and a click taken in one frame would act once.
                    shown = board.screenshot()
                    board.click(*checkbox(0))
                    shown = board.wait_for_change(shown)
                    board.key("BackSpace")  # the pointer is over row 0: deletes "a", now done
                    shown = board.wait_for_change(shown)
                    board.click(*checkbox(0))  # "b" moved up into row 0
                    if typing:
                        shown = board.wait_for_change(shown)
                        board.click(*ADD_BUTTON)
                        board.wait_for_change(shown)
                        board.type("abandoned")
                    board.wait_for_steady_picture()
                    lose(display, board)
                    outcome = board.wait()
                finally:
                    display.stop()
                self.assertEqual(outcome.returncode, 1, outcome.stderr)
                lines = outcome.stderr.splitlines()
                self.assertEqual(len(lines), 1, outcome.stderr)
                self.assertIn("display connection was lost", lines[0])
                self.assertIn("the board was saved to todo.json", lines[0])
                self.assertEqual(outcome.file,
                                 harness.canonical_layout({"Group": [["b", True]]}))


    def test_wayland_compositor_gone_saves_the_board_and_fails(self):
        # On SDL's Wayland driver, under a weston nested in Xvfb. The board
        # is given in a compact layout, so the layout written back shows
        # that the save ran.
        content = {"Group": [["a", False], ["b", True]]}
        with harness.Display(size="1280x1024x24") as display:
            try:
                weston = harness.Weston(display)
            except harness.WestonUnavailable as why:
                self.skipTest(f"weston did not start: {why}")
            try:
                weston.park_pointer()  # no cursor over the add button
                board = harness.start_board(self, display, harness.compact(content),
                                            env=weston.board_env())
                # Only a window showing the board's own add button is the
                # board running its frames: until weston's desktop shell has
                # painted the background, all of weston's output differs
                # from it, and the board may still be starting up.
                deadline = time.monotonic() + 30
                while not board_on_weston(weston.screenshot()):
                    self.assertIsNone(board.process.poll(), "the board ended early")
                    self.assertLess(time.monotonic(), deadline, "weston never showed the board")
                    time.sleep(0.05)
                weston.crash()
                outcome = board.wait()
            finally:
                weston.stop()
        self.assertEqual(outcome.returncode, 1, outcome.stderr)
        ours = [line for line in outcome.stderr.splitlines() if line.startswith("todo-board")]
        self.assertEqual(len(ours), 1, outcome.stderr)
        self.assertIn("display connection was lost", ours[0])
        self.assertEqual(outcome.file, harness.canonical_layout(content))


def board_on_weston(image) -> bool:
    """Whether weston's output shows a one-group board in its 800 x 600
    area, with whatever decorations around it."""
    return harness.find_board(image, 1) is not None


class Keyboard(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.display = harness.Display()

    @classmethod
    def tearDownClass(cls):
        cls.display.stop()

    def start(self, content):
        board = harness.start_board(self, self.display, harness.compact(content))
        board.wait_for_first_frame()
        return board

    def hold(self, board, key, seconds):
        board._xdotool("keydown", "--window", str(board._window()), key)
        time.sleep(seconds)
        board._xdotool("keyup", "--window", str(board._window()), key)

    def saved(self, board):
        board.close()
        outcome = board.wait()
        self.assertEqual(outcome.returncode, 0, outcome.stderr)
        return json.loads(outcome.file)

    def test_held_backspace_deletes_one_thing(self):
        texts = [f"t{i}" for i in range(20)]
        board = self.start(board_of(texts))
        board.move(*row(2))
        self.hold(board, "BackSpace", 1.0)
        board.wait_for_steady_picture()
        self.assertEqual(self.saved(board),
                         {"Group": [[t, False] for t in texts if t != "t2"]})

    def test_held_keys_repeat_while_typing(self):
        board = self.start(board_of([]))
        board.click(*ADD_BUTTON)
        board.settle()
        board.type("xyz")
        self.hold(board, "a", 1.0)
        self.hold(board, "BackSpace", 0.2)  # erases a few of the repeated a's, not all
        board.key("Return")
        board.wait_for_steady_picture()
        [[text, done]] = self.saved(board)["Group"]
        self.assertFalse(done)
        self.assertTrue(text.startswith("xyz"), text)
        # The X server repeats 25 times a second after 660 ms: a second's
        # hold types several a's, and the short hold of Backspace erases
        # at least one but leaves "xyz".
        self.assertGreater(len(text) - 3, 1, text)
        self.assertEqual(set(text[3:]), {"a"}, text)

    def test_text_outside_the_keymap_is_typed(self):
        # Characters missing from the keymap, each bound to a spare key:
        # the text arrives with no key press SDL knows, as an input method's
        # commit does. An upper-case letter bound that way arrives in lower
        # case (X's rule for a key with one letter), so the text has none.
        text = "café ✓ 日本語 🙂"
        codes = harness.bind_spare_keys(self.display.name, text)
        self.addCleanup(harness.unbind_keys, self.display.name, codes)
        self.assertGreaterEqual(len(codes), 5, "the keymap had most of these characters")
        board = self.start(board_of([]))
        shown = board.screenshot()
        board.click(*ADD_BUTTON)
        board.wait_for_change(shown)
        board.type(text)
        board.key("Return")
        board.wait_for_steady_picture()
        self.assertEqual(self.saved(board), {"Group": [[text, False]]})


class CommandLine(unittest.TestCase):
    def run_program(self, *args):
        directory = Path(self.enterContext(harness.tempfile.TemporaryDirectory()))
        board_file = directory / "todo.json"
        board_file.write_bytes(b'{"a": []}')
        os.utime(board_file, (1_000_000_000, 1_000_000_000))
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        done = subprocess.run([str(harness.board_binary()), *args], cwd=directory, env=env,
                              capture_output=True, text=True, timeout=20)
        # No window could open without a display, and the file is untouched.
        self.assertEqual(board_file.read_bytes(), b'{"a": []}')
        self.assertEqual(board_file.stat().st_mtime, 1_000_000_000)
        self.assertEqual(sorted(p.name for p in directory.iterdir()), ["todo.json"])
        return done

    def test_help_and_version_answer_without_a_window(self):
        for arg, first_line in [("--help", "Usage: todo-board [--help | --version]"),
                                ("--version", "todo-board 1.0.0")]:
            with self.subTest(arg):
                done = self.run_program(arg)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual(done.stdout.splitlines()[0], first_line)
                self.assertEqual(done.stderr, "")

    def test_any_other_argument_is_a_usage_error(self):
        for args in [("--frobnicate",), ("todo.json",), ("--help", "--version")]:
            with self.subTest(args):
                done = self.run_program(*args)
                self.assertEqual(done.returncode, 2)
                self.assertEqual(done.stdout, "")
                self.assertEqual(len(done.stderr.splitlines()), 1, done.stderr)
                self.assertIn("usage: todo-board", done.stderr)


if __name__ == "__main__":
    unittest.main()
