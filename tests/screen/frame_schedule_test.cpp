// The loop's choice of when to run a frame, over a fake clock and scripted
// input: frames only when input that needs one comes or a frame asked to be
// woken, never two less than a frame time apart, and the loop asleep for
// good once nothing is left to come.
#include "frame_schedule.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <vector>

namespace todo {
namespace {

using std::chrono::nanoseconds;
using time_point = loop_clock::time_point;

constexpr nanoseconds cap = frame_schedule::frame_time;

constexpr nanoseconds ms(long long n) {
    return std::chrono::milliseconds(n);
}

struct arrival {
    nanoseconds at;
    bool needs_frame = true; // false: pointer motion alone
};

// The loop's wait over a clock that only moves when the loop sleeps or a
// frame works. Input comes at its scripted times; a wait with nothing left
// to come and no time to wake at is the end of the script.
class scripted_waits final : public loop_waits {
  public:
    struct asleep_for_good {};

    explicit scripted_waits(std::vector<arrival> script) : script_(std::move(script)) {}

    time_point now() override { return clock_; }

    bool wait_for_input(std::optional<time_point> until) override {
        ++waits;
        while (next_ < script_.size()) {
            const time_point at = start + script_[next_].at;
            if (until && at > *until) {
                break;
            }
            clock_ = std::max(clock_, at);
            if (script_[next_++].needs_frame) {
                return true;
            }
        }
        if (!until) {
            throw asleep_for_good{};
        }
        clock_ = std::max(clock_, *until);
        return false;
    }

    void sleep_until(time_point until) override { clock_ = std::max(clock_, until); }

    // A frame's poll takes every input that has come by now.
    void poll() {
        while (next_ < script_.size() && start + script_[next_].at <= clock_) {
            ++next_;
        }
    }

    void work(nanoseconds how_long) { clock_ += how_long; }

    const time_point start{};
    int waits = 0;

