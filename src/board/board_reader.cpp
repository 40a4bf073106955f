// The board's shape over the JSON grammar. The reader builds the board as
// it goes, with no tree of JSON values in between; only a thing's extra
// elements are kept as json_value. A fault of shape is thrown as soon as
// it is seen, but a file that is not JSON at all is reported as such even
// where a fault of shape came first: the whole file is then checked as
// plain JSON, and only a JSON file gets the shape message.
#include "board_reader.hpp"

#include "board_writer.hpp"
#include "json_scanner.hpp"
#include "utf8.hpp"

#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

namespace todo {

namespace {

// A JSON file that is not a board: the offset of the value of the wrong
// shape (or of the ']' where an element is missing), and what is wrong.
struct shape_error {
    std::size_t offset;
    std::string message;
};

// Names in messages are shown as the JSON string they are in the file
// (ASCII, escaped, so the message stays one line), shortened when long.
std::string quoted_for_message(std::string_view name) {
    constexpr std::size_t longest = 40;
    if (code_point_count(name) > longest) {
        return json_string(std::string(code_point_prefix(name, longest - 3)) + "...");
    }
    return json_string(name);
}

std::string group_context(std::string_view name) {
    return "group " + quoted_for_message(name);
}

std::string thing_context(std::string_view name, std::size_t position) {
    return group_context(name) + ", thing " + std::to_string(position);
}

class board_reader {
  public:
    board_reader(std::string_view text, std::vector<std::string>* repeated_names)
        : json_(text), repeated_names_(repeated_names) {}

    // The whole file as a board.
    board read_board() {
        json_.skip_space();
        if (json_.at_end()) {
            json_.fail(json_.offset(), "the file holds no JSON value; a board looks like "
                                       "{\"To do\": []}");
        }
        if (!json_.at('{')) {
            throw shape_error{json_.offset(), "the top-level value must be an object of groups"};
        }
        const std::size_t open = json_.offset();
        json_.take('{');
        json_.skip_space();

        board::builder groups;
        std::vector<thing> scratch;
        if (!json_.take('}')) {
            bool first = true;
            for (;;) {
                json_.expect_member_name(open, first);
                first = false;
                std::string name;
                json_.read_string(&name);
                json_.expect_colon();
                std::vector<thing> things;
                read_things(name, things, scratch);
                if (!groups.add(name, std::move(things))) {
                    note_repeated(std::move(name));
                }
                if (json_.end_of_object(open)) {
                    break;
                }
            }
        }
        json_.expect_end();
        return groups.take();
    }

  private:
    void note_repeated(std::string name) {
        if (repeated_names_ != nullptr &&
            std::find(repeated_names_->begin(), repeated_names_->end(), name) ==
                repeated_names_->end()) {
            repeated_names_->push_back(std::move(name));
        }
    }

    // A group's list, at the value after the name's colon. Things are
    // gathered in `scratch` first so that the list gets exactly its size.
    void read_things(std::string_view name, std::vector<thing>& things,
                     std::vector<thing>& scratch) {
        if (json_.at_end()) {
            json_.fail_no_value();
        }
        if (!json_.at('[')) {
            throw shape_error{json_.offset(),
                              group_context(name) +
                                  ": the value must be a list of things (an array)"};
        }
        const std::size_t open = json_.offset();
        json_.take('[');
        json_.skip_space();
        if (json_.take(']')) {
            return;
        }
        scratch.clear();
        std::size_t position = 0;
        do {
            ++position;
            read_thing(name, position, scratch.emplace_back());
        } while (!json_.end_of_array(open));
        things.assign(std::make_move_iterator(scratch.begin()),
                      std::make_move_iterator(scratch.end()));
    }

    // One thing, [text, done, extra...], at its first byte.
    void read_thing(std::string_view name, std::size_t position, thing& t) {
        if (json_.at_end()) {
            json_.fail_no_value();
        }
        if (!json_.at('[')) {
            throw shape_error{json_.offset(),
                              thing_context(name, position) +
                                  ": a thing must be an array of a text and true or false"};
        }
        const std::size_t open = json_.offset();
        json_.take('[');
        json_.skip_space();
        if (json_.at_end()) {
            json_.fail(open, "this array is not closed before the end of the file");
        }
        if (!json_.at('"')) {
            throw shape_error{json_.offset(),
                              thing_context(name, position) +
                                  ": the first element must be a string (the thing's text)"};
        }
        json_.read_string(&t.text);
        json_.skip_space();
        if (json_.at(']')) {
            throw shape_error{json_.offset(), thing_context(name, position) +
                                                  ": the second element must be true or false"};
        }
        json_.end_of_array(open); // takes the comma: ']' was handled above
        if (json_.take_word("true")) {
            t.done = true;
        } else if (json_.take_word("false")) {
            t.done = false;
        } else {
            throw shape_error{json_.offset(), thing_context(name, position) +
                                                  ": the second element must be true or false"};
        }
        // The board's object, the group's list and the thing: three levels.
        while (!json_.end_of_array(open)) {
            json_.read_value(&t.extra.emplace_back(), 3);
        }
    }

    json_scanner json_;
    std::vector<std::string>* repeated_names_;
};

// "LINE:COLUMN" of a byte offset, the form compilers use, so that editors
// and terminals can jump to it. Lines are counted by line feeds; columns
// count characters (code points, a tab as one), both from 1, and a byte
// order mark at the start is not counted. Every byte before an offset the
// reader reports has been checked as UTF-8, so counting the bytes that
// start a character is exact.
std::string where(std::string_view text, std::size_t offset) {
    const std::string_view before = text.substr(0, offset);
    const std::size_t line =
        1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
    const std::size_t line_start =
        before.rfind('\n') == std::string_view::npos ? 0 : before.rfind('\n') + 1;
    std::size_t column = 1;
    for (std::size_t i = line_start; i < offset; ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            ++column;
        }
    }
    return std::to_string(line) + ":" + std::to_string(column);
}

std::string_view without_bom(std::string_view bytes) {
    if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") {
        bytes.remove_prefix(3);
    }
    return bytes;
}

} // namespace

bool parse_board(std::string_view bytes, board& out, file_error& error, std::string_view file_name,
                 std::vector<std::string>* repeated_names) {
    const std::string_view text = without_bom(bytes);
    const auto message_at = [&](std::size_t offset, const std::string& message) {
        return std::string(file_name) + ":" + where(text, offset) + ": " + message;
    };
    try {
        std::vector<std::string> repeated;
        out = board_reader(text, &repeated).read_board();
        if (repeated_names != nullptr) {
            *repeated_names = std::move(repeated);
        }
    } catch (const json_syntax_error& e) {
        error.message = message_at(e.offset, e.message);
        return false;
    } catch (const shape_error& e) {
        try {
            json_scanner::check_document(text);
        } catch (const json_syntax_error& s) {
            error.message = message_at(s.offset, s.message);
            return false;
        }
        error.message = message_at(e.offset, e.message);
        return false;
    }
    return true;
}

bool refuses_start(std::string_view first_bytes, file_error& error, std::string_view file_name) {
    const std::string_view text = without_bom(first_bytes);
    const std::size_t first = text.find_first_not_of(" \t\n\r");
    if (first == std::string_view::npos ||
        std::string_view("{[\"-0123456789tfn").find(text[first]) != std::string_view::npos) {
        return false;
    }
    // Only the first value's first byte is at fault, so the first bytes
    // give the message the whole file would.
    board unused;
    return !parse_board(first_bytes, unused, error, file_name);
}

} // namespace todo
