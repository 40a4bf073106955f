#!/usr/bin/env python3
"""todo-board against its baselines, side by side under one Xvfb.

- Idle CPU: each program runs 60 frames a second with nothing happening;
  after it has settled, the CPU time of its threads as the scheduler counts
  it (/proc/PID/task/*/schedstat, in nanoseconds) over `--seconds` of wall
  time. The programs: a bare SDL program in each way SDL can show a window,
  and todo-board on a 4 x 10 board, a 25 x 2,000 board and a 25 x 50,000
  board (1.25 million things, a file of about 90 MB), the larger ones with
  most rows far below the window.
- CPU while the pointer moves: todo-board on the 4 x 10 and the 25 x 2,000
  board while xdotool moves the pointer over the window about 60 times a
  second (bench/window_probe.py), measured as the idle figure is. The idle
  and moving runs alternate, `--rounds` times, and the medians count.
- Start-up: from spawning the process to the end of its first present, as
  noted by bench/present_probe.c preloaded into it (the same probe for all
  programs), median of `--starts` runs each.
- Click to pixels: a click on a checkbox until the thing's green text shows
  in the window, read back from the X server every half millisecond; median
  of `--clicks` clicks on the 4 x 10 and the 25 x 2,000 board, for this
  build and, with `--baseline-build`, for an earlier one.

Prints one line per figure as `name value` for bench/run to tabulate.

Usage: bench/compare.py --build build [--baseline-build DIR] [--seconds 10]
           [--rounds 3] [--starts 15] [--clicks 20]
"""

import argparse
import contextlib
import json
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "real_window"))

import harness  # noqa: E402
from window_probe import ClickClock, PointerSweep  # noqa: E402

# Boards by name: groups, things per group.
BOARDS = {"board_4x10": (4, 10), "board_25x2000": (25, 2000), "board_25x50000": (25, 50000)}


def board(groups: int, things: int, all_not_done: bool = False) -> dict:
    return {
        f"Group {g}": [[f"Thing {t} of {g}", not all_not_done and (t + g) % 3 == 0]
                       for t in range(things)]
        for g in range(groups)
    }


def write_board(path: Path, groups: int, things: int, all_not_done: bool = False) -> Path:
    path.write_text(json.dumps(board(groups, things, all_not_done), indent=4))
    return path


def cpu_seconds(pid: int) -> float:
    """CPU time of all the process's threads: the scheduler's own count in
    nanoseconds (/proc/PID/task/*/schedstat), where /proc/PID/stat counts
    clock ticks, a tenth of a percent of a core over ten seconds."""
    tasks = Path(f"/proc/{pid}/task")
    if not (tasks / str(pid) / "schedstat").exists():
        fields = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
    total = 0
    for task in tasks.iterdir():
        try:
            total += int((task / "schedstat").read_text().split()[0])
        except FileNotFoundError:
            pass  # a thread that ended meanwhile
    return total / 1e9


class Run:
    """One program in a directory of its own, with the present probe; a
    board file, when given, is copied in as its todo.json."""

    def __init__(self, display, argv, board_file=None, probe=None, env=None):
        self.dir = tempfile.TemporaryDirectory(prefix="todo-bench-")
        path = Path(self.dir.name)
        if board_file is not None:
            shutil.copyfile(board_file, path / "todo.json")
        env = dict(env) if env is not None else display.env()
        self.stamp = path / "first-present"
        if probe:
            env["LD_PRELOAD"] = str(probe)
            env["PRESENT_PROBE_OUT"] = str(self.stamp)
        self.spawned = time.time()
        self.process = subprocess.Popen(argv, cwd=path, env=env, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)

    def startup_seconds(self, timeout=20.0) -> float:
        deadline = time.monotonic() + timeout
        while not self.stamp.exists() or not self.stamp.read_text().endswith("\n"):
            if time.monotonic() > deadline or self.process.poll() is not None:
                raise RuntimeError(f"no frame presented: {self.process.stderr.read()!r}")
            time.sleep(0.002)
        return float(self.stamp.read_text()) - self.spawned

    def idle_cpu(self, seconds: float, server_pid: int) -> tuple[float, float]:
        """The program's share of a core, and the X server's meanwhile."""
        return cpu_shares((self.process.pid, server_pid), seconds)

    def stop(self):
        harness.terminate(self.process, timeout=60)
        self.dir.cleanup()


