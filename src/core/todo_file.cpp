#include "todo_file.hpp"

#include "text.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <system_error>
#include <unordered_set>
#include <utility>

namespace todo {

// ---------------------------------------------------------------------------
// The board

const group* group_map::find(std::string_view name) const {
    for (const group& g : entries_) {
        if (g.name == name) {
            return &g;
        }
    }
    return nullptr;
}

group* group_map::find(std::string_view name) {
    return const_cast<group*>(std::as_const(*this).find(name));
}

void group_map::insert_or_assign(std::string name, std::vector<thing> things) {
    if (group* existing = find(name)) {
        existing->things = std::move(things);
        return;
    }
    entries_.push_back(group{std::move(name), std::move(things)});
}

void group_map::append_thing(group& g, std::string text) {
    g.things.push_back(thing{std::move(text), false, {}});
}

void group_map::delete_thing(group& g, std::size_t position) {
    if (position < g.things.size()) {
        g.things.erase(g.things.begin() + static_cast<std::ptrdiff_t>(position));
    }
}

void group_map::flip_done(group& g, std::size_t position) {
    if (position < g.things.size()) {
        g.things[position].done = !g.things[position].done;
    }
}

namespace {

// Arrays and objects may nest this deep and no deeper. A board needs three
// levels; the bound only keeps a hostile file from exhausting the stack of
// the recursive reader and writer.
constexpr std::size_t max_depth = 512;

constexpr char line_end = '\n';

// ---------------------------------------------------------------------------
// Byte classes

struct byte_classes {
    // A byte a string in the file may hold as it is: printable ASCII and DEL,
    // without the quote and the backslash.
    bool read_plain[256] = {};
    // A byte the writer copies as it is: U+0020 to U+007E, without the quote
    // and the backslash.
    bool write_plain[256] = {};
};

constexpr byte_classes make_byte_classes() {
    byte_classes c;
    for (int b = 0x20; b < 0x80; ++b) {
        c.read_plain[b] = b != '"' && b != '\\';
        c.write_plain[b] = b != '"' && b != '\\' && b != 0x7F;
    }
    return c;
}

constexpr byte_classes classes = make_byte_classes();

// Eight bytes at a time: whether any of them needs a closer look. Texts are
// mostly plain ASCII runs, and this keeps the reader and writer near memory
// speed on them.
constexpr std::uint64_t ones = 0x0101010101010101ULL;
constexpr std::uint64_t highs = 0x8080808080808080ULL;

inline std::uint64_t load8(const char* p) {
    std::uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

// High bit set in a byte lane where the byte equals b (exact as to whether
// any lane matches, which is all the callers ask).
inline std::uint64_t lanes_equal(std::uint64_t w, unsigned char b) {
    const std::uint64_t x = w ^ (ones * b);
    return (x - ones) & ~x;
}

// The lanes holding a byte the reader must look at: a control character,
// a quote, a backslash or a non-ASCII byte. A borrow only carries upwards
// out of a lane that matched, so the lowest flagged lane is exact.
inline std::uint64_t read_attention(std::uint64_t w) {
    const std::uint64_t below_space = (w - ones * 0x20) & ~w;
    return (below_space | lanes_equal(w, '"') | lanes_equal(w, '\\') | w) & highs;
}

// The same for the writer, which also escapes DEL.
inline std::uint64_t write_attention(std::uint64_t w) {
    const std::uint64_t below_space = (w - ones * 0x20) & ~w;
    return (below_space | lanes_equal(w, '"') | lanes_equal(w, '\\') | lanes_equal(w, 0x7F) | w) &
           highs;
}

// Skips the plain bytes of a string from p, eight at a time where it can.
// On a little-endian machine the lowest flagged lane is the first byte to
// look at; elsewhere the byte loop finds it.
template <std::uint64_t (*attention)(std::uint64_t)>
inline const char* skip_plain(const char* p, const char* end, const bool (&plain)[256]) {
    while (end - p >= 8) {
        const std::uint64_t mask = attention(load8(p));
        if (mask != 0) {
            if constexpr (std::endian::native == std::endian::little) {
                return p + static_cast<std::size_t>(std::countr_zero(mask)) / 8;
            }
            break;
        }
        p += 8;
    }
    while (p < end && plain[static_cast<unsigned char>(*p)]) {
        ++p;
    }
    return p;
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

constexpr char hex_digits[] = "0123456789abcdef";

std::string hex_byte(unsigned char b) {
    return std::string("0x") + "0123456789ABCDEF"[b >> 4] + "0123456789ABCDEF"[b & 0xF];
}

// ---------------------------------------------------------------------------
// Output

// A buffer that either grows into a string (board_to_json) or is written to
// a file descriptor whenever it fills (save_board), so that a large board is
// never held twice in memory.
// The buffer of a file being written; whatever asks for room in one piece
// must stay below it.
constexpr std::size_t file_buffer_size = std::size_t{1} << 20;

class emitter {
  public:
    emitter(std::string& into, std::size_t expected_size) : into_(&into) {
        into_->resize(std::max<std::size_t>(expected_size, 64));
        start_ = into_->data();
        cur_ = start_;
        lim_ = start_ + into_->size();
    }

    emitter(int fd, std::size_t buffer_size)
        : fd_(fd), owned_(new char[buffer_size]), start_(owned_.get()), cur_(start_),
          lim_(start_ + buffer_size) {}

    emitter(const emitter&) = delete;
    emitter& operator=(const emitter&) = delete;

    // Makes room for n more bytes. A file emitter can only flush, so there
    // n must not exceed its buffer (see file_buffer_size); a string grows.
    void need(std::size_t n) {
        if (static_cast<std::size_t>(lim_ - cur_) < n) {
            make_room(n);
        }
    }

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

    void put(std::string_view s) { put(s.data(), s.size()); }

    // Direct access after need().
    char*& cursor() { return cur_; }

    // Ends the output: trims the string, or writes what is left to the file.
    void finish() {
        if (into_ != nullptr) {
            into_->resize(static_cast<std::size_t>(cur_ - start_));
        } else {
            flush();
        }
    }

    // The errno of the first failed write, or 0.
    int write_error() const { return write_error_; }

  private:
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
        const char* p = start_;
        while (p < cur_ && write_error_ == 0) {
            const ssize_t written = ::write(fd_, p, static_cast<std::size_t>(cur_ - p));
            if (written < 0) {
                if (errno != EINTR) {
                    write_error_ = errno;
                }
                continue;
            }
            if (written == 0) {
                write_error_ = EIO;
                break;
            }
            p += written;
        }
        if (write_error_ == 0 && cur_ > start_) {
            // Start writing this part to the disk now, while the next one is
            // being made, so that the fsync before the rename has little
            // left to wait for. Only a hint: its failure changes nothing.
            const auto length = static_cast<off_t>(cur_ - start_);
            ::sync_file_range(fd_, flushed_, length, SYNC_FILE_RANGE_WRITE);
            flushed_ += length;
        }
        // After a failure the rest is dropped; the caller sees the error.
        cur_ = start_;
    }

    std::string* into_ = nullptr;
    int fd_ = -1;
    std::unique_ptr<char[]> owned_;
    char* start_ = nullptr;
    char* cur_ = nullptr;
    char* lim_ = nullptr;
    int write_error_ = 0;
    off_t flushed_ = 0;
};

constexpr std::size_t indent_width = 4;

// A line break and the indentation of a line `level` steps in.
std::string line_and_indent(std::size_t level) {
    return line_end + std::string(level * indent_width, ' ');
}

void put_line_and_indent(emitter& out, std::size_t level) {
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

void put_u_escape(char*& p, unsigned unit) {
    p[0] = '\\';
    p[1] = 'u';
    p[2] = hex_digits[(unit >> 12) & 0xF];
    p[3] = hex_digits[(unit >> 8) & 0xF];
    p[4] = hex_digits[(unit >> 4) & 0xF];
    p[5] = hex_digits[unit & 0xF];
    p += 6;
}

// A string as JSON in ASCII only: the short escapes where JSON has them,
// \u escapes (lowercase) for everything else outside U+0020..U+007E, an
// astral character as its UTF-16 surrogate pair.
void put_string(emitter& out, std::string_view s) {
    out.put('"');
    const char* const begin = s.data();
    const char* const end = begin + s.size();
    const char* p = begin;
    while (p < end) {
        const char* run = p;
        p = skip_plain<write_attention>(p, end, classes.write_plain);
        out.put(run, static_cast<std::size_t>(p - run));
        if (p == end) {
            break;
        }
        out.need(12);
        char*& o = out.cursor();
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
                o += 2;
            } else {
                put_u_escape(o, c);
            }
            continue;
        }
        std::size_t i = static_cast<std::size_t>(p - begin);
        const char32_t cp = next_code_point(s, i);
        p = begin + i;
        if (cp > 0xFFFF) {
            const char32_t v = cp - 0x10000;
            put_u_escape(o, static_cast<unsigned>(0xD800 + (v >> 10)));
            put_u_escape(o, static_cast<unsigned>(0xDC00 + (v & 0x3FF)));
        } else {
            put_u_escape(o, static_cast<unsigned>(cp));
        }
    }
    out.put('"');
}

// A value that starts on a line indented by `level` steps; its entries go
// one step further in.
void put_value(emitter& out, const json_value& v, std::size_t level) {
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

// A piece of the layout, padded so that it is always copied at one width
// and only its real size kept.
struct layout_piece {
    static constexpr std::size_t width = 32;
    char bytes[width] = {};
    std::size_t size = 0;

    explicit layout_piece(const std::string& text) : size(std::min(text.size(), width)) {
        std::memcpy(bytes, text.data(), size);
    }
};

// The usual thing, a text of plain ASCII and no extra elements, in a few
// fixed-size copies instead of a put for every piece of the layout: most
// of a board file is this, and most of this is indentation. Returns false,
// having written nothing, for any other thing.
bool put_plain_thing(emitter& out, const thing& t, bool first) {
    constexpr std::size_t longest_text = 4096;
    static_assert(longest_text + 2 * layout_piece::width <= file_buffer_size);
    const std::string_view text = t.text;
    if (!t.extra.empty() || text.size() > longest_text ||
        skip_plain<write_attention>(text.data(), text.data() + text.size(), classes.write_plain) !=
            text.data() + text.size()) {
        return false;
    }
    // What stands before and after the text, as the general path writes it;
    // the head starts with the comma that separates it from the thing before.
    static const layout_piece head("," + line_and_indent(2) + "[" + line_and_indent(3) + "\"");
    static const layout_piece tails[2] = {
        layout_piece("\"," + line_and_indent(3) + "false" + line_and_indent(2) + "]"),
        layout_piece("\"," + line_and_indent(3) + "true" + line_and_indent(2) + "]")};
    const layout_piece& tail = tails[t.done ? 1 : 0];

    out.need(2 * layout_piece::width + text.size());
    char*& o = out.cursor();
    const std::size_t skip = first ? 1 : 0;
    std::memcpy(o, head.bytes + skip, layout_piece::width - 1);
    o += head.size - skip;
    std::memcpy(o, text.data(), text.size());
    o += text.size();
    std::memcpy(o, tail.bytes, layout_piece::width);
    o += tail.size;
    return true;
}

void put_board(emitter& out, const group_map& groups) {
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
            if (put_plain_thing(out, t, first_thing)) {
                first_thing = false;
                continue;
            }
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

// ---------------------------------------------------------------------------
// Input

// A file that is not JSON: where (a byte offset) and what.
struct syntax_error {
    std::size_t offset;
    std::string message;
};

// A JSON file that is not a board.
struct shape_error {
    std::string message;
};

// Names in messages are shown as the JSON string they are in the file
// (ASCII, escaped, so the message stays one line), shortened when long.
std::string quoted_for_message(std::string_view name) {
    constexpr std::size_t longest = 40;
    std::string shown;
    emitter out(shown, name.size() + 8);
    if (code_point_count(name) > longest) {
        put_string(out, std::string(code_point_prefix(name, longest - 3)) + "...");
    } else {
        put_string(out, name);
    }
    out.finish();
    return shown;
}

std::string group_context(std::string_view name) {
    return "group " + quoted_for_message(name);
}

std::string thing_context(std::string_view name, std::size_t position) {
    return group_context(name) + ", thing " + std::to_string(position);
}

// A strict RFC 8259 reader that builds the board directly. Values that play
// no part in the board (the extra elements of a thing) are kept as
// json_value; `nullptr` as the destination only checks the syntax.
class reader {
  public:
    explicit reader(std::string_view text)
        : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()) {}

    // The whole file as a board.
    void read_board(std::vector<group>& groups) {
        skip_space();
        if (p_ == end_) {
            fail(p_, "the file holds no JSON value; a board looks like {\"To do\": []}");
        }
        if (*p_ != '{') {
            throw shape_error{"the top-level value must be an object of groups"};
        }
        const char* const open = p_;
        ++p_;
        skip_space();

        // Names index into `groups`, so that a name given twice is found in
        // constant time without keeping a second copy of every name.
        struct name_hash {
            const std::vector<group>* groups;
            std::size_t operator()(std::size_t i) const {
                return std::hash<std::string_view>{}((*groups)[i].name);
            }
        };
        struct name_equal {
            const std::vector<group>* groups;
            bool operator()(std::size_t a, std::size_t b) const {
                return (*groups)[a].name == (*groups)[b].name;
            }
        };
        std::unordered_set<std::size_t, name_hash, name_equal> index(16, name_hash{&groups},
                                                                     name_equal{&groups});
        std::vector<thing> scratch;

        if (p_ < end_ && *p_ == '}') {
            ++p_;
        } else {
            bool first = true;
            for (;;) {
                expect_member_name(open, first);
                first = false;
                std::string name;
                read_string(&name);
                expect_colon();
                std::vector<thing> things;
                read_things(name, things, scratch);
                groups.push_back(group{std::move(name), std::move(things)});
                const auto [at, added] = index.insert(groups.size() - 1);
                if (!added) {
                    // The later list wins; the group keeps its first place.
                    groups[*at].things = std::move(groups.back().things);
                    groups.pop_back();
                }
                if (end_of_object(open)) {
                    break;
                }
            }
        }
        expect_end();
    }

    // The whole file as any JSON value, for the syntax alone.
    void check_document() {
        skip_space();
        read_value(nullptr, 0);
        expect_end();
    }

  private:
    [[noreturn]] void fail(const char* at, std::string message) {
        throw syntax_error{static_cast<std::size_t>(at - begin_), std::move(message)};
    }

    // Written boards are mostly indentation, so runs of spaces are taken
    // up to eight at a time.
    void skip_space() {
        const char* p = p_;
        while (p < end_) {
            const char c = *p;
            if (c == ' ' && end_ - p >= 8) {
                const std::uint64_t other = load8(p) ^ (ones * ' ');
                if (other == 0) {
                    p += 8;
                } else if constexpr (std::endian::native == std::endian::little) {
                    p += std::countr_zero(other) / 8; // at least 1: *p is a space
                } else {
                    ++p;
                }
            } else if (c == ' ' || c == '\n' || c == '\r' || c == '\t') {
                ++p;
            } else {
                break;
            }
        }
        p_ = p;
    }

    void expect_end() {
        skip_space();
        if (p_ != end_) {
            fail(p_,
                 "expected the end of the file after the top-level value, found " + describe(p_));
        }
    }

    // What stands at p, for a message.
    std::string describe(const char* p) const {
        const auto c = static_cast<unsigned char>(*p);
        if (c >= 0x21 && c < 0x7F) {
            return std::string("'") + static_cast<char>(c) + "'";
        }
        if (c < 0x80) {
            std::string s = "U+00";
            s += "0123456789ABCDEF"[c >> 4];
            s += "0123456789ABCDEF"[c & 0xF];
            return s;
        }
        const std::size_t length = utf8_length(p);
        if (length == 0) {
            return "the byte " + hex_byte(c);
        }
        std::size_t i = 0;
        const char32_t cp =
            next_code_point(std::string_view(p, static_cast<std::size_t>(end_ - p)), i);
        static constexpr char upper_hex[] = "0123456789ABCDEF";
        std::string s = "U+";
        bool started = false;
        for (int shift = 20; shift >= 0; shift -= 4) {
            const unsigned digit = (cp >> shift) & 0xF;
            if (digit != 0 || shift < 16 || started) {
                s += upper_hex[digit];
                started = true;
            }
        }
        return s;
    }

    // The length of the strict UTF-8 sequence at p (which is not ASCII), or
    // 0 where the bytes are not UTF-8: overlong forms, encoded surrogates,
    // code points past U+10FFFF and cut-off sequences all count as not.
    std::size_t utf8_length(const char* p) const {
        const auto b = [&](std::size_t k) { return static_cast<unsigned char>(p[k]); };
        const std::size_t left = static_cast<std::size_t>(end_ - p);
        const unsigned char lead = b(0);
        std::size_t length = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0) {
                low = 0xA0;
            } else if (lead == 0xED) {
                high = 0x9F;
            }
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0) {
                low = 0x90;
            } else if (lead == 0xF4) {
                high = 0x8F;
            }
        } else {
            return 0;
        }
        if (left < length || b(1) < low || b(1) > high) {
            return 0;
        }
        for (std::size_t k = 2; k < length; ++k) {
            if ((b(k) & 0xC0) != 0x80) {
                return 0;
            }
        }
        return length;
    }

