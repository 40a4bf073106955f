// The writer goes through a small output buffer with three ways in: a byte,
// a run of bytes, and a fixed-size piece filled in place for an escape.
// Every thing takes the same path: a path of its own for the usual plain
// ASCII thing was measured at 1.1 to 1.2 times as fast on a plain board,
// too little to keep a second way of writing the layout in step.
#include "board_writer.hpp"

#include "json_bytes.hpp"
#include "utf8.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

namespace todo {

namespace {

using json_bytes::lower_hex;

constexpr char line_end = '\n';

// The buffer of a file's content; whatever asks for room in one piece must
// stay below it.
constexpr std::size_t file_buffer_size = std::size_t{1} << 20;
constexpr std::size_t smallest_file_buffer_size = std::size_t{4} << 10;

// Grows into a string, or hands its buffer to a bytes_writer whenever it
// fills. After a failed write the rest is dropped; finish() gives the error.
class output {
  public:
    output(std::string& into, std::size_t expected_size) : into_(&into) {
        into_->resize(std::max<std::size_t>(expected_size, 64));
        start_ = into_->data();
        cur_ = start_;
        lim_ = start_ + into_->size();
    }

    output(const bytes_writer& write, std::unique_ptr<char[]> buffer, std::size_t buffer_size)
        : write_(&write), owned_(std::move(buffer)), start_(owned_.get()), cur_(start_),
          lim_(start_ + buffer_size) {}

    output(const output&) = delete;
    output& operator=(const output&) = delete;

    void put(char c) {
        need(1);
        *cur_++ = c;
    }

    void put(const char* s, std::size_t n) {
        if (n <= static_cast<std::size_t>(lim_ - cur_)) {
            std::memcpy(cur_, s, n);
            cur_ += n;
            return;
        }
        put_across(s, n);
    }

    void put(std::string_view s) { put(s.data(), s.size()); }

    // A piece of at most `most` bytes, written in place: `fill` gets where
    // it goes and returns where it ended. For a buffer handed to a writer,
    // `most` must stay within the buffer (see file_buffer_size).
    template <class Fill> void put_fixed(std::size_t most, Fill&& fill) {
        need(most);
        cur_ = fill(cur_);
    }

    // Ends the output: trims the string, or writes what is left. Returns the
    // errno of the first failed write, or 0.
    int finish() {
        if (into_ != nullptr) {
            into_->resize(static_cast<std::size_t>(cur_ - start_));
        } else {
            flush();
        }
        return write_error_;
    }

  private:
    // A run that does not fit in what is left: the rest of the room filled,
    // then more made, as often as it takes.
    void put_across(const char* s, std::size_t n) {
        while (n > 0) {
            if (cur_ == lim_) {
                make_room(1);
            }
            const std::size_t take = std::min(n, static_cast<std::size_t>(lim_ - cur_));
            std::memcpy(cur_, s, take);
            cur_ += take;
            s += take;
            n -= take;
        }
    }

    void need(std::size_t n) {
        if (static_cast<std::size_t>(lim_ - cur_) < n) {
            make_room(n);
        }
    }

    void make_room(std::size_t n) {
        if (into_ != nullptr) {
            const std::size_t used = static_cast<std::size_t>(cur_ - start_);
            into_->resize(std::max(into_->size() * 2, used + n));
            start_ = into_->data();
            cur_ = start_ + used;
            lim_ = start_ + into_->size();
        } else {
            flush();
        }
    }

    void flush() {
        if (write_error_ == 0 && cur_ > start_) {
            write_error_ =
                (*write_)(std::string_view(start_, static_cast<std::size_t>(cur_ - start_)));
        }
        cur_ = start_;
    }

