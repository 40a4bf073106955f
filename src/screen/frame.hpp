// One frame of the loop, apart from presenting and pacing: reset the input,
// poll, walk the events, clear, then exactly one of the two frame kinds,
// chosen on whether a new thing is being typed before either runs. A frame
// whose input changed the board or the typing state is drawn again from the
// changed state, with no input, before it is shown (the first drawing is
// discarded, as immediate-mode toolkits do when a frame asks for another):
// the picture a click causes is shown by the frame that took the click. At
// most one such second drawing a frame, and none in the last frame.
//
// Everything that lives from one frame to the next is in `board_state`, one
// plain struct that main owns and hands to every frame by reference, as an
// immediate-mode library hands round its one context.
#pragma once

#include "board.hpp"
#include "board_frame.hpp"
#include "canvas.hpp"
#include "edit_history.hpp"
#include "text_entry.hpp"
#include "undo_keys.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace todo {

inline constexpr color background{0, 0, 0};

// What a frame's input can change and its picture shows, noted before the
// frame's first drawing to tell whether a second one is due. Kept from frame
// to frame only so that its buffers are reused: telling allocates nothing.
struct shown_state {
    std::uint64_t board_changes = 0;
    entry_stage stage = entry_stage::off;
    std::string text;
    std::string group;
    std::vector<std::size_t> first_shown; // each column's scroll
    keyboard_focus focus;
};

struct board_state {
    todo::board board;
    edit_history history; // every edit since start-up, for undo and the journal
    notice shown_notice;  // the deletion notice at the bottom of the window
    text_entry entry;
    board_view view; // scrolling and the keyboard's focus; never saved
    frame_input input;
    bool running = true;        // false once a quit request came: the last frame
    shown_state before_drawing; // the frame's own scratch, see `shown_state`
};

enum class frame_kind { board, typing };

// Derives `running`, `global_click` and `global_key` from the frame's events.
// The walk always goes to the end: a quit does not hide a later click or key.
void walk_events(const std::vector<event>& events, bool& running, frame_input& input);

// The kind of the frame's first drawing, the one its input acted in.
frame_kind run_frame(board_state& state, canvas& c, event_source& source);

} // namespace todo
