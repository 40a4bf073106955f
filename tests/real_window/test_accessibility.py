"""The board as a screen reader sees and works it, over the real AT-SPI.

Everything runs on a private D-Bus session bus (the test starts itself again
under dbus-run-session): at-spi-bus-launcher on it starts the accessibility
bus and its registry, the test sets org.a11y.Status IsEnabled as a screen
reader does when it starts, and reads the board through pyatspi, the Python
client library screen readers are built on. The board runs under a private
Xvfb as in the other real-window tests.

Checked: the tree against the board (names, roles, descriptions, states,
extents in window and screen coordinates), the answer time of requests,
actions (a tick through AT-SPI, then the saved file; an add button's action
starting the entry), the tree following an add, a delete and a tick with the
events a screen reader hears, the entry while typing, and that the bridge
does not start without a screen reader or with NO_AT_BRIDGE=1.

Needs dbus-run-session, at-spi2-core (at-spi-bus-launcher, the registry),
python3-pyatspi for a Python that has it, and the harness's X tools. Reported
as skipped (not passed) when the accessibility bus can't be brought up.
"""

import json
import os
import shutil
import subprocess
import sys
import time
import unittest
import warnings
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))

import harness  # noqa: E402

PRIVATE_BUS = "TODO_A11Y_TEST_BUS"
LAUNCHER_PLACES = ("/usr/libexec/at-spi-bus-launcher", "/usr/lib/at-spi2-core/at-spi-bus-launcher")


def python_with_pyatspi():
    """This Python if it has pyatspi, else the system's Python 3 if that has."""
    for python in (sys.executable, "/usr/bin/python3"):
        if python and Path(python).exists() and subprocess.run(
                [python, "-c", "import pyatspi"], capture_output=True).returncode == 0:
            return python
    return None


def run_on_private_bus():
    """Starts this test again on a session bus of its own; returns its status."""
    python = python_with_pyatspi()
    if shutil.which("dbus-run-session") is None or python is None:
        print("OK (skipped=1): needs dbus-run-session and python3-pyatspi")
        return 0
    env = dict(os.environ, **{PRIVATE_BUS: "1"})
    # Nothing of a surrounding session may lead the board or pyatspi there.
    for name in ("DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS", "NO_AT_BRIDGE", "GTK_A11Y"):
        env.pop(name, None)
    return subprocess.run(["dbus-run-session", "--", python, __file__, *sys.argv[1:]],
                          env=env).returncode


if __name__ == "__main__" and os.environ.get(PRIVATE_BUS) != "1":
    sys.exit(run_on_private_bus())

import pyatspi  # noqa: E402
from gi.repository import GLib  # noqa: E402

LAUNCHER = None

BOARD = {
    "Home": [["milk", False], ["bread", True], ["a rather long thing", False]],
    "Work": [],
    "Garden": [[f"plant {n}", n % 3 == 0] for n in range(13)],
}


def set_enabled(on: bool) -> None:
    """What a screen reader does when it starts (and stops)."""
    subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus",
                    "/org/a11y/bus", "org.freedesktop.DBus.Properties.Set",
                    "string:org.a11y.Status", "string:IsEnabled",
                    f"variant:boolean:{'true' if on else 'false'}"],
                   check=True, capture_output=True, timeout=20)


def setUpModule():
    global LAUNCHER
    # pyatspi itself calls the deprecated names of libatspi.
    warnings.filterwarnings("ignore", category=DeprecationWarning)
    harness.start_tests()
    launcher = next((p for p in LAUNCHER_PLACES if Path(p).exists()), None)
    if launcher is None:
        raise unittest.SkipTest("at-spi-bus-launcher (at-spi2-core) is not installed")
    env = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
    env["GSETTINGS_BACKEND"] = "memory"
    LAUNCHER = subprocess.Popen([launcher, "--launch-immediately"], env=env,
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, start_new_session=True)
    deadline = time.monotonic() + 20
    while subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus",
                          "/org/a11y/bus", "org.a11y.Bus.GetAddress"],
                         capture_output=True, timeout=20).returncode != 0:
        if LAUNCHER.poll() is not None or time.monotonic() > deadline:
            raise unittest.SkipTest("the accessibility bus did not come up")
        time.sleep(0.05)


def tearDownModule():
    if LAUNCHER is not None:
        harness.terminate(LAUNCHER, timeout=10)


