// The loop's choice between a frame, a sleep to the frame cap and a wait for
// input (see frame_schedule.hpp).
#include "frame_schedule.hpp"

namespace todo {

loop_step frame_schedule::next(loop_clock::time_point now, bool input_waiting) const {
    if (!last_start_) {
        return {loop_step::kind::run_frame, std::nullopt};
    }
    // Reaching the wake time exactly is enough, so a wait that ends right on `wake_` leads to a
    // frame and not to another wait with the same deadline.
    const bool woken = wake_ && now >= *wake_;
    if (!input_waiting && !woken) {
        return {loop_step::kind::wait_for_input, wake_};
    }
    // Counted from the last start, so after a long idle wait this already lies in the past and the
    // frame runs at once.
    const loop_clock::time_point earliest = *last_start_ + frame_time;
    if (now < earliest) {
        return {loop_step::kind::sleep_until, earliest};
    }
    return {loop_step::kind::run_frame, std::nullopt};
}

void wait_for_next_frame(frame_schedule& schedule, loop_waits& waits) {
    // Kept across loop turns: after a wait reports input, a following sleep to the frame cap must
    // not forget it, or the loop would go back to waiting.
    bool input_waiting = false;
    for (;;) {
        const loop_clock::time_point now = waits.now();
        const loop_step step = schedule.next(now, input_waiting);
        switch (step.what) {
        case loop_step::kind::run_frame:
            schedule.frame_started(now);
            return;
        case loop_step::kind::sleep_until:
            waits.sleep_until(*step.until);
            break;
        case loop_step::kind::wait_for_input:
            input_waiting = waits.wait_for_input(step.until);
            break;
        }
    }
}

} // namespace todo
