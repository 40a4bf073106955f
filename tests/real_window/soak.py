"""Soak run: the real todo-board under Xvfb, driven for minutes on end.

A seeded random stream of clicks (on checkboxes, add buttons and anywhere),
pointer moves and key presses (BackSpace, Return, letters) goes to the real
window of a mid-sized board. The program's resident memory (VmRSS) is read
from /proc every few seconds; the run fails if the program ends on its own,
if its memory grows by more than --max-growth-mib between the first minute
(or half the run, when shorter) and the end, or if closing the window does
not end it with status 0 and a todo.json in the program's layout and of the
board's shape (the same groups in the same order, every thing a text and a
done flag).

    python3 tests/real_window/soak.py --minutes 5 --seed 1

--wrap runs the program under another command, for example a short session
under valgrind (memory figures then include valgrind's own):

    python3 tests/real_window/soak.py --minutes 1 --max-growth-mib 1000 \
        --wrap "valgrind --leak-check=full --log-file=/tmp/todo-valgrind.log"

Needs what the real-window tests need (Xvfb, xdotool, xwininfo, import) and
the program (TODO_BOARD_BIN, else build/todo-board).
"""

import argparse
import json
import random
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

import harness  # noqa: E402

W, H = 800, 600
LETTERS = "abcdefghijklmnopqrstuvwxyz"


def make_board(groups: int, things: int, rng: random.Random) -> dict:
    words = ["Report", "Milk", "Call \u00c5sa", "caf\u00e9", "\u2615 break", "Plants", "x",
             "a rather long thing to do", ""]
    return {f"Group {g}": [[rng.choice(words) + f" {i}", rng.random() < 0.3]
                           for i in range(things)]
            for g in range(groups)}


def rss_kib(pid: int) -> dict:
    """VmRSS and VmHWM of a process, in KiB."""
    fields = {}
    for line in Path(f"/proc/{pid}/status").read_text().splitlines():
        key, _, value = line.partition(":")
        if key in ("VmRSS", "VmHWM"):
            fields[key] = int(value.split()[0])
    return fields


def act(board: harness.Board, rng: random.Random, columns: int) -> str:
    """Sends one random input; returns what it was."""
    cw = W // columns
    roll = rng.random()
    if roll < 0.30:
        i, j = rng.randrange(columns), rng.randrange(11)
        board.click(min(i * W // columns + 100, W - 1), 50 + 50 * j + 25)
        return "click-checkbox"
    if roll < 0.36:
        i = rng.randrange(columns)
        board.click(i * W // columns + cw - 25, 25)
        return "click-add"
    if roll < 0.46:
        board.click(rng.randrange(W), rng.randrange(H))
        return "click-anywhere"
    if roll < 0.66:
        board.move(rng.randrange(W), rng.randrange(H))
        return "move"
    if roll < 0.78:
        board.key("BackSpace")
        return "BackSpace"
    if roll < 0.86:
        board.key("Return")
        return "Return"
    board.key(rng.choice(LETTERS))
    return "letter"


def check_saved(data: bytes, start: dict) -> list[str]:
    """What is wrong with the saved file, if anything."""
    try:
        board = json.loads(data)
    except ValueError as e:
        return [f"not JSON: {e}"]
    problems = []
    if harness.canonical_layout(board) != data:
        problems.append("not in the program's layout")
    if not isinstance(board, dict) or list(board) != list(start):
        problems.append("the groups changed")
        return problems
    for name, things in board.items():
        for thing in things:
            if not (isinstance(thing, list) and len(thing) == 2 and isinstance(thing[0], str)
                    and isinstance(thing[1], bool)):
                problems.append(f"{name}: a thing of the wrong shape: {thing!r}")
                break
    return problems


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--minutes", type=float, default=5.0)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--groups", type=int, default=6)
    parser.add_argument("--things", type=int, default=30)
    parser.add_argument("--max-actions", type=int, default=200_000)
    # The text cache keeps up to 8 M pixels of rendered texts, which with
    # their bookkeeping is about 38 MiB of resident memory once typing has
    # filled it; growth below that is by design, and the bound catches only
    # a leak that passes it.
    parser.add_argument("--max-growth-mib", type=float, default=48.0)
    parser.add_argument("--wrap", default="", help="a command to run the program under")
    args = parser.parse_args()

    missing = harness.missing_tools()
    if missing:
        print("soak: needs " + ", ".join(missing), file=sys.stderr)
        return 2
    rng = random.Random(args.seed)
    start_board = make_board(args.groups, args.things, rng)
    duration = args.minutes * 60
    mark_at = min(60.0, duration / 2)

    binary = None
    if args.wrap:
        launcher_dir = tempfile.TemporaryDirectory(prefix="todo-soak-")
        binary = harness.write_launcher(Path(launcher_dir.name) / "launch", wrap=args.wrap)

    counts: dict[str, int] = {}
    samples = []  # (seconds, VmRSS KiB)
    with harness.Display() as display, \
            harness.Board(display, json.dumps(start_board, ensure_ascii=False),
                          binary=binary) as board:
        board.wait_for_first_frame(timeout=120 if args.wrap else 20)
        pid = board.process.pid
        began = time.monotonic()
        mark = None
        next_sample = 0.0
        actions = 0
        while actions < args.max_actions:
            elapsed = time.monotonic() - began
            if elapsed >= duration:
                break
            if board.process.poll() is not None:
                print(f"soak: the program ended by itself after {elapsed:.0f} s with status "
                      f"{board.process.returncode}", file=sys.stderr)
                return 1
            if elapsed >= next_sample:
                samples.append((elapsed, rss_kib(pid)["VmRSS"]))
                next_sample += 5.0
            if mark is None and elapsed >= mark_at:
                mark = (elapsed, rss_kib(pid)["VmRSS"])
            what = act(board, rng, args.groups)
            counts[what] = counts.get(what, 0) + 1
            actions += 1
            time.sleep(rng.uniform(0.0, 0.03))
        elapsed = time.monotonic() - began
        end = rss_kib(pid)
        if mark is None:
            mark = (elapsed, end["VmRSS"])
        board.close()
        outcome = board.wait(timeout=300 if args.wrap else 60)

    growth_mib = (end["VmRSS"] - mark[1]) / 1024
    report = {
        "seed": args.seed,
        "seconds": round(elapsed, 1),
        "actions": actions,
        "by_kind": counts,
        "rss_kib_at_mark": mark[1],
        "mark_seconds": round(mark[0], 1),
        "rss_kib_at_end": end["VmRSS"],
        "rss_kib_min_max": [min(s[1] for s in samples), max(s[1] for s in samples)],
        "rss_kib_every_30s": [kib for _, kib in samples[::6]],  # samples are 5 s apart
        "peak_rss_kib": end["VmHWM"],
        "growth_mib": round(growth_mib, 2),
        "exit_status": outcome.returncode,
        "things_at_end": None,
    }
    problems = []
    if outcome.returncode != 0:
        problems.append(f"exit status {outcome.returncode}: {outcome.stderr.strip()}")
    if outcome.file is None:
        problems.append("no todo.json after the run")
    else:
        problems += check_saved(outcome.file, start_board)
        if not problems:
            report["things_at_end"] = sum(len(t) for t in json.loads(outcome.file).values())
    if growth_mib > args.max_growth_mib:
        problems.append(f"memory grew by {growth_mib:.1f} MiB after the first mark")
    print(json.dumps(report))
    for problem in problems:
        print("soak: " + problem, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