    [[noreturn]] void fail_utf8(const char* at) {
        std::string bytes;
        for (const char* q = at; q < end_ && q < at + 4; ++q) {
            if (q > at && (static_cast<unsigned char>(*q) & 0xC0) != 0x80) {
                break;
            }
            if (!bytes.empty()) {
                bytes += ' ';
            }
            bytes += hex_byte(static_cast<unsigned char>(*q));
        }
        fail(at, "the bytes " + bytes + " are not valid UTF-8");
    }

    // p_ at the opening quote. The content goes to *out when out is given.
    void read_string(std::string* out) {
        const char* const open = p_;
        ++p_;
        const char* run = p_;
        for (;;) {
            p_ = skip_plain<read_attention>(p_, end_, classes.read_plain);
            if (p_ == end_) {
                fail(open, "this string is not closed before the end of the file");
            }
            const auto c = static_cast<unsigned char>(*p_);
            if (c == '"') {
                if (out != nullptr && out->empty()) {
                    *out = std::string(run, p_); // the usual case: no escapes
                } else if (out != nullptr) {
                    out->append(run, p_);
                }
                ++p_;
                return;
            }
            if (c == '\\') {
                if (out != nullptr) {
                    out->append(run, p_);
                }
                read_escape(open, out);
                run = p_;
                continue;
            }
            if (c < 0x20) {
                fail(p_, "the control character " + describe(p_) +
                             " must be written as an escape in a string");
            }
            const std::size_t length = utf8_length(p_);
            if (length == 0) {
                fail_utf8(p_);
            }
            p_ += length;
        }
    }

