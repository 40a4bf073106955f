#!/usr/bin/env python3
"""todo-board at rest and right after a press, against bare SDL programs.

- Wake-ups at rest: the voluntary and involuntary context switches of all
  the process's threads (/proc/PID/task/*/status) over `--seconds`, after
  it has settled, on X11 (Xvfb) and on Wayland (weston nested in Xvfb).
- Click and key to pixels: a press sent through XTEST until its pixels show
  in the window, read back every half millisecond (bench/window_probe.py);
  the board flips a checkbox (the thing's text turns green) or, typing,
  shows the typed letter; the baseline is bare_sdl --wait, which sleeps in
  SDL_WaitEvent and turns green on each press. Medians of `--presses`.
- Quit at rest: from a quit request (SIGTERM, SIGHUP, the close button)
  sent to a board that has rested a second, until the process has ended
  with the board saved; median of `--quits` each.
- Key flood: 200 key presses a second typed into a new thing for two
  seconds; the presented frames counted by bench/present_probe.c (the most
  in any one second) and the saved thing compared with what was typed.

Prints one line per figure as `name value` for bench/run to tabulate.

Usage: bench/rest_and_latency.py --build build [--seconds 10] [--presses 20]
           [--quits 5]
"""

import argparse
import contextlib
import json
import random
import signal
import statistics
import subprocess
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "real_window"))
sys.path.insert(0, str(ROOT / "bench"))

import harness  # noqa: E402
from window_probe import ClickClock  # noqa: E402


def wakeups_per_second(pid: int, seconds: float) -> float:
    before = harness.context_switches(pid)
    time.sleep(seconds)
    return (harness.context_switches(pid) - before) / seconds


def small_board() -> bytes:
    return json.dumps({f"Group {g}": [[f"Thing {t} of {g}", False] for t in range(10)]
                       for g in range(4)}, indent=4).encode()


def rest_wakeups(display, binary, seconds: float, env=None) -> float:
    with harness.Board(display, small_board(), binary=binary, env=env) as run:
        if env is None:
            run.find_window(timeout=60)
            run.wait_for_first_frame(timeout=60)
        time.sleep(2.0 if env is None else 5.0)
        rate = wakeups_per_second(run.process.pid, seconds)
        run.signal(signal.SIGTERM)
        run.wait(timeout=60)
    return rate


def is_green(r, g, b):
    return g >= 120 and g > 2 * r and g > 2 * b


def is_white(r, g, b):
    return r >= 150 and g >= 150 and b >= 150


def press_latencies(display, binary, presses: int, kind: str, rng) -> list[float]:
    """Seconds from a press until its pixels show, `presses` times, for
    the board (binary) or bare_sdl --wait (binary is its argv)."""
    bare = isinstance(binary, list)
    latencies = []
    with contextlib.ExitStack() as stack:
        if bare:
            process = subprocess.Popen(binary, env=display.env(), stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL)
            stack.callback(harness.terminate, process, 30)
            deadline = time.monotonic() + 30
            while True:
                found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name",
                                        "^Bare SDL$"], env=display.env(), capture_output=True,
                                       text=True).stdout.split()
                if found:
                    window = int(found[0])
                    break
                if time.monotonic() > deadline:
                    raise RuntimeError("no bare SDL window")
                time.sleep(0.01)
            subprocess.run(["xdotool", "mousemove", "--window", str(window), "400", "300"],
                           env=display.env(), check=True)
            area, wanted = (380, 280, 40, 40), is_green
        else:
            run = stack.enter_context(harness.Board(display, small_board(), binary=binary))
            window = run.find_window(timeout=60)
            run.wait_for_first_frame(timeout=60)
            if kind == "click":
                run.move(100, 75)  # the first thing's checkbox
                area, wanted = (110, 52, 90, 24), is_green
            else:
                run.click(175, 25)  # the first group's add button: typing
                run.wait_for_steady_picture()
                run.move(400, 300)
                area, wanted = (14, 10, 10, 30), is_white  # right of the caret at rest
        clock = ClickClock(display.name)
        stack.callback(clock.close)
        time.sleep(0.5)
        for _ in range(presses):
            time.sleep(0.1 + rng.uniform(0, 1 / 30))  # at rest, any phase
            clock.wait_for(window, area, wanted, shows=False)
            sent = clock.click() if kind == "click" else clock.key("x")
            latencies.append(clock.wait_for(window, area, wanted) - sent)
            # Back as it was: the same press again (bare, the checkbox), or
            # Backspace over the typed letter.
            if kind == "click" or bare:
                clock.click() if kind == "click" else clock.key("x")
            else:
                clock.key("BackSpace")
            clock.wait_for(window, area, wanted, shows=False)
        if not bare:
            run.close()
            run.wait(timeout=60)
    return latencies