def cpu_shares(pids, seconds: float) -> tuple[float, ...]:
    """Each process's share of a core over the next `seconds`."""
    cpu0, wall0 = [cpu_seconds(p) for p in pids], time.monotonic()
    time.sleep(seconds)
    cpu1, wall1 = [cpu_seconds(p) for p in pids], time.monotonic()
    return tuple((b - a) / (wall1 - wall0) for a, b in zip(cpu0, cpu1))


def moving_cpu(display, binary, board_file: Path, seconds: float) -> tuple[float, float, float]:
    """The board's and the X server's share of a core while the pointer
    sweeps over the window, and the moves a second that were made."""
    with harness.Board(display, board_file.read_bytes(), binary=binary) as run:
        window = run.find_window(timeout=60)
        run.wait_for_first_frame(timeout=60)
        time.sleep(1.0)
        # Half a second of moves before and after the measured window.
        sweep = PointerSweep(display.env(), window, seconds + 1.0)
        time.sleep(0.5)
        own, xvfb = cpu_shares((run.process.pid, display.process.pid), seconds)
        sweep.process.wait(timeout=seconds + 30)
        rate = sweep.count / (time.monotonic() - sweep.started)
        run.close()
        run.wait(timeout=60)
    return own, xvfb, rate


def is_done_green(r: int, g: int, b: int) -> bool:
    # A done thing's text, (100, 250, 100), also where its edges are blended
    # into the black; a not-done text is red, the outlines grey.
    return g >= 120 and g > 2 * r and g > 2 * b