    // Four hex digits at p_, or -1.
    int hex4_at(const char* p) const {
        if (end_ - p < 4) {
            return -1;
        }
        int value = 0;
        for (int k = 0; k < 4; ++k) {
            const int digit = hex_value(p[k]);
            if (digit < 0) {
                return -1;
            }
            value = value * 16 + digit;
        }
        return value;
    }

    // p_ at a backslash inside the string opened at `open`.
    void read_escape(const char* open, std::string* out) {
        const char* const at = p_;
        ++p_;
        if (p_ == end_) {
            fail(open, "this string is not closed before the end of the file");
        }
        char plain = 0;
        switch (*p_) {
        case '"':
            plain = '"';
            break;
        case '\\':
            plain = '\\';
            break;
        case '/':
            plain = '/';
            break;
        case 'b':
            plain = '\b';
            break;
        case 'f':
            plain = '\f';
            break;
        case 'n':
            plain = '\n';
            break;
        case 'r':
            plain = '\r';
            break;
        case 't':
            plain = '\t';
            break;
        case 'u': {
            ++p_;
            const int unit = hex4_at(p_);
            if (unit < 0) {
                fail(at, "expected four hexadecimal digits after \\u");
            }
            p_ += 4;
            char32_t cp = static_cast<char32_t>(unit);
            // A high surrogate directly followed by an escaped low one is
            // one character; a surrogate on its own is kept as it is.
            if (cp >= 0xD800 && cp <= 0xDBFF && end_ - p_ >= 6 && p_[0] == '\\' && p_[1] == 'u') {
                const int next = hex4_at(p_ + 2);
                if (next >= 0xDC00 && next <= 0xDFFF) {
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<char32_t>(next) - 0xDC00);
                    p_ += 6;
                }
            }
            if (out != nullptr) {
                append_code_point(*out, cp);
            }
            return;
        }
        default:
            fail(at, "a backslash followed by " + describe(p_) +
                         " is not a valid escape in a string (valid are \\\" \\\\ \\/ \\b \\f "
                         "\\n \\r \\t and \\u with four hexadecimal digits)");
        }
        ++p_;
        if (out != nullptr) {
            out->push_back(plain);
        }
    }

    // p_ at '-' or a digit. The text goes to *out as it stands.
    void read_number(std::string* out) {
        const char* const start = p_;
        if (*p_ == '-') {
            ++p_;
            if (p_ == end_ || !is_digit(*p_)) {
                fail(p_ == end_ ? start : p_, "expected a digit after '-' in a number");
            }
        }
        if (*p_ == '0') {
            ++p_;
            if (p_ < end_ && is_digit(*p_)) {
                fail(p_ - 1, "a number may not start with 0 followed by more digits");
            }
        } else {
            while (p_ < end_ && is_digit(*p_)) {
                ++p_;
            }
        }
        if (p_ < end_ && *p_ == '.') {
            ++p_;
            if (p_ == end_ || !is_digit(*p_)) {
                fail(p_ == end_ ? p_ - 1 : p_, "expected a digit after the decimal point");
            }
            while (p_ < end_ && is_digit(*p_)) {
                ++p_;
            }
        }
        if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
            ++p_;
            if (p_ < end_ && (*p_ == '+' || *p_ == '-')) {
                ++p_;
            }
            if (p_ == end_ || !is_digit(*p_)) {
                fail(p_ == end_ ? p_ - 1 : p_, "expected a digit in the exponent of a number");
            }
            while (p_ < end_ && is_digit(*p_)) {
                ++p_;
            }
        }
        if (out != nullptr) {
            out->assign(start, p_);
        }
    }

    bool take_word(std::string_view word) {
        if (static_cast<std::size_t>(end_ - p_) >= word.size() &&
            std::memcmp(p_, word.data(), word.size()) == 0) {
            p_ += word.size();
            return true;
        }
        return false;
    }

    [[noreturn]] void fail_no_value() {
        if (p_ == end_) {
            fail(p_, "the file ends where a value was expected");
        }
        switch (*p_) {
        case '/':
            fail(p_, "comments are not allowed in JSON");
        case '\'':
            fail(p_, "strings must be in double quotes");
        case 'N':
        case 'I':
            fail(p_, "NaN and Infinity are not allowed in JSON");
        case 't':
        case 'f':
        case 'n':
            fail(p_, "expected true, false or null");
        default:
            fail(p_, "expected a value (an object, array, string, number, true, false or "
                     "null), found " +
                         describe(p_));
        }
    }

    // p_ at the first byte of a value (after the space before it).
    void read_value(json_value* out, std::size_t depth) {
        if (p_ == end_) {
            fail_no_value();
        }
        switch (*p_) {
        case '{':
            read_object(out, depth + 1);
            return;
        case '[':
            read_array(out, depth + 1);
            return;
        case '"':
            if (out != nullptr) {
                out->type = json_value::kind::string;
                read_string(&out->text);
            } else {
                read_string(nullptr);
            }
            return;
        case '-':
        case '0':
        case '1':
        case '2':
        case '3':
        case '4':
        case '5':
        case '6':
        case '7':
        case '8':
        case '9':
            if (out != nullptr) {
                out->type = json_value::kind::number;
                read_number(&out->text);
            } else {
                read_number(nullptr);
            }
            return;
        default:
            break;
        }
        if (take_word("true")) {
            set_boolean(out, true);
        } else if (take_word("false")) {
            set_boolean(out, false);
        } else if (take_word("null")) {
            if (out != nullptr) {
                out->type = json_value::kind::null;
            }
        } else {
            fail_no_value();
        }
    }

    static void set_boolean(json_value* out, bool value) {
        if (out != nullptr) {
            out->type = json_value::kind::boolean;
            out->boolean = value;
        }
    }

    void check_depth(std::size_t depth) {
        if (depth > max_depth) {
            fail(p_,
                 "arrays and objects nest deeper than " + std::to_string(max_depth) + " levels");
        }
    }

    // After an element of the array opened at `open`: true at its end.
    bool end_of_array(const char* open) {
        skip_space();
        if (p_ == end_) {
            fail(open, "this array is not closed before the end of the file");
        }
        if (*p_ == ']') {
            ++p_;
            return true;
        }
        if (*p_ != ',') {
            fail(p_, "expected ',' or ']' in an array, found " + describe(p_));
        }
        ++p_;
        skip_space();
        if (p_ < end_ && *p_ == ']') {
            fail(p_, "a comma is not allowed before ']'");
        }
        return false;
    }

    // After a member of the object opened at `open`: true at its end.
    bool end_of_object(const char* open) {
        skip_space();
        if (p_ == end_) {
            fail(open, "this object is not closed before the end of the file");
        }
        if (*p_ == '}') {
            ++p_;
            return true;
        }
        if (*p_ != ',') {
            fail(p_, "expected ',' or '}' in an object, found " + describe(p_));
        }
        ++p_;
        skip_space();
        return false;
    }

    void expect_member_name(const char* open, bool first) {
        if (p_ == end_) {
            fail(open, "this object is not closed before the end of the file");
        }
        if (*p_ == '"') {
            return;
        }
        if (*p_ == '}' && !first) {
            fail(p_, "a comma is not allowed before '}'");
        }
        if (*p_ == '\'') {
            fail(p_, "member names must be in double quotes");
        }
        if (*p_ == '/') {
            fail(p_, "comments are not allowed in JSON");
        }
        fail(p_, std::string("expected a member name in double quotes") + (first ? " or '}'" : "") +
                     ", found " + describe(p_));
    }

    void expect_colon() {
        skip_space();
        if (p_ == end_) {
            fail(p_, "the file ends where ':' was expected");
        }
        if (*p_ != ':') {
            fail(p_, "expected ':' after a member name, found " + describe(p_));
        }
        ++p_;
        skip_space();
    }

    void read_array(json_value* out, std::size_t depth) {
        check_depth(depth);
        const char* const open = p_;
        ++p_;
        skip_space();
        if (out != nullptr) {
            out->type = json_value::kind::array;
        }
        if (p_ < end_ && *p_ == ']') {
            ++p_;
            return;
        }
        do {
            json_value* item = out != nullptr ? &out->items.emplace_back() : nullptr;
            read_value(item, depth);
        } while (!end_of_array(open));
    }

    void read_object(json_value* out, std::size_t depth) {
        check_depth(depth);
        const char* const open = p_;
        ++p_;
        skip_space();
        if (out != nullptr) {
            out->type = json_value::kind::object;
        }
        if (p_ < end_ && *p_ == '}') {
            ++p_;
            return;
        }
        bool first = true;
        do {
            expect_member_name(open, first);
            first = false;
            std::string* name = nullptr;
            json_value* value = nullptr;
            if (out != nullptr) {
                auto& member = out->members.emplace_back(std::string(), json_value());
                name = &member.first;
                value = &member.second;
            }
            read_string(name);
            expect_colon();
            read_value(value, depth);
        } while (!end_of_object(open));
    }

    // A group's list; p_ at the value after the name's colon. Things are
    // gathered in `scratch` first so that the list gets exactly its size.
    void read_things(std::string_view name, std::vector<thing>& things,
                     std::vector<thing>& scratch) {
        if (p_ == end_) {
            fail_no_value();
        }
        if (*p_ != '[') {
            throw shape_error{group_context(name) +
                              ": the value must be a list of things (an array)"};
        }
        const char* const open = p_;
        ++p_;
        skip_space();
        if (p_ < end_ && *p_ == ']') {
            ++p_;
            return;
        }
        scratch.clear();
        std::size_t position = 0;
        do {
            ++position;
            read_thing(name, position, scratch.emplace_back());
        } while (!end_of_array(open));
        things.assign(std::make_move_iterator(scratch.begin()),
                      std::make_move_iterator(scratch.end()));
    }

    // One thing: [text, done, extra...]; p_ at its first byte.
    void read_thing(std::string_view name, std::size_t position, thing& t) {
        if (p_ == end_) {
            fail_no_value();
        }
        if (*p_ != '[') {
            throw shape_error{thing_context(name, position) +
                              ": a thing must be an array of a text and true or false"};
        }
        const char* const open = p_;
        ++p_;
        skip_space();
        if (p_ == end_) {
            fail(open, "this array is not closed before the end of the file");
        }
        if (*p_ != '"') {
            throw shape_error{thing_context(name, position) +
                              ": the first element must be a string (the thing's text)"};
        }
        read_string(&t.text);
        skip_space();
        if (p_ < end_ && *p_ == ']') {
            throw shape_error{thing_context(name, position) +
                              ": the second element must be true or false"};
        }
        end_of_array(open); // takes the comma: ']' was handled above
        if (take_word("true")) {
            t.done = true;
        } else if (take_word("false")) {
            t.done = false;
        } else {
            throw shape_error{thing_context(name, position) +
                              ": the second element must be true or false"};
        }
        while (!end_of_array(open)) {
            read_value(&t.extra.emplace_back(), 3);
        }
    }

    const char* begin_;
    const char* p_;
    const char* end_;
};

