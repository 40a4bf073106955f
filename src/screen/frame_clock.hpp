// Frame pacing: each frame waits until at least 1/60 s has passed since the
// previous frame's pacing point. Sleeping, not spinning, keeps the idle
// board nearly free on CPU.
#pragma once

#include <chrono>
#include <thread>

namespace todo {

class frame_clock {
  public:
    using clock = std::chrono::steady_clock;
    static constexpr auto frame_time = std::chrono::nanoseconds(1'000'000'000 / 60 + 1);

    frame_clock() : last_(clock::now()) {}

    void pace() {
        const auto due = last_ + frame_time;
        if (clock::now() < due) {
            std::this_thread::sleep_until(due);
        }
        last_ = clock::now();
    }

  private:
    clock::time_point last_;
};

} // namespace todo
