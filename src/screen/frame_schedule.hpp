// When the loop runs its next frame, and what it does until then.
//
// The picture is a function of the board, the typing state and the input,
// so a frame in which nothing happened would draw the picture already
// shown: the loop runs a frame only when input that needs one is waiting
// (a press, a key, text, a window event that asks for the picture again, a
// quit request), or when a frame asked to be woken at a time (a notice that
// fades). Otherwise it sleeps in the platform's wait until one of them
// comes. Two frames never start less than `frame_time` apart: input that
// arrives sooner waits for the next frame, which takes all of it in order.
//
// The decision is plain arithmetic on times, kept apart from the platform
// so that tests drive it with a fake clock and scripted input.
#pragma once

#include <chrono>
#include <optional>

namespace todo {

using loop_clock = std::chrono::steady_clock;

// What the loop does next.
struct loop_step {
    enum class kind {
        run_frame,      // start a frame now
        sleep_until,    // a frame is due, but not before `until`
        wait_for_input, // sleep until input comes, or `until` when there is one
    };
    kind what = kind::run_frame;
    std::optional<loop_clock::time_point> until;
    bool operator==(const loop_step&) const = default;
};

class frame_schedule {
  public:
    // At most 60 frames a second.
    static constexpr auto frame_time = std::chrono::nanoseconds(1'000'000'000 / 60 + 1);

    // A frame asks for the loop to run a frame again at `when`, even if no
    // input comes by then. Asked during a frame; the earliest time counts.
    // A frame that starts forgets the request: each frame that still needs
    // a later one asks again, as it draws what needs it.
    void wake_at(loop_clock::time_point when) {
        if (!wake_ || when < *wake_) {
            wake_ = when;
        }
    }

    // The next step at `now`, with input that needs a frame waiting or not.
    loop_step next(loop_clock::time_point now, bool input_waiting) const;

    // A frame starts at `now`.
    void frame_started(loop_clock::time_point now) {
        last_start_ = now;
        wake_.reset();
    }

  private:
    // None before the first frame, which runs at once: nothing is shown yet.
    std::optional<loop_clock::time_point> last_start_;
    std::optional<loop_clock::time_point> wake_;
};

// The platform side of the loop's waiting.
class loop_waits {
  public:
    virtual ~loop_waits() = default;
    virtual loop_clock::time_point now() = 0;
    // Sleeps until input that needs a frame is waiting, or until `until`
    // where there is one; true when such input is waiting. Input that needs
    // no frame (pointer motion alone) is taken on the way and does not end
    // the wait. Input taken here stays for the next frame's poll.
    virtual bool wait_for_input(std::optional<loop_clock::time_point> until) = 0;
    // Sleeps until `until`, input or not.
    virtual void sleep_until(loop_clock::time_point until) = 0;
};

// Sleeps until the next frame is due, and marks its start.
void wait_for_next_frame(frame_schedule& schedule, loop_waits& waits);

} // namespace todo