// "line L, column C" of a byte offset. Lines are counted by line feeds;
// columns count characters (code points, a tab as one), both from 1, and a
// byte order mark at the start is not counted. Every byte before an offset
// the reader reports has been checked as UTF-8, so counting the bytes that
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
    return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

std::string_view without_bom(std::string_view bytes) {
    if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") {
        bytes.remove_prefix(3);
    }
    return bytes;
}

} // namespace

bool parse_board(std::string_view bytes, group_map& out, file_error& error,
                 std::string_view file_name) {
    const std::string_view text = without_bom(bytes);
    std::vector<group> groups;
    try {
        reader(text).read_board(groups);
    } catch (const syntax_error& e) {
        error.message = std::string(file_name) + ": " + where(text, e.offset) + ": " + e.message;
        return false;
    } catch (const shape_error& e) {
        // A file that is not JSON at all is reported as such, wherever the
        // first fault of shape stood; only a JSON file gets the shape message.
        try {
            reader(text).check_document();
        } catch (const syntax_error& s) {
            error.message =
                std::string(file_name) + ": " + where(text, s.offset) + ": " + s.message;
            return false;
        }
        error.message = std::string(file_name) + ": " + e.message;
        return false;
    }
    out.entries_ = std::move(groups);
    return true;
}

std::string board_to_json(const group_map& groups) {
    // The size of the layout when every text is plain ASCII and no thing
    // carries extra elements: one allocation for the usual board.
    std::size_t estimate = 2;
    for (const group& g : groups) {
        estimate += 16 + g.name.size();
        for (const thing& t : g.things) {
            estimate += 55 + t.text.size();
        }
    }
    std::string json;
    emitter out(json, estimate);
    put_board(out, groups);
    out.finish();
    return json;
}