def quit_seconds(display, binary, how: str) -> float:
    """From a quit request to a board at rest until it has ended, saved."""
    with harness.Board(display, small_board(), binary=binary) as run:
        run.find_window(timeout=60)
        run.wait_for_first_frame(timeout=60)
        run.click(100, 75)
        run.wait_for_steady_picture()
        time.sleep(1.0)
        sent = time.monotonic()
        if how == "close":
            run.close()
        else:
            run.signal(getattr(signal, how))
        run.process.wait(timeout=30)
        ended = time.monotonic()
        outcome = run.wait()
        if outcome.returncode != 0 or b"true" not in (outcome.file or b""):
            raise RuntimeError(f"not saved after {how}: {outcome.stderr}")
    return ended - sent


def key_flood(display, binary, probe: Path, seconds: float = 2.0) -> tuple[int, bool]:
    """The most frames presented in any one second while 200 key presses a
    second are typed into a new thing, and whether the saved thing holds
    exactly what was typed."""
    text, took, outcome, times = harness.key_flood(display, probe, int(200 * seconds),
                                                   binary=binary)
    most = harness.busiest_second(times)
    saved = json.loads(outcome.file) if outcome.file else {}
    whole = saved.get("G") == [[text, False]]
    print(f"key flood: {len(text)} keys in {took:.2f} s", file=sys.stderr)
    return most, whole


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=str(ROOT / "build"))
    parser.add_argument("--seconds", type=float, default=10.0)
    parser.add_argument("--presses", type=int, default=20)
    parser.add_argument("--quits", type=int, default=5)
    args = parser.parse_args()
    build = Path(args.build).resolve()
    binary = build / "todo-board"
    bare_wait = [str(build / "bench" / "bare_sdl"), "--renderer", "software", "--framebuffer",
                 "plain", "--wait"]
    probe = build / "bench" / "libpresent_probe.so"
    rng = random.Random(20261215)

    with harness.Display() as display:
        print(f"wakeups_x11 {rest_wakeups(display, binary, args.seconds):.3f}")
        for kind in ("click", "key"):
            ours = press_latencies(display, binary, args.presses, kind, rng)
            bare = press_latencies(display, bare_wait, args.presses, kind, rng)
            print(f"{kind}_board {statistics.median(ours):.5f}")
            print(f"{kind}_bare_wait {statistics.median(bare):.5f}")
        for how in ("SIGTERM", "SIGHUP", "close"):
            times = [quit_seconds(display, binary, how) for _ in range(args.quits)]
            print(f"quit_{how} {max(times):.5f}")
        most, whole = key_flood(display, binary, probe)
        print(f"flood_most_frames_a_second {most}")
        print(f"flood_text_whole {1 if whole else 0}")
    with harness.Display(size="1280x1024x24") as display:
        try:
            with harness.Weston(display) as weston:
                rate = rest_wakeups(display, binary, args.seconds, env=weston.board_env())
                print(f"wakeups_wayland {rate:.3f}")
        except (RuntimeError, OSError) as e:
            print(f"no Wayland figure: {e}", file=sys.stderr)


if __name__ == "__main__":
    main()