  private:
    std::vector<arrival> script_;
    std::size_t next_ = 0;
    time_point clock_ = start;
};

struct schedule_case {
    const char* what;
    std::vector<arrival> script;
    std::vector<nanoseconds> frames; // when each frame starts, from the first
    // A frame's wake-up request, after its start; by frame index.
    std::vector<std::optional<nanoseconds>> wake_after = {};
    nanoseconds frame_work = ms(2);
};

std::vector<nanoseconds> every(nanoseconds from, nanoseconds to, nanoseconds step) {
    std::vector<nanoseconds> times;
    for (nanoseconds t = from; t < to; t += step) {
        times.push_back(t);
    }
    return times;
}

std::vector<arrival> arrivals(const std::vector<nanoseconds>& times, bool needs_frame = true) {
    std::vector<arrival> script;
    for (const nanoseconds t : times) {
        script.push_back({t, needs_frame});
    }
    return script;
}

// Runs the loop until it sleeps for good; when each frame started.
std::vector<nanoseconds> run(const schedule_case& c, int& waits) {
    frame_schedule schedule;
    scripted_waits fake(c.script);
    std::vector<nanoseconds> starts;
    try {
        for (std::size_t frame = 0; frame < 1000; ++frame) {
            wait_for_next_frame(schedule, fake);
            const time_point started = fake.now();
            fake.poll();
            starts.push_back(started - fake.start);
            if (frame < c.wake_after.size() && c.wake_after[frame]) {
                schedule.wake_at(started + *c.wake_after[frame]);
            }
            fake.work(c.frame_work);
        }
        ADD_FAILURE() << c.what << ": the loop never went to sleep for good";
    } catch (const scripted_waits::asleep_for_good&) {
    }
    waits = fake.waits;
    return starts;
}

TEST(FrameSchedule, FramesRunOnlyWhenSomethingHappensAndNeverSoonerThanTheCap) {
    const std::vector<schedule_case> cases{
        {"the first frame runs at once, then the loop sleeps", {}, {ms(0)}},
        {"a press at rest runs a frame as it comes", arrivals({ms(500)}), {ms(0), ms(500)}},
        {"pointer motion alone runs no frame", arrivals({ms(50), ms(60), ms(70)}, false), {ms(0)}},
        {"motion, then a press: the press's frame", {{ms(50), false}, {ms(90)}}, {ms(0), ms(90)}},
        {"input sooner than the cap waits for it", arrivals({ms(5)}), {ms(0), cap}},
        {"a burst within a frame time is taken by one frame after the first",
         arrivals({ms(100), ms(101), ms(105), ms(110)}),
         {ms(0), ms(100), ms(100) + cap}},
        {"a frame that works longer than the cap: the next starts when it ends",
         arrivals({ms(10)}),
         {ms(0), ms(30)},
         {},
         ms(30)},
        {"a frame's wake-up runs a frame then, with no input", {}, {ms(0), ms(300)}, {ms(300)}},
        {"a wake-up sooner than the cap waits for the cap", {}, {ms(0), cap}, {ms(5)}},
        {"input before the wake-up: its frame runs, and a request not asked again is forgotten",
         arrivals({ms(100)}),
         {ms(0), ms(100)},
         {ms(300)}},
        {"a request asked again by each frame keeps the frames coming",
         {},
         {ms(0), ms(40), ms(80)},
         {ms(40), ms(40)}},
        {"input after a wake-up's frame runs its own",
         arrivals({ms(250)}),
         {ms(0), ms(200), ms(250)},
         {ms(200)}},
    };
    for (const auto& c : cases) {
        int waits = 0;
        EXPECT_EQ(run(c, waits), c.frames) << c.what;
    }
}

TEST(FrameSchedule, AKeyFloodRunsAtMostSixtyFramesASecondAndWaitsNoMore) {
    // 200 presses a second for a second: every frame after the first takes
    // the presses that came while the cap held it back.
    const schedule_case flood{"flood", arrivals(every(ms(1000), ms(2000), ms(5))), {}};
    int waits = 0;
    const std::vector<nanoseconds> starts = run(flood, waits);
    ASSERT_GE(starts.size(), 2U);
    for (std::size_t i = 1; i < starts.size(); ++i) {
        EXPECT_GE(starts[i] - starts[i - 1], cap) << "frame " << i;
    }
    // The first frame, one at the first press, then one per frame time
    // while presses keep coming, and the one that takes the last of them.
    EXPECT_LE(starts.size(), 2U + 61U);
    EXPECT_GE(starts.size(), 2U + 59U);
    EXPECT_LE(starts.back(), ms(1995) + cap);
    // Each frame's wait found input already waiting: no wait per press.
    EXPECT_LE(waits, static_cast<int>(starts.size()) + 1);
}

TEST(FrameSchedule, TheStepAtEachPoint) {
    frame_schedule schedule;
    const time_point t0{};
    EXPECT_EQ(schedule.next(t0, false).what, loop_step::kind::run_frame);
    schedule.frame_started(t0);
    // Nothing waiting and no wake-up: a wait without end.
    EXPECT_EQ(schedule.next(t0 + ms(1), false),
              (loop_step{loop_step::kind::wait_for_input, std::nullopt}));
    EXPECT_EQ(schedule.next(t0 + ms(1), true), (loop_step{loop_step::kind::sleep_until, t0 + cap}));
    EXPECT_EQ(schedule.next(t0 + cap, true).what, loop_step::kind::run_frame);
    // The earliest request counts.
    schedule.wake_at(t0 + ms(500));
    schedule.wake_at(t0 + ms(200));
    schedule.wake_at(t0 + ms(300));
    EXPECT_EQ(schedule.next(t0 + ms(1), false),
              (loop_step{loop_step::kind::wait_for_input, t0 + ms(200)}));
    EXPECT_EQ(schedule.next(t0 + ms(200), false).what, loop_step::kind::run_frame);
    schedule.frame_started(t0 + ms(200));
    EXPECT_EQ(schedule.next(t0 + ms(400), false),
              (loop_step{loop_step::kind::wait_for_input, std::nullopt}));
}

} // namespace
} // namespace todo