// ---------------------------------------------------------------------------
// The file

namespace {

std::string system_message(int err) {
    return std::strerror(err);
}

// A file's bytes, read whole into a buffer of their own. (Mapping the file
// would read faster, but another program shortening it meanwhile would then
// crash the board instead of giving a refusal.)
class file_bytes {
  public:
    std::string_view view() const { return {buffer_.get(), size_}; }

    // Reads to the end of the file; false with err set on failure.
    bool read(int fd, std::size_t expected, int& err) {
        // One more byte than expected, so that the end is seen in one read.
        std::size_t capacity = expected + 1;
        buffer_ = std::make_unique_for_overwrite<char[]>(capacity);
        size_ = 0;
        for (;;) {
            if (size_ == capacity) {
                // The file grew while being read.
                capacity *= 2;
                auto larger = std::make_unique_for_overwrite<char[]>(capacity);
                std::memcpy(larger.get(), buffer_.get(), size_);
                buffer_ = std::move(larger);
            }
            const ssize_t n = ::read(fd, buffer_.get() + size_, capacity - size_);
            if (n < 0) {
                if (errno == EINTR) {
                    continue;
                }
                err = errno;
                return false;
            }
            if (n == 0) {
                return true;
            }
            size_ += static_cast<std::size_t>(n);
        }
    }