def click_latencies(display, binary, board_file: Path, groups: int, clicks: int,
                    rng: random.Random) -> list[float]:
    """Seconds from a click on a not-done thing's checkbox until its green
    text shows, for `clicks` things in turn; each is clicked back after."""
    latencies = []
    with harness.Board(display, board_file.read_bytes(), binary=binary) as run:
        window = run.find_window(timeout=60)
        run.wait_for_first_frame(timeout=60)
        clock = ClickClock(display.name)
        try:
            width = 800 // groups
            # Columns whose done texts lie inside the window.
            columns = [c for c in range(0, groups, max(1, groups // 4))
                       if c * 800 // groups + 110 + 40 <= 800][:4]
            for k in range(clicks):
                x = columns[k % len(columns)] * 800 // groups
                y = 50 + 50 * (k % 10)
                text_area = (x + 110, y + 2, min(width + 60, 800 - x - 110), 24)
                run.move(x + 100, y + 25)
                time.sleep(0.05 + rng.uniform(0, 1 / 30))  # any phase of the frame
                clock.wait_for(window, text_area, is_done_green, shows=False)
                sent = clock.click()
                latencies.append(clock.wait_for(window, text_area, is_done_green) - sent)
                clock.click()
                clock.wait_for(window, text_area, is_done_green, shows=False)
        finally:
            clock.close()
        run.close()
        run.wait(timeout=60)
    return latencies


def start_weston(stack: contextlib.ExitStack):
    """weston nested in an Xvfb display of its own, both ended with `stack`;
    None, said on stderr, where weston is missing or does not start."""
    try:
        display = stack.enter_context(harness.Display(size="1280x1024x24"))
        return stack.enter_context(harness.Weston(display))
    except (RuntimeError, OSError) as e:
        print(f"no Wayland figure: {e}", file=sys.stderr)
        return None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=str(ROOT / "build"))
    parser.add_argument("--seconds", type=float, default=10.0)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--starts", type=int, default=15)
    parser.add_argument("--clicks", type=int, default=20)
    parser.add_argument("--baseline-build", help="build directory of an earlier todo-board")
    args = parser.parse_args()

    build = Path(args.build).resolve()
    board_bin = [str(build / "todo-board")]
    baseline_bin = (Path(args.baseline_build).resolve() / "todo-board"
                    if args.baseline_build else None)
    probe = build / "bench" / "libpresent_probe.so"
    bare = {
        "bare_plain": [str(build / "bench" / "bare_sdl"), "--renderer", "software",
                       "--framebuffer", "plain"],
        "bare_software": [str(build / "bench" / "bare_sdl"), "--renderer", "software"],
        "bare_default": [str(build / "bench" / "bare_sdl"), "--renderer", "default"],
    }
    moving_boards = ("board_4x10", "board_25x2000")

    with tempfile.TemporaryDirectory(prefix="todo-bench-boards-") as boards_dir, \
            harness.Display() as display, contextlib.ExitStack() as wayland:
        files = {name: write_board(Path(boards_dir) / f"{name}.json", *size)
                 for name, size in BOARDS.items()}
        # Every program under measurement: its command line and its board.
        programs = {name: (argv, None) for name, argv in bare.items()}
        programs.update({name: (board_bin, path) for name, path in files.items()})
        programs["board_4x10_wayland"] = (board_bin, files["board_4x10"])
        # Where each runs: its environment and the server whose share is
        # noted beside its own (Xvfb, or the Wayland compositor).
        places = {name: (display.env(), display.process.pid) for name in programs}
        weston = start_weston(wayland)
        if weston is None:
            del programs["board_4x10_wayland"]
        else:
            places["board_4x10_wayland"] = (weston.client_env(), weston.process.pid)
        idle = {name: [] for name in programs}
        server = {name: [] for name in programs}
        moving = {name: [] for name in moving_boards}
        moving_server = {name: [] for name in moving_boards}
        rates = []
        for _ in range(args.rounds):
            for name, (argv, path) in programs.items():
                env, server_pid = places[name]
                run = Run(display, argv, path, probe=probe, env=env)
                run.startup_seconds(timeout=60)
                time.sleep(1.0)
                own, xvfb = run.idle_cpu(args.seconds, server_pid)
                idle[name].append(own)
                server[name].append(xvfb)
                run.stop()
            for name in moving_boards:
                own, xvfb, rate = moving_cpu(display, board_bin[0], files[name], args.seconds)
                moving[name].append(own)
                moving_server[name].append(xvfb)
                rates.append(rate)
        for name, values in idle.items():
            print(f"idle_cpu_{name} {statistics.median(values):.5f}")
            kind = "weston" if name.endswith("_wayland") else "xvfb"
            print(f"{kind}_cpu_{name} {statistics.median(server[name]):.5f}")
        for name, values in moving.items():
            print(f"moving_cpu_{name} {statistics.median(values):.5f}")
            print(f"moving_xvfb_cpu_{name} {statistics.median(moving_server[name]):.5f}")
        print(f"moves_per_second {statistics.median(rates):.1f}")

        starts = {"bare_plain": [], "bare_software": [], "bare_default": [], "board_small": []}
        if baseline_bin:
            starts["baseline_small"] = []
        for _ in range(args.starts):
            for name in starts:
                if name == "board_small":
                    run = Run(display, board_bin, files["board_4x10"], probe=probe)
                elif name == "baseline_small":
                    run = Run(display, [str(baseline_bin)], files["board_4x10"], probe=probe)
                else:
                    run = Run(display, bare[name], probe=probe)
                starts[name].append(run.startup_seconds())
                run.stop()
        for name, values in starts.items():
            print(f"startup_{name} {statistics.median(values):.5f}")

        # Every thing not done, so that the only green is the clicked one's.
        rng = random.Random(20261215)
        builds = {"board": build / "todo-board"}
        if baseline_bin:
            builds["baseline"] = baseline_bin
        for groups, things in ((4, 10), (25, 2000)):
            path = write_board(Path(boards_dir) / "red.json", groups, things, all_not_done=True)
            for who, binary in builds.items():
                values = click_latencies(display, binary, path, groups, args.clicks, rng)
                print(f"click_{who}_{groups}x{things} {statistics.median(values):.5f}")


if __name__ == "__main__":
    main()
