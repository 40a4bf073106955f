// The board as assistive technology reads and works it: an accessibility
// tree exported through ATK and the AT-SPI bridge, so that a screen reader
// can read the groups, their things and the text being typed, hear every
// change, and tick a thing or start a new one.
//
// The board itself keeps nothing between frames but its state; the tree is
// a mirror that this layer keeps beside it for assistive technology only.
// After every frame `after_frame` compares the mirror with the board, the
// typing state, the rows shown and the keyboard focus, and announces what
// changed. A screen reader's requests are answered from the mirror between
// frames. Its actions never touch the board from the bridge's callbacks:
// they wait here, and before a frame the first of them is handed to the
// window as a click on the control it belongs to, which the frame's poll
// takes like any other click.
//
// Nothing of this starts unless a screen reader is running (see `begin`):
// without one the program has no bridge, no accessibility bus connection
// and no GLib main context to serve, and every call here is a cheap no-op
// (a look at a quiet socket after a frame).
#pragma once

#include "canvas.hpp"
#include "frame.hpp"
#include "frame_schedule.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

struct DBusConnection;

namespace todo {

class window;
struct accessible_tree;

// A control of the board that can have the keyboard focus: a group's add
// button, or the thing at a row of a group.
struct focus_target {
    static constexpr std::size_t add_button = static_cast<std::size_t>(-1);
    std::size_t group = 0;
    std::size_t row = add_button; // the thing's position, or add_button
    bool operator==(const focus_target&) const = default;
};

class accessibility final : public loop_waits {
  public:
    explicit accessibility(window& win);
    ~accessibility() override;
    accessibility(const accessibility&) = delete;
    accessibility& operator=(const accessibility&) = delete;

    // Starts the bridge if the desktop asks for accessibility: a screen
    // reader or another assistive technology has set org.a11y.Status
    // IsEnabled (or ScreenReaderEnabled) on the session bus, and neither
    // NO_AT_BRIDGE=1 nor GTK_A11Y=none turns it off, as they do for GTK
    // programs. Asks the bus once, without starting any service; without
    // a session bus, or with nobody owning the accessibility bus's name,
    // the answer is no. When the answer is no the bus is watched for the
    // status to change, and the bridge starts after the first frame that
    // follows the change. True when the bridge started.
    bool begin(const board_state& state);
    // Builds the tree for the board as it stands and starts the bridge.
    // False (and nothing started) when the bridge could not start.
    bool start(const board_state& state);
    // Builds the tree alone, without the bridge: the first half of start,
    // and all that tests of the tree need (its root is atk_get_root()).
    void mirror(const board_state& state);
    bool active() const { return tree_ != nullptr; }

    // Follows the frame just run: the action it took as a click is done;
    // announces what changed on the board, in
    // the text entry, in the columns' scrolling and in the keyboard focus.
    void after_frame(const board_state& state);

    // Answers every request of assistive technology waiting now, without
    // blocking.
    void serve();

    // The loop's waits. Without the bridge they are the window's own, as
    // they always were. While it runs, the wait for input sleeps until the
    // window has input that needs a frame, a screen reader's action wants a
    // frame, or `until` passes, and meanwhile answers assistive
    // technology's requests without running a frame. It sleeps in one
    // poll() over the display's connection and GLib's sources (the bridge's
    // connections and timers), so that whichever has something wakes it at
    // once; and for at most 100 ms at a time, for what other threads push
    // onto SDL's queue, which wakes SDL's own wait but not this one.
    loop_clock::time_point now() override;
    bool wait_for_input(std::optional<loop_clock::time_point> until) override;
    void sleep_until(loop_clock::time_point until) override;

    // Deregisters from the accessibility bus; the tree is gone.
    void stop();

  private:
    // Hands the window the first waiting action that still has a control to
    // click (aimed at the mirror as the last frame left it), dropping those
    // that have none. False when none waits. The action stays first until
    // a poll takes its click.
    bool hand_next_action();
    // Whether the status on the bus has changed to on since last asked.
    bool turned_on();
    // The display connection's file descriptor, or -1.
    int display_fd() const;

    window& window_;
    // Until the bridge starts: the session bus connection on which the
    // status is watched.
    DBusConnection* status_bus_ = nullptr;
    std::unique_ptr<accessible_tree> tree_;
    bool bridge_started_ = false;
    std::uint64_t board_changes_ = 0; // the board's count of changes, as followed
};

} // namespace todo