    std::string* into_ = nullptr;
    const bytes_writer* write_ = nullptr;
    std::unique_ptr<char[]> owned_;
    char* start_ = nullptr;
    char* cur_ = nullptr;
    char* lim_ = nullptr;
    int write_error_ = 0;
};

constexpr std::size_t indent_width = 4;

// A line break and the indentation of a line `level` steps in.
void put_line_and_indent(output& out, std::size_t level) {
    static constexpr std::size_t chunk = 64;
    static const std::string line_and_spaces = line_end + std::string(chunk, ' ');
    std::size_t n = level * indent_width;
    if (n <= chunk) {
        out.put(line_and_spaces.data(), 1 + n);
        return;
    }
    out.put(line_end);
    while (n > 0) {
        const std::size_t take = std::min(n, chunk);
        out.put(line_and_spaces.data() + 1, take);
        n -= take;
    }
}

// Each byte's two lower-case hex digits: a \u escape is two of them.
struct hex_pairs {
    char of[256][2];
};

constexpr hex_pairs make_hex_pairs() {
    hex_pairs h{};
    for (int b = 0; b < 256; ++b) {
        h.of[b][0] = lower_hex[b >> 4];
        h.of[b][1] = lower_hex[b & 0xF];
    }
    return h;
}

inline constexpr hex_pairs hex_of_byte = make_hex_pairs();

char* put_u_escape(char* p, unsigned unit) {
    p[0] = '\\';
    p[1] = 'u';
    std::memcpy(p + 2, hex_of_byte.of[(unit >> 8) & 0xFF], 2);
    std::memcpy(p + 4, hex_of_byte.of[unit & 0xFF], 2);
    return p + 6;
}

// The code point of the sequence at p, which starts with a byte of 0x80 or
// more, and its length, as next_code_point gives them: a lead byte and the
// continuation bytes it calls for, within the text. Anything else (which
// the program never stores) is left to next_code_point, one byte at a time.
// Texts in other scripts are such sequences one after another, so this is
// the writer's busiest step after copying plain runs.
char32_t code_point_at(std::string_view s, const char*& p) {
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    const auto left = static_cast<std::size_t>(s.data() + s.size() - p);
    const unsigned char lead = u[0];
    if ((lead & 0xE0) == 0xC0 && left >= 2 && is_continuation_byte(u[1])) {
        p += 2;
        return (char32_t{lead & 0x1Fu} << 6) | (u[1] & 0x3Fu);
    }
    if ((lead & 0xF0) == 0xE0 && left >= 3 && is_continuation_byte(u[1]) &&
        is_continuation_byte(u[2])) {
        p += 3;
        return (char32_t{lead & 0x0Fu} << 12) | (char32_t{u[1] & 0x3Fu} << 6) | (u[2] & 0x3Fu);
    }
    if ((lead & 0xF8) == 0xF0 && left >= 4 && is_continuation_byte(u[1]) &&
        is_continuation_byte(u[2]) && is_continuation_byte(u[3])) {
        p += 4;
        return (char32_t{lead & 0x07u} << 18) | (char32_t{u[1] & 0x3Fu} << 12) |
               (char32_t{u[2] & 0x3Fu} << 6) | (u[3] & 0x3Fu);
    }
    std::size_t i = static_cast<std::size_t>(p - s.data());
    const char32_t cp = next_code_point(s, i);
    p = s.data() + i;
    return cp;
}

// The escape of one character from p, at most 12 bytes: the short escapes
// where JSON has them, \u escapes for everything else outside U+0020 to
// U+007E, an astral character as its UTF-16 surrogate pair. Advances p.
char* put_escape(char* o, std::string_view s, const char*& p) {
    const auto c = static_cast<unsigned char>(*p);
    if (c < 0x80) {
        ++p;
        const char* short_form = nullptr;
        switch (c) {
        case '"':
            short_form = "\\\"";
            break;
        case '\\':
            short_form = "\\\\";
            break;
        case '\n':
            short_form = "\\n";
            break;
        case '\r':
            short_form = "\\r";
            break;
        case '\t':
            short_form = "\\t";
            break;
        case '\b':
            short_form = "\\b";
            break;
        case '\f':
            short_form = "\\f";
            break;
        default:
            break;
        }
        if (short_form != nullptr) {
            o[0] = short_form[0];
            o[1] = short_form[1];
            return o + 2;
        }
        return put_u_escape(o, c);
    }
    const char32_t cp = code_point_at(s, p);
    if (cp > 0xFFFF) {
        const char32_t v = cp - 0x10000;
        o = put_u_escape(o, static_cast<unsigned>(0xD800 + (v >> 10)));
        return put_u_escape(o, static_cast<unsigned>(0xDC00 + (v & 0x3FF)));
    }
    return put_u_escape(o, static_cast<unsigned>(cp));
}

// A string as JSON in ASCII only: plain runs copied, the rest escaped, a
// character after another while they come back to back.
void put_string(output& out, std::string_view s) {
    out.put('"');
    const char* p = s.data();
    const char* const end = p + s.size();
    while (p < end) {
        const char* run = p;
        p = json_bytes::skip_plain_write(p, end);
        if (p != run) {
            out.put(run, static_cast<std::size_t>(p - run));
        }
        while (p < end && !json_bytes::classes.write_plain[static_cast<unsigned char>(*p)]) {
            out.put_fixed(12, [&](char* o) { return put_escape(o, s, p); });
        }
    }
    out.put('"');
}

// A value that starts on a line indented by `level` steps; its entries go
// one step further in.
void put_value(output& out, const json_value& v, std::size_t level) {
    switch (v.type) {
    case json_value::kind::null:
        out.put("null");
        break;
    case json_value::kind::boolean:
        out.put(v.boolean ? "true" : "false");
        break;
    case json_value::kind::number:
        out.put(v.text);
        break;
    case json_value::kind::string:
        put_string(out, v.text);
        break;
    case json_value::kind::array:
        if (v.items.empty()) {
            out.put("[]");
            break;
        }
        out.put('[');
        for (std::size_t i = 0; i < v.items.size(); ++i) {
            if (i > 0) {
                out.put(',');
            }
            put_line_and_indent(out, level + 1);
            put_value(out, v.items[i], level + 1);
        }
        put_line_and_indent(out, level);
        out.put(']');
        break;
    case json_value::kind::object:
        if (v.members.empty()) {
            out.put("{}");
            break;
        }
        out.put('{');
        for (std::size_t i = 0; i < v.members.size(); ++i) {
            if (i > 0) {
                out.put(',');
            }
            put_line_and_indent(out, level + 1);
            put_string(out, v.members[i].first);
            out.put(": ");
            put_value(out, v.members[i].second, level + 1);
        }
        put_line_and_indent(out, level);
        out.put('}');
        break;
    }
}

void put_board(output& out, const board& groups) {
    if (groups.empty()) {
        out.put("{}");
        return;
    }
    out.put('{');
    bool first_group = true;
    for (const group& g : groups) {
        if (!first_group) {
            out.put(',');
        }
        first_group = false;
        put_line_and_indent(out, 1);
        put_string(out, g.name);
        out.put(": ");
        if (g.things.empty()) {
            out.put("[]");
            continue;
        }
        out.put('[');
        bool first_thing = true;
        for (const thing& t : g.things) {
            if (!first_thing) {
                out.put(',');
            }
            first_thing = false;
            put_line_and_indent(out, 2);
            out.put('[');
            put_line_and_indent(out, 3);
            put_string(out, t.text);
            out.put(',');
            put_line_and_indent(out, 3);
            out.put(t.done ? "true" : "false");
            for (const json_value& extra : t.extra) {
                out.put(',');
                put_line_and_indent(out, 3);
                put_value(out, extra, 3);
            }
            put_line_and_indent(out, 2);
            out.put(']');
        }
        put_line_and_indent(out, 1);
        out.put(']');
    }
    put_line_and_indent(out, 0);
    out.put('}');
}

} // namespace

std::string board_to_json(const board& b) {
    // The size of the layout when every text is plain ASCII and no thing
    // carries extra elements: one allocation for the usual board.
    std::size_t estimate = 2;
    for (const group& g : b) {
        estimate += 16 + g.name.size();
        for (const thing& t : g.things) {
            estimate += 55 + t.text.size();
        }
    }
    std::string json;
    output out(json, estimate);
    put_board(out, b);
    out.finish();
    return json;
}

int write_board(const board& b, const bytes_writer& write) {
    // The buffer is large so that the writes are few. Where memory is short
    // (the save of a board that ran out of it) a smaller one writes the
    // same bytes; anything asked for in one piece fits in the smallest.
    std::size_t size = file_buffer_size;
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[size]);
    while (buffer == nullptr && size > smallest_file_buffer_size) {
        size /= 16;
        buffer.reset(new (std::nothrow) char[size]);
    }
    if (buffer == nullptr) {
        return ENOMEM;
    }
    try {
        output out(write, std::move(buffer), size);
        put_board(out, b);
        return out.finish();
    } catch (const std::bad_alloc&) {
        return ENOMEM;
    }
}

std::string json_string(std::string_view text) {
    std::string shown;
    output out(shown, text.size() + 8);
    put_string(out, text);
    out.finish();
    return shown;
}

} // namespace todo
