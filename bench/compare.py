#!/usr/bin/env python3
"""todo-board against a bare SDL program, side by side under one Xvfb.

- Idle CPU: each program runs 60 frames a second with nothing happening;
  after it has settled, its user + system time from /proc/PID/stat over
  `--seconds` of wall time. todo-board runs on a 4 x 10 board and on a
  25 x 2,000 board (rows far below the window). The two kinds of run
  alternate, `--rounds` times, and the medians are compared.
- Start-up: from spawning the process to the end of its first present, as
  noted by bench/present_probe.c preloaded into it (the same probe for both
  programs), median of `--starts` runs each.

Prints one line per figure as `name value` for bench/run to tabulate.

Usage: bench/compare.py --build build [--seconds 10] [--rounds 3] [--starts 15]
"""

import argparse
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

    def __init__(self, display, argv, board_json=None, probe=None):
        self.dir = tempfile.TemporaryDirectory(prefix="todo-bench-")
        path = Path(self.dir.name)
        if board_json is not None:
            (path / "todo.json").write_text(json.dumps(board_json, indent=4))
        env = display.env()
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


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=str(ROOT / "build"))
    parser.add_argument("--seconds", type=float, default=10.0)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--starts", type=int, default=15)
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

    with harness.Display() as display:
        # Every program under measurement: its command line and its board.
        programs = {name: (argv, None) for name, argv in bare.items()}
        programs.update({name: (board_bin, content) for name, content in boards.items()})
        idle = {name: [] for name in programs}
        server = {name: [] for name in programs}
        for _ in range(args.rounds):
            for name, (argv, content) in programs.items():
                run = Run(display, argv, content, probe=probe)
                run.startup_seconds(timeout=60)
                time.sleep(1.0)
                own, xvfb = run.idle_cpu(args.seconds, display.process.pid)
                idle[name].append(own)
                server[name].append(xvfb)
                run.stop()
        for name, values in idle.items():
            print(f"idle_cpu_{name} {statistics.median(values):.5f}")
            print(f"xvfb_cpu_{name} {statistics.median(server[name]):.5f}")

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