  private:
    std::unique_ptr<char[]> buffer_;
    std::size_t size_ = 0;
};

bool read_whole_file(int fd, file_bytes& bytes, int& err) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        err = errno;
        return false;
    }
    const auto size = static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 0);
    return bytes.read(fd, S_ISREG(st.st_mode) ? size : 64 * 1024, err);
}

// Follows a chain of symbolic links to the file they end at, which need not
// exist yet. Returns 0 or an errno.
int resolve_links(std::filesystem::path path, std::filesystem::path& target) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) {
            if (errno == ENOENT) {
                target = path;
                return 0;
            }
            return errno;
        }
        if (!S_ISLNK(st.st_mode)) {
            target = path;
            return 0;
        }
        std::string link(PATH_MAX, '\0');
        const ssize_t n = ::readlink(path.c_str(), link.data(), link.size());
        if (n < 0) {
            return errno;
        }
        if (static_cast<std::size_t>(n) >= link.size()) {
            return ENAMETOOLONG;
        }
        link.resize(static_cast<std::size_t>(n));
        const std::filesystem::path next(link);
        path = next.is_absolute() ? next : path.parent_path() / next;
    }
    return ELOOP;
}

// The permission bits a newly created file gets. The umask can only be read
// by setting it, so it is set back at once (the program has one thread).
mode_t creation_mode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

} // namespace