class Heard:
    """The AT-SPI events the board sends, as a screen reader hears them."""

    KINDS = ("object:children-changed", "object:state-changed", "object:text-changed",
             "object:text-caret-moved", "object:property-change:accessible-description")

    def __init__(self):
        self.events = []
        pyatspi.Registry.registerEventListener(self._hear, *self.KINDS)

    def close(self):
        pyatspi.Registry.deregisterEventListener(self._hear, *self.KINDS)

    def _hear(self, event):
        try:
            source = (event.source.getRoleName(), event.source.name)
        except Exception:  # a source already gone
            source = ("", "")
        self.events.append((event.type, source, event.detail1, event.detail2))

    def of(self, kind):
        return [e for e in self.events if e[0].startswith(kind)]

    def soon(self, event, timeout=5.0):
        """Whether `event` is heard within `timeout`: events come in their own
        time, after the answers to requests sent since."""
        return bool(wait_until(lambda: event in self.events, timeout))


def pump(seconds=0.0):
    """Lets pyatspi take what arrived, for at least `seconds`."""
    context = GLib.MainContext.default()
    end = time.monotonic() + seconds
    while True:
        while context.iteration(False):
            pass
        if time.monotonic() >= end:
            return
        time.sleep(0.01)


def wait_until(predicate, timeout=10.0):
    deadline = time.monotonic() + timeout
    while True:
        pump()
        value = predicate()
        if value or time.monotonic() > deadline:
            return value
        time.sleep(0.02)


def states(accessible):
    return {pyatspi.stateToString(s) for s in accessible.getState().getStates()}


def children(accessible):
    return [accessible.getChildAtIndex(i) for i in range(accessible.childCount)]


def window_extents(accessible):
    e = accessible.queryComponent().getExtents(pyatspi.WINDOW_COORDS)
    return e.x, e.y, e.width, e.height


class AccessibleBoard:
    """A board run with the accessibility bus, and its application there."""

    def __init__(self, display, board, env=None):
        self.board = harness.Board(display, json.dumps(board),
                                   shots=harness.shot_directory(), env=env)
        self.board.wait_for_first_frame()

    def application(self, timeout=10.0):
        pid = self.board.process.pid

        def find():
            for app in pyatspi.Registry.getDesktop(0):
                if app is not None and app.get_process_id() == pid:
                    return app
            return None

        return wait_until(find, timeout)

    def frame(self):
        app = self.application()
        if app is None:
            raise AssertionError("the board is not on the accessibility bus")
        return app.getChildAtIndex(0)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.board.cleanup()


