#!/usr/bin/env python3
"""Start-up time and idle CPU of the real program under Xvfb.

Nothing in the program is instrumented; everything is seen from outside:

- start-up: from spawning the process to (1) its window, captioned "To Do",
  being mapped (polled with `xdotool search --onlyvisible` every 5 ms) and (2) the first screenshot of that window that is not all
  black, i.e. the first presented board frame (polled with `import`). The
  Xvfb server is already running and is not counted. Each poll costs a few
  milliseconds, which bounds the resolution.
- idle CPU: once the board is drawn and has sat still for a second, the
  process's user + system time from /proc/PID/stat over a quiet interval,
  divided by the wall time of that interval. Xvfb's share over the same
  interval is given too.

Usage: python3 bench/idle_cpu.py [--bin build/todo-board] [--runs 5] [--seconds 10]
"""

import argparse
import json
import os
import statistics
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "real_window"))

import harness  # noqa: E402

SMALL_BOARD = {
    "Work": [["Report", False], ["Call Bob", True]],
    "Home": [["Dishes", False]],
    "Shop": [],
}


def big_board(groups=8, things=40):
    return {
        f"Group {g}": [[f"Thing number {t} of group {g}", (t + g) % 3 == 0] for t in range(things)]
        for g in range(groups)
    }


def cpu_seconds(pid: int) -> float:
    fields = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
    utime, stime = int(fields[11]), int(fields[12])  # fields 14 and 15 of the line
    return (utime + stime) / os.sysconf("SC_CLK_TCK")


def rss_kib(pid: int) -> int:
    for line in Path(f"/proc/{pid}/status").read_text().splitlines():
        if line.startswith("VmRSS:"):
            return int(line.split()[1])
    return 0


def time_start_up(display: harness.Display, board_json: str, binary: Path):
    """Seconds from spawn to the window mapped and to the first drawn frame."""
    with harness.Board(display, board_json, binary=binary) as board:
        board.find_window(timeout=20)
        mapped = time.monotonic() - board.started
        board.wait_for_first_frame(timeout=20)
        drawn = time.monotonic() - board.started
        board.close()
        board.wait()
    return mapped, drawn


def idle_cpu(display: harness.Display, board_json: str, binary: Path, seconds: float):
    with harness.Board(display, board_json, binary=binary) as board:
        board.wait_for_first_frame(timeout=20)
        board.wait_for_steady_picture(quiet=1.0)
        pid, xvfb = board.process.pid, display.process.pid
        wall0, cpu0, x0 = time.monotonic(), cpu_seconds(pid), cpu_seconds(xvfb)
        time.sleep(seconds)
        wall1, cpu1, x1 = time.monotonic(), cpu_seconds(pid), cpu_seconds(xvfb)
        rss = rss_kib(pid)
        board.close()
        board.wait()
    elapsed = wall1 - wall0
    return (cpu1 - cpu0) / elapsed, (x1 - x0) / elapsed, rss


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--bin", type=Path, default=None, help="todo-board to run")
    parser.add_argument("--runs", type=int, default=5, help="start-up runs")
    parser.add_argument("--seconds", type=float, default=10.0, help="idle interval")
    args = parser.parse_args()
    binary = args.bin.resolve() if args.bin else harness.board_binary()

    with harness.Display() as display:
        mapped, drawn = [], []
        for _ in range(args.runs):
            m, d = time_start_up(display, json.dumps(SMALL_BOARD), binary)
            mapped.append(m)
            drawn.append(d)
        print(f"start-up, small board, {args.runs} runs (median / min / max):")
        for name, values in (("window mapped", mapped), ("first drawn frame", drawn)):
            print(f"  {name:18} {statistics.median(values) * 1000:7.1f} ms"
                  f" / {min(values) * 1000:.1f} / {max(values) * 1000:.1f}")

        for name, content in (("small board (3 groups)", SMALL_BOARD),
                              ("8 groups x 40 things", big_board())):
            share, xvfb_share, rss = idle_cpu(display, json.dumps(content), binary, args.seconds)
            print(f"idle over {args.seconds:g} s, {name}: todo-board {share * 100:.2f} % of one"
                  f" core (RSS {rss / 1024:.1f} MiB), Xvfb {xvfb_share * 100:.2f} %")


if __name__ == "__main__":
    main()
