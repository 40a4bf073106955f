#!/usr/bin/env python3
"""todo-board against a bare SDL program, side by side under one Xvfb.

- Idle CPU: each program runs 60 frames a second with nothing happening;
  after it has settled, its user + system time from /proc/PID/stat over
  `--seconds` of wall time. todo-board runs on a 4 x 10 board and on a
  25 x 2,000 board (rows far below the window). The two kinds of run
  alternate, `--rounds` times, and the medians are compared.
- Idle CPU on Wayland: the 4 x 10 board on SDL's Wayland driver, as a client
  of weston nested in its own Xvfb (the same harness as the Wayland test),
  alternating with the others; beside it weston's own share. Left out, with
  a note on stderr, where weston does not start.
- Start-up: from spawning the process to the end of its first present, as
  noted by bench/present_probe.c preloaded into it (the same probe for both
  programs), median of `--starts` runs each.

Prints one line per figure as `name value` for bench/run to tabulate.

Usage: bench/compare.py --build build [--seconds 10] [--rounds 3] [--starts 15]
                        [--programs board_4x10,board_4x10_wayland]
"""

import argparse
import contextlib
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "real_window"))

import harness  # noqa: E402


def board(groups: int, things: int) -> dict:
    return {
        f"Group {g}": [[f"Thing {t} of {g}", (t + g) % 3 == 0] for t in range(things)]
        for g in range(groups)
    }


def cpu_seconds(pid: int) -> float:
    fields = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


class Run:
    """One program in a directory of its own, with the present probe."""

    def __init__(self, display, argv, board_json=None, probe=None, env=None):
        self.dir = tempfile.TemporaryDirectory(prefix="todo-bench-")
        path = Path(self.dir.name)
        if board_json is not None:
            (path / "todo.json").write_text(json.dumps(board_json, indent=4))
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
        pids = (self.process.pid, server_pid)
        cpu0, wall0 = [cpu_seconds(p) for p in pids], time.monotonic()
        time.sleep(seconds)
        cpu1, wall1 = [cpu_seconds(p) for p in pids], time.monotonic()
        return tuple((b - a) / (wall1 - wall0) for a, b in zip(cpu0, cpu1))

    def stop(self):
        harness.terminate(self.process, timeout=30)
        self.dir.cleanup()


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
    parser.add_argument("--programs", default="",
                        help="comma-separated names of the idle runs to make (default: all)")
    args = parser.parse_args()

    build = Path(args.build).resolve()
    board_bin = [str(build / "todo-board")]
    probe = build / "bench" / "libpresent_probe.so"
    bare = {
        "bare_plain": [str(build / "bench" / "bare_sdl"), "--renderer", "software",
                       "--framebuffer", "plain"],
        "bare_software": [str(build / "bench" / "bare_sdl"), "--renderer", "software"],
        "bare_default": [str(build / "bench" / "bare_sdl"), "--renderer", "default"],
    }
    boards = {"board_4x10": board(4, 10), "board_25x2000": board(25, 2000)}

    with harness.Display() as display, contextlib.ExitStack() as wayland:
        # Every program under measurement: its command line and its board.
        programs = {name: (argv, None) for name, argv in bare.items()}
        programs.update({name: (board_bin, content) for name, content in boards.items()})
        programs["board_4x10_wayland"] = (board_bin, boards["board_4x10"])
        if args.programs:
            wanted = args.programs.split(",")
            programs = {name: programs[name] for name in wanted}
        # Where each runs: its environment and the server whose share is
        # noted beside its own (Xvfb, or the Wayland compositor).
        places = {name: (display.env(), display.process.pid) for name in programs}
        if "board_4x10_wayland" in programs:
            weston = start_weston(wayland)
            if weston is None:
                del programs["board_4x10_wayland"]
            else:
                places["board_4x10_wayland"] = (weston.client_env(), weston.process.pid)
        idle = {name: [] for name in programs}
        server = {name: [] for name in programs}
        for _ in range(args.rounds):
            for name, (argv, content) in programs.items():
                env, server_pid = places[name]
                run = Run(display, argv, content, probe=probe, env=env)
                run.startup_seconds(timeout=60)
                time.sleep(1.0)
                own, theirs = run.idle_cpu(args.seconds, server_pid)
                idle[name].append(own)
                server[name].append(theirs)
                run.stop()
        for name, values in idle.items():
            kind = "weston" if name.endswith("_wayland") else "xvfb"
            print(f"idle_cpu_{name} {statistics.median(values):.5f}")
            print(f"{kind}_cpu_{name} {statistics.median(server[name]):.5f}")

        if args.starts <= 0:
            return
        starts = {"bare_plain": [], "bare_software": [], "bare_default": [], "board_small": []}
        small = board(4, 10)
        for _ in range(args.starts):
            for name in starts:
                if name == "board_small":
                    run = Run(display, board_bin, small, probe=probe)
                else:
                    run = Run(display, bare[name], probe=probe)
                starts[name].append(run.startup_seconds())
                run.stop()
        for name, values in starts.items():
            print(f"startup_{name} {statistics.median(values):.5f}")


if __name__ == "__main__":
    main()