class ScreenReaderCase(harness.DisplayCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        set_enabled(True)

    def setUp(self):
        self.heard = Heard()

    def tearDown(self):
        self.heard.close()


class TreeTest(ScreenReaderCase):
    def test_tree_names_roles_states_and_extents(self):
        with AccessibleBoard(self.display, BOARD) as run:
            app = run.application()
            self.assertIsNotNone(app)
            self.assertEqual(app.name, "todo-board")
            self.assertEqual(app.getRole(), pyatspi.ROLE_APPLICATION)
            frame = run.frame()
            self.assertEqual((frame.getRole(), frame.name), (pyatspi.ROLE_FRAME, "To Do"))
            self.assertEqual(window_extents(frame), (0, 0, 800, 600))

            lists = children(frame)
            self.assertEqual([(l.getRole(), l.name) for l in lists],
                             [(pyatspi.ROLE_LIST, name) for name in BOARD])
            self.assertEqual([l.description for l in lists],
                             ["3 things, 1 done", "no things", "13 things, 5 done"])
            # Three columns of 266 pixels: x = 0, 266, 533.
            self.assertEqual([window_extents(l) for l in lists],
                             [(0, 0, 266, 600), (266, 0, 266, 600), (533, 0, 266, 600)])

            for group, column in zip(BOARD, lists):
                rows = children(column)
                button, boxes = rows[0], rows[1:]
                self.assertEqual((button.getRole(), button.name),
                                 (pyatspi.ROLE_PUSH_BUTTON, "Add to " + group))
                self.assertEqual(button.queryAction().getName(0), "click")
                # Whole texts, not the shortened ones the columns show.
                self.assertEqual([(b.getRole(), b.name) for b in boxes],
                                 [(pyatspi.ROLE_CHECK_BOX, text) for text, _ in BOARD[group]])
                self.assertEqual(["checked" in states(b) for b in boxes],
                                 [done for _, done in BOARD[group]])
                self.assertEqual([b.getIndexInParent() for b in boxes],
                                 list(range(1, len(boxes) + 1)))

            home, work, garden = lists
            self.assertEqual(window_extents(home.getChildAtIndex(0)), (226, 10, 30, 30))
            self.assertEqual(window_extents(work.getChildAtIndex(0)), (492, 10, 30, 30))
            self.assertEqual(window_extents(home.getChildAtIndex(2)), (0, 100, 266, 50))
            # Rows 0 to 10 reach into the window; rows 11 and 12 lie below it.
            garden_rows = children(garden)[1:]
            self.assertEqual(["showing" in states(b) for b in garden_rows],
                             [j <= 10 for j in range(13)])
            self.assertEqual(["visible" in states(b) for b in garden_rows], [True] * 13)
            self.assertEqual(window_extents(garden_rows[12]), (533, 650, 266, 50))

            # Screen coordinates follow the window where it is moved.
            subprocess.run(["xdotool", "windowmove", str(run.board._window()), "37", "45"],
                           env=self.display.env(), check=True, timeout=20)
            box = home.getChildAtIndex(1).queryComponent()
            moved = wait_until(
                lambda: box.getExtents(pyatspi.DESKTOP_COORDS).x == 37 or None, timeout=5)
            self.assertTrue(moved)
            e = box.getExtents(pyatspi.DESKTOP_COORDS)
            self.assertEqual((e.x, e.y, e.width, e.height), (37, 95, 266, 50))

    def test_requests_are_answered_within_100_ms(self):
        with AccessibleBoard(self.display, BOARD) as run:
            box = run.frame().getChildAtIndex(0).getChildAtIndex(1).queryComponent()
            run.board.settle(0.5)  # idle
            times = []
            for _ in range(20):
                start = time.monotonic()
                box.getExtents(pyatspi.WINDOW_COORDS)  # never cached: a call each time
                times.append(time.monotonic() - start)
                time.sleep(0.037)
            self.assertLess(max(times), 0.1, times)


    def test_a_long_list_is_not_walked_and_answers_at_once(self):
        board = {"Long": [[f"thing {j}", j == 4321] for j in range(5000)], "Short": [["a", False]]}
        with AccessibleBoard(self.display, board) as run:
            long_list, short_list = children(run.frame())
            self.assertIn("manages descendants", states(long_list))
            self.assertNotIn("manages descendants", states(short_list))
            self.assertEqual(long_list.childCount, 5001)
            start = time.monotonic()
            far = long_list.getChildAtIndex(4322)
            self.assertEqual((far.name, "checked" in states(far)), ("thing 4321", True))
            self.assertNotIn("showing", states(far))
            self.assertLess(time.monotonic() - start, 0.3)


class ActionTest(ScreenReaderCase):
    def test_tick_through_the_check_box_action_is_saved(self):
        with AccessibleBoard(self.display, BOARD) as run:
            home = run.frame().getChildAtIndex(0)
            milk, bread = home.getChildAtIndex(1), home.getChildAtIndex(2)
            self.assertTrue(milk.queryAction().doAction(0))
            self.assertTrue(wait_until(lambda: "checked" in states(milk)))
            self.assertTrue(bread.queryAction().doAction(0))
            self.assertTrue(wait_until(lambda: "checked" not in states(bread)))
            self.assertTrue(wait_until(lambda: home.description == "3 things, 1 done"))
            self.assertTrue(self.heard.soon(
                ("object:state-changed:checked", ("check box", "milk"), 1, 0)))
            self.assertTrue(self.heard.soon(
                ("object:state-changed:checked", ("check box", "bread"), 0, 0)))
            # The pointer never moved: the action was the frame's click, and
            # the window shows milk done.
            self.wait_for(run.board, "milk-done",
                          lambda image: image.count(harness.GREEN, 0, 50, 266, 100) > 0,
                          timeout=30)
            run.board.close()
            saved = json.loads(run.board.wait().file)
            self.assertEqual(saved["Home"][:2], [["milk", True], ["bread", False]])
            self.assertEqual(saved["Garden"], BOARD["Garden"])

    def test_add_button_action_starts_the_entry_which_follows_the_typing(self):
        with AccessibleBoard(self.display, BOARD) as run:
            frame = run.frame()
            work = frame.getChildAtIndex(1)
            self.assertTrue(work.getChildAtIndex(0).queryAction().doAction(0))
            self.assertTrue(wait_until(lambda: frame.childCount == 4))
            entry = frame.getChildAtIndex(3)
            self.assertEqual(entry.getRole(), pyatspi.ROLE_ENTRY)
            self.assertEqual(entry.name, "Work")
            labels = [r for r in entry.getRelationSet()
                      if r.getRelationType() == pyatspi.RELATION_LABELLED_BY]
            self.assertEqual([r.getTarget(0).name for r in labels], ["Work"])
            self.assertTrue({"focused", "editable", "showing"} <= states(entry))
            self.assertNotIn("showing", states(work))

            run.board.type("tea")
            text = entry.queryText()
            self.assertTrue(wait_until(lambda: text.getText(0, -1) == "tea"))
            self.assertEqual((text.characterCount, text.caretOffset), (3, 3))
            # Where the text is drawn: at (10, 10), as wide as it is.
            x, y, w, h = window_extents(entry)
            self.assertEqual((x, y), (10, 10))
            self.assertTrue(20 < w < 200 and 20 < h < 60, (w, h))
            run.board.key("BackSpace")
            self.assertTrue(wait_until(lambda: text.getText(0, -1) == "te"))
            self.assertEqual(text.caretOffset, 2)
            self.assertTrue(self.heard.soon(("object:text-changed:delete", ("entry", "Work"), 2, 1)))
            inserted = self.heard.of("object:text-changed:insert")
            self.assertEqual(sum(e[3] for e in inserted), 3)

            run.board.key("Return")
            self.assertTrue(wait_until(lambda: frame.childCount == 3))
            self.assertTrue(wait_until(lambda: work.childCount == 2))
            self.assertEqual(work.getChildAtIndex(1).name, "te")
            self.assertIn("showing", states(work))
            self.assertTrue(wait_until(lambda: work.description == "1 thing, 0 done"))
            self.assertTrue(self.heard.soon(("object:children-changed:add", ("list", "Work"), 1, 0)))
            self.assertTrue(
                self.heard.soon(("object:children-changed:remove", ("frame", "To Do"), 3, 0)))
            run.board.close()
            self.assertEqual(json.loads(run.board.wait().file)["Work"], [["te", False]])

    def test_actions_while_typing_are_refused(self):
        with AccessibleBoard(self.display, BOARD) as run:
            frame = run.frame()
            home = frame.getChildAtIndex(0)
            home.getChildAtIndex(0).queryAction().doAction(0)
            self.assertTrue(wait_until(lambda: frame.childCount == 4))
            # (The bridge answers an action before it runs it, so the refusal
            # shows only in what became of the board.)
            home.getChildAtIndex(1).queryAction().doAction(0)
            run.board.settle(0.2)
            run.board.key("Return")
            self.assertTrue(wait_until(lambda: home.childCount == 5))
            run.board.close()
            saved = json.loads(run.board.wait().file)
            self.assertEqual(saved["Home"], BOARD["Home"] + [["", False]])


class FollowTest(ScreenReaderCase):
    def test_delete_and_add_with_the_keyboard_and_pointer(self):
        with AccessibleBoard(self.display, BOARD) as run:
            home = run.frame().getChildAtIndex(0)
            milk = home.getChildAtIndex(1)
            # Backspace over the row of "milk" (row 0 of the first column).
            run.board.move(100, 75)
            run.board.settle(0.1)
            run.board.key("BackSpace")
            self.assertTrue(wait_until(lambda: home.childCount == 3))
            self.assertEqual([c.name for c in children(home)[1:]],
                             ["bread", "a rather long thing"])
            self.assertEqual([c.getIndexInParent() for c in children(home)[1:]], [1, 2])
            self.assertIn("defunct", states(milk))
            self.assertTrue(
                self.heard.soon(("object:children-changed:remove", ("list", "Home"), 1, 0)))
            self.assertTrue(wait_until(lambda: home.description == "2 things, 1 done"))

            # A thing added with the pointer and keys, at the end.
            run.board.click(236, 20)
            run.board.settle(0.2)
            run.board.type("eggs")
            run.board.key("Return")
            self.assertTrue(wait_until(lambda: home.childCount == 4))
            self.assertEqual(home.getChildAtIndex(3).name, "eggs")
            self.assertTrue(self.heard.soon(("object:children-changed:add", ("list", "Home"), 3, 0)))
            # A click on a checkbox is heard as the tick.
            run.board.click(93 + 5, 50 + 50 * 2 + 25)
            eggs = home.getChildAtIndex(3)
            self.assertTrue(wait_until(lambda: "checked" in states(eggs)))
            run.board.close()
            self.assertEqual(json.loads(run.board.wait().file)["Home"],
                             [["bread", True], ["a rather long thing", False], ["eggs", True]])


class KeyboardAndScrollTest(ScreenReaderCase):
    def test_focus_follows_the_keys(self):
        board = {"Home": [["milk", False], ["bread", False]], "Work": [["tea", False]]}
        with AccessibleBoard(self.display, board) as run:
            home, work = children(run.frame())
            focused = "object:state-changed:focused"
            # The first navigation key shows the focus where it is.
            run.board.key("Tab")
            self.assertTrue(self.heard.soon((focused, ("push button", "Add to Home"), 1, 0)))
            self.assertIn("focused", states(home.getChildAtIndex(0)))
            run.board.key("Down")
            self.assertTrue(self.heard.soon((focused, ("check box", "milk"), 1, 0)))
            self.assertTrue(self.heard.soon((focused, ("push button", "Add to Home"), 0, 0)))
            run.board.key("Right")
            self.assertTrue(self.heard.soon((focused, ("check box", "tea"), 1, 0)))
            run.board.key("space")
            self.assertTrue(self.heard.soon(
                ("object:state-changed:checked", ("check box", "tea"), 1, 0)))
            self.assertEqual([c.name for c in children(work) if "focused" in states(c)], ["tea"])
            run.board.close()
            self.assertEqual(json.loads(run.board.wait().file)["Work"], [["tea", True]])

    def test_rows_scrolled_out_of_sight_are_not_showing(self):
        board = {"Long": [[f"row {j}", False] for j in range(20)]}
        with AccessibleBoard(self.display, board) as run:
            rows = children(run.frame().getChildAtIndex(0))[1:]
            self.assertEqual(["showing" in states(r) for r in rows], [j <= 10 for j in range(20)])
            run.board.move(300, 300)
            for _ in range(3):
                run.board.click(300, 300, button=5)  # the wheel, one row down each
            self.assertTrue(wait_until(lambda: "showing" not in states(rows[2])))
            self.assertEqual(["showing" in states(r) for r in rows],
                             [3 <= j <= 13 for j in range(20)])
            self.assertEqual(window_extents(rows[3]), (0, 50, 800, 50))
            self.assertEqual(window_extents(rows[0])[1], 50 - 3 * 50)
            # An action on a row shown ticks it where it is drawn now.
            rows[5].queryAction().doAction(0)
            self.assertTrue(wait_until(lambda: "checked" in states(rows[5])))
            run.board.close()
            saved = json.loads(run.board.wait().file)["Long"]
            self.assertEqual([j for j, (_, done) in enumerate(saved) if done], [5])


class CostTest(harness.DisplayCase):
    """Without a screen reader the bridge never starts."""

    def test_not_on_the_bus_without_a_screen_reader(self):
        cases = (("IsEnabled false", False, None), ("NO_AT_BRIDGE=1", True, {"NO_AT_BRIDGE": "1"}),
                 ("GTK_A11Y=none", True, {"GTK_A11Y": "none"}))
        for what, enabled, env in cases:
            with self.subTest(what):
                set_enabled(enabled)
                try:
                    with AccessibleBoard(self.display, BOARD, env=env) as run:
                        run.board.settle(1.0)
                        self.assertIsNone(run.application(timeout=1.0))
                        run.board.close()
                        self.assertEqual(run.board.wait().returncode, 0)
                finally:
                    set_enabled(True)

    def test_a_screen_reader_started_later_finds_the_board(self):
        set_enabled(False)
        try:
            with AccessibleBoard(self.display, BOARD) as run:
                run.board.settle(0.5)
                self.assertIsNone(run.application(timeout=0.5))
                set_enabled(True)
                # Noticed after the next frame: a loop that sleeps until input
                # runs one for the first key (as a screen reader's own keys).
                run.board.key("shift")
                app = run.application(timeout=5.0)
                self.assertIsNotNone(app)
                self.assertEqual(app.getChildAtIndex(0).childCount, len(BOARD))
        finally:
            set_enabled(True)

    def test_on_the_bus_with_one(self):
        # The check that the absence above is the switch's doing.
        set_enabled(True)
        with AccessibleBoard(self.display, BOARD) as run:
            self.assertIsNotNone(run.application())


if __name__ == "__main__":
    unittest.main()