bool load_board(const std::filesystem::path& path, group_map& out, file_error& error) {
    const std::string name = path.string();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        if (err == ENOENT) {
            std::error_code ec;
            std::filesystem::path dir = std::filesystem::absolute(path, ec).parent_path();
            if (ec) {
                dir = path.parent_path();
            }
            error.message = name + ": no such file in " + dir.string() +
                            "; create it with a board such as {\"To do\": []}";
        } else {
            error.message = name + ": could not read the file: " + system_message(err);
        }
        return false;
    }
    file_bytes bytes;
    int err = 0;
    bool read_ok = false;
    try {
        read_ok = read_whole_file(fd, bytes, err);
    } catch (const std::bad_alloc&) {
        err = ENOMEM;
    }
    ::close(fd);
    if (!read_ok) {
        error.message = name + ": could not read the file: " + system_message(err);
        return false;
    }
    try {
        return parse_board(bytes.view(), out, error, name);
    } catch (const std::bad_alloc&) {
        error.message = name + ": could not load the board: " + system_message(ENOMEM);
        return false;
    }
}

bool save_board(const group_map& groups, const std::filesystem::path& path, file_error& error) {
    const std::string name = path.string();
    const auto failed = [&](int err) {
        error.message = name + ": could not save the board: " + system_message(err) +
                        " (the file was left as it was)";
        return false;
    };

    std::filesystem::path target;
    if (const int err = resolve_links(path, target); err != 0) {
        return failed(err);
    }
    std::filesystem::path dir = target.parent_path();
    if (dir.empty()) {
        dir = ".";
    }

    // The new file keeps the old one's permission bits and, where we may
    // set it, its owner; a new file gets what the umask allows.
    mode_t mode = 0;
    bool keep_owner = false;
    struct stat old {};
    if (::stat(target.c_str(), &old) == 0) {
        if (S_ISDIR(old.st_mode)) {
            return failed(EISDIR);
        }
        mode = old.st_mode & 07777;
        keep_owner = old.st_uid != ::geteuid() || old.st_gid != ::getegid();
    } else if (errno == ENOENT) {
        mode = creation_mode();
    } else {
        return failed(errno);
    }

    std::string temp = (dir / ("." + target.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        return failed(errno);
    }
    const auto failed_with_temp = [&](int err, bool open) {
        if (open) {
            ::close(fd);
        }
        ::unlink(temp.c_str());
        return failed(err);
    };

    int err = 0;
    try {
        emitter out(fd, file_buffer_size);
        put_board(out, groups);
        out.finish();
        err = out.write_error();
    } catch (const std::bad_alloc&) {
        err = ENOMEM;
    }
    if (err != 0) {
        return failed_with_temp(err, true);
    }
    if (keep_owner && ::fchown(fd, old.st_uid, old.st_gid) != 0) {
        // Not allowed to give the file away: it stays ours, which is still
        // a whole, readable board.
    }
    if (::fchmod(fd, mode) != 0 || ::fsync(fd) != 0) {
        return failed_with_temp(errno, true);
    }
    if (::close(fd) != 0) {
        return failed_with_temp(errno, false);
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        return failed_with_temp(errno, false);
    }
    // Make the rename itself durable. The board is already in place, so a
    // directory that cannot be synced is not a failed save.
    const int dir_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd >= 0) {
        ::fsync(dir_fd);
        ::close(dir_fd);
    }
    return true;
}

} // namespace todo
