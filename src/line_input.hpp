// Every way a line of the input is delivered, and the byte-level helpers
// the readings use to pick values out of a line. Only this room reads or
// writes a line_reader's fields.
#pragma once

#include "byte_scan.hpp"
#include "comet.hpp"
#include "vocabulary.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

namespace cometcsv {

// The highest column the readings look at for squeezed and trimmed copies.
inline constexpr std::size_t last_column = 80;

// A UTF-8 character split by a cut has at most this many bytes after it.
inline constexpr std::size_t utf8_lookahead = 3;

// Large blocks keep the per-line cost to a scan and a few compares.
inline constexpr std::size_t input_block_size = 128 * 1024;

inline constexpr std::size_t no_marks = SIZE_MAX / 2;

// The longest line a reading that reads long lines whole gets whole: web
// copies of circulars whose line feeds were lost hold a page in a line of
// a few thousand bytes. A longer one is cut here.
inline constexpr std::size_t longest_long_line = 1024 * 1024;

// What a line longer than the reader keeps held past its cut.
struct cut_line {
    std::int64_t line_number = 0;  // 0: no line was cut since last asked
    std::size_t length = 0;        // its bytes before the line feed
    bool has_time_label = false;   // a time label with a number after it, past the cut
    std::size_t time_label_at = 0;
    std::size_t kept = max_line_length;  // the bytes delivered
};

struct line_reader {
    byte_source source;
    // Room for one block behind an unfinished line carried over from the
    // last, with the bytes after a cut that tell a split character.
    std::array<char, input_block_size + max_line_length + utf8_lookahead + line_slack> block;
    std::size_t position = 0;
    std::size_t end = 0;
    bool at_end = false;
    bool failed = false;
    // Holds the kept part of a line that runs past the end of a block.
    std::array<char, max_line_length + line_slack> line_buffer;
    // Where each line ends in the 64 bytes from marked_from, a bit per byte
    // (no_marks: not looked at since the bytes last moved).
    std::size_t marked_from = no_marks;
    std::uint64_t line_ends = 0;
    // The look-ahead window: every mark of the bytes from window_from, which
    // hold the short lines of a block (no_marks: none since the bytes moved).
    std::size_t window_from = no_marks;
    window_marks window;
    // Physical lines delivered so far; lines skipped unread are not counted.
    std::int64_t line_number = 0;
    // Whether cut lines are looked at past their cut, and the last one.
    bool watches_cut_lines = false;
    cut_line last_cut;
    // The most bytes of a line delivered: max_line_length, or for a reading
    // that reads long lines whole, longest_long_line.
    std::size_t longest_line = max_line_length;
    // Holds a line longer than a block; grown only as far as long lines need.
    std::unique_ptr<char[]> long_line;
    std::size_t long_line_capacity = 0;
};

// From now on, lines longer than max_line_length are delivered whole, up to
// longest_long_line bytes.
inline void read_long_lines(line_reader& reader) { reader.longest_line = longest_long_line; }

// Whether a delivered line is longer than the lines marks are made for.
inline bool is_long_line(std::string_view line) { return line.size() > max_line_length; }

// The first bytes of the next line as far as they are read, for a guess
// at what it holds.
inline std::string_view next_line_start(const line_reader& reader, std::size_t wanted)
{
    return {reader.block.data() + reader.position, std::min(wanted, reader.end - reader.position)};
}

// From now on, lines longer than the reader keeps are looked at past their
// cut for a time label, for the explanations.
inline void watch_cut_lines(line_reader& reader) { reader.watches_cut_lines = true; }

// The line cut since the last call, if one was; watched lines only.
inline cut_line take_cut_line(line_reader& reader)
{
    cut_line cut = reader.last_cut;
    reader.last_cut = cut_line{};
    return cut;
}

// Tells lost of a line just read that was cut: at max_line_length before
// a time label it holds, or at longest_long_line whatever it holds.
inline void tell_of_cut_time_label(line_reader& reader, const lost_block_sink& lost)
{
    if (reader.last_cut.line_number == 0)
        return;
    cut_line cut = take_cut_line(reader);
    if (cut.has_time_label || cut.kept > max_line_length)
        report_lost_block(lost, time_label_past_cut(cut.line_number, cut.length, cut.time_label_at, cut.kept));
}

// Lines delivered so far, for the readings' explanations.
inline std::int64_t lines_read(const line_reader& reader) { return reader.line_number; }

// Whether the input failed, for the outcome of a run.
inline bool read_failed(const line_reader& reader) { return reader.failed; }

// Delivers the next line's text: at most max_line_length bytes of it, cut at
// a zero byte, without trailing control bytes. Returns false at end of input
// or on a read error (then reader.failed is set). The text stays valid until
// the next call.
bool read_line_slowly(line_reader& reader, std::string_view& line);

// The text the reader delivers for a line from its bytes before the line
// feed (and up to 3 after a cut): cut at a zero byte and at longest (a
// character the cut would split goes too), without trailing control bytes.
std::string_view delivered_text(const char* bytes, std::size_t size, std::size_t longest = max_line_length);

namespace window_detail {

// Lines that start this far into the window have their 64 bytes in it.
inline constexpr std::size_t window_reach = 64 * (window_words - 1);

// The word of marks for the 64 bytes at offset, below window_reach.
inline std::uint64_t word_at(const window_words_array& words, std::size_t offset)
{
    std::size_t index = offset / 64;
    return funnel_shift(words[index], words[index + 1], static_cast<unsigned>(offset % 64));
}

}  // namespace window_detail

// The same. Most lines end in the 64 bytes the reader marked last or in the
// next 64; those are delivered here, without a call.
inline bool read_line(line_reader& reader, std::string_view& line)
{
    std::size_t offset = reader.position - reader.marked_from;  // wraps when before the marks
    std::uint64_t ends = offset < 64 ? reader.line_ends >> offset : 0;
    std::size_t size;
    if (ends) {
        size = static_cast<std::size_t>(__builtin_ctzll(ends));
    } else {
        std::size_t from = offset < 64 ? reader.marked_from + 64 : reader.position;
        if (from + 64 > reader.end)
            return read_line_slowly(reader, line);
        reader.marked_from = from;
        // The window's line ends serve too, as for the heading after a block.
        std::size_t in_window = from - reader.window_from;  // wraps when before the window
        reader.line_ends = in_window < window_detail::window_reach
                               ? window_detail::word_at(reader.window.ends, in_window)
                               : line_end_marks(reader.block.data() + from);
        if (!reader.line_ends)
            return read_line_slowly(reader, line);
        size = from - reader.position + static_cast<std::size_t>(__builtin_ctzll(reader.line_ends));
    }
    static_assert(max_line_length >= 127, "a line found here is never cut");
    const char* start = reader.block.data() + reader.position;
    if (start[size] != '\n')
        return read_line_slowly(reader, line);
    reader.position += size + 1;
    ++reader.line_number;
    while (size > 0 && static_cast<unsigned char>(start[size - 1]) < 0x20)
        --size;
    line = {start, size};
    return true;
}

// Skips whole lines already read into the block whose first byte is
// neither first nor second, for a caller that would ignore them anyway.
void skip_lines_unless_first_byte(line_reader& reader, char first, char second);

// The same for lines whose first byte is not in the set wanted.
void skip_lines_unless_first_byte_in(line_reader& reader, const byte_set& wanted);

struct skipped_run {
    std::size_t count = 0;
    bool first_blank = false;  // the first line skipped holds white space alone
};

// Which of the lines a pass skips are looked at where they begin: with
// starts given, it stops at the first that begins with a pair of them;
// but when the line after them begins with one of moot_before, it looks
// at the first of them only.
struct line_watch {
    const byte_pairs* starts = nullptr;
    std::span<const std::string_view> moot_before;
};

// Skips whole lines already read into the block that hold neither a digit
// nor one of the letters, as watch says; counts them as read.
skipped_run skip_lines_without_digit_or(line_reader& reader, stop_letters letters, const line_watch& watch);

// Skips whole lines already read into the block in which no word can begin
// a label word and that do not begin as stops says, counting them as read.
skipped_run skip_lines_without_label_word(line_reader& reader, const line_start_stops& stops);

// Whether a delivered line held a form feed alone: the reader trims it with
// the other control bytes at a line's end, so its text is empty.
inline bool held_only_a_form_feed(std::string_view line) { return line.empty() && line.data()[0] == form_feed; }

// The non-white-space bytes of columns first..last of the line, as many as
// fit in out; returns how many were stored.
std::size_t squeeze_columns(std::string_view line, std::size_t first, std::size_t last,
                            std::span<char> out);

// Where to cut text at cut without splitting a UTF-8 character: when the
// bytes from cut on complete a character whose first bytes end the kept
// text, those first bytes go too. Any other bytes are cut where asked, so
// Latin-1 text is cut as it always was.
std::size_t whole_character_cut(std::string_view text, std::size_t cut);

// Columns first..last of the line without white space at either end, and
// without a character the cut at last would split.
std::string_view trimmed_columns(std::string_view line, std::size_t first,
                                      std::size_t last);

// A line delivered with its marks, whichever way it came.
struct marked_line {
    std::string_view text;
    line_marks marks;
    // Whether a value taken from the line may need quotes in a row: the line
    // holds a comma or a quote, or was not looked at for them.
    bool may_need_quotes = true;
};

static_assert(max_line_length <= 64 * marked_words);
static_assert(line_slack >= 63, "a line is marked 64 bytes at a time");

inline marked_line mark(std::string_view text)
{
    marked_line line;
    line.text = text;
    mark_line(text.data(), text.size(), line.marks);
    return line;
}


namespace window_detail {

// Moves the reader past the line of size bytes at its position and the
// line feed after it; returns its size without the control bytes that end it.
inline std::size_t pass_line(line_reader& reader, std::size_t size)
{
    const char* start = reader.block.data() + reader.position;
    reader.position += size + 1;
    ++reader.line_number;
    while (size > 0 && static_cast<unsigned char>(start[size - 1]) < 0x20)
        --size;
    return size;
}

// Delivers the line at the reader's position from the marks of its 64
// bytes, when it ends in them with a line feed.
inline bool take_marked(line_reader& reader, std::uint64_t ends, std::uint64_t equals, std::uint64_t text,
                        std::uint64_t quoted, marked_line& line)
{
    const char* start = reader.block.data() + reader.position;
    std::size_t size = static_cast<std::size_t>(__builtin_ctzll(ends | std::uint64_t{1} << 63));
    if (start[size] != '\n')
        return false;
    size = pass_line(reader, size);
    std::uint64_t in_line = (std::uint64_t{1} << size) - 1;  // size is below 64
    line.marks = line_marks{};
    line.marks.equals[0] = equals & in_line;
    line.marks.text[0] = text & in_line;
    line.may_need_quotes = (quoted & in_line) != 0;
    line.text = {start, size};
    return true;
}

// The same for a line of 64 to 127 bytes, with no line end in the 64
// bytes at offset in the window and its end in the window's next 64: the
// lines of ephemerides and observations are this long.
inline bool take_marked_long(line_reader& reader, std::size_t offset, marked_line& line)
{
    const window_marks& window = reader.window;
    if (offset + 64 >= window_reach)
        return false;
    std::uint64_t ends = word_at(window.ends, offset + 64);
    const char* start = reader.block.data() + reader.position;
    std::size_t size = 64 + static_cast<std::size_t>(__builtin_ctzll(ends | std::uint64_t{1} << 63));
    if (start[size] != '\n')
        return false;
    size = pass_line(reader, size);
    std::uint64_t first_in_line = size >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << size) - 1;
    std::uint64_t second_in_line = size > 64 ? (std::uint64_t{1} << (size - 64)) - 1 : 0;
    line.marks = line_marks{};
    line.marks.equals[0] = word_at(window.equals, offset) & first_in_line;
    line.marks.equals[1] = word_at(window.equals, offset + 64) & second_in_line;
    line.marks.text[0] = word_at(window.text, offset) & first_in_line;
    line.marks.text[1] = word_at(window.text, offset + 64) & second_in_line;
    line.may_need_quotes = ((word_at(window.quoted, offset) & first_in_line) |
                            (word_at(window.quoted, offset + 64) & second_in_line)) != 0;
    line.text = {start, size};
    return true;
}

// The general read, then the marks.
bool read_marked_line_slowly(line_reader& reader, marked_line& line);

// Too near the end of what has been read for a window: the one word of
// marks at the line's start, else the general read.
bool read_marked_line_near_end(line_reader& reader, marked_line& line);

}  // namespace window_detail

// read_line with the line's marks. The lines of a block are short and come
// one after another: they are taken from a window whose marks are made at
// once, and no line of it is looked at again. Near the end of what has been
// read, a line that ends in the 64 bytes from its start is found and marked
// in one look.
inline bool read_marked_line(line_reader& reader, marked_line& line)
{
    using namespace window_detail;
    std::size_t offset = reader.position - reader.window_from;  // wraps when before the window
    if (offset >= window_reach) {
        if (reader.end - reader.position < 64 * window_words)
            return read_marked_line_near_end(reader, line);
        reader.window_from = reader.position;
        mark_window(reader.block.data() + reader.position, window_words, reader.window);
        offset = 0;
    }
    const window_marks& window = reader.window;
    std::uint64_t ends = word_at(window.ends, offset);
    bool taken = ends ? take_marked(reader, ends, word_at(window.equals, offset), word_at(window.text, offset),
                                    word_at(window.quoted, offset), line)
                      : take_marked_long(reader, offset, line);
    return taken || read_marked_line_slowly(reader, line);
}

// Positions handed to the scans below: at most one past a line's end.
static_assert(max_line_length + 1 < 64 * marked_words);

// The first marked position at or after position, or none.
inline std::size_t next_marked(const mark_words& words, std::size_t position, std::size_t none)
{
    assert(position < 64 * marked_words);
    // Nearly every line is short: its marks are the first word, which stays in a register.
    if (position < 64)
        if (std::uint64_t bits = words[0] >> position)
            return position + static_cast<std::size_t>(__builtin_ctzll(bits));
    std::size_t word = position / 64;
    if (std::uint64_t bits = words[word] >> (position % 64))
        return position + static_cast<std::size_t>(__builtin_ctzll(bits));
    for (++word; word < marked_words; ++word)
        if (words[word])
            return word * 64 + static_cast<std::size_t>(__builtin_ctzll(words[word]));
    return none;
}

// The first unmarked position at or after position: for the text marks, a
// white-space byte or the end of the line.
inline std::size_t next_unmarked(const mark_words& words, std::size_t position)
{
    assert(position < 64 * marked_words);
    if (position < 64)
        if (std::uint64_t bits = ~words[0] >> position)
            return position + static_cast<std::size_t>(__builtin_ctzll(bits));
    std::size_t word = position / 64;
    if (std::uint64_t bits = ~words[word] >> (position % 64))
        return position + static_cast<std::size_t>(__builtin_ctzll(bits));
    for (++word; word < marked_words; ++word)
        if (~words[word])
            return word * 64 + static_cast<std::size_t>(__builtin_ctzll(~words[word]));
    return 64 * marked_words;
}

// Nearly every line is this short: each position the scans below are
// handed, at most one past its end, has its marks in the first word.
inline bool fits_one_word(const marked_line& line) { return line.text.size() < 63; }

inline std::size_t lowest_bit(std::uint64_t bits) { return static_cast<std::size_t>(__builtin_ctzll(bits)); }

// Position of the first byte at or after position that is not white space,
// or the end of the line.
inline std::size_t skip_white_space(const marked_line& line, std::size_t position)
{
    if (fits_one_word(line)) {
        std::uint64_t bits = line.marks.text[0] >> position;
        return bits ? position + lowest_bit(bits) : line.text.size();
    }
    return next_marked(line.marks.text, position, line.text.size());
}

// One past the line's last byte that is not white space; 0 if there is none.
inline std::size_t end_of_text(const marked_line& line)
{
    if (fits_one_word(line))
        return line.marks.text[0] ? 64 - static_cast<std::size_t>(__builtin_clzll(line.marks.text[0])) : 0;
    for (std::size_t word = marked_words; word-- > 0;)
        if (line.marks.text[word])
            return 64 * word + 64 - static_cast<std::size_t>(__builtin_clzll(line.marks.text[word]));
    return 0;
}

// Position of the first "=" at or after position, nullopt if there is none.
inline std::optional<std::size_t> find_equals(const marked_line& line, std::size_t position)
{
    if (fits_one_word(line)) {
        std::uint64_t bits = line.marks.equals[0] >> position;
        return bits ? std::optional<std::size_t>(position + lowest_bit(bits)) : std::nullopt;
    }
    std::size_t found = next_marked(line.marks.equals, position, line.text.size());
    return found < line.text.size() ? std::optional<std::size_t>(found) : std::nullopt;
}

// Position of the first white-space byte at or after position, or the end
// of the line: the marks past its end are clear.
inline std::size_t skip_token(const marked_line& line, std::size_t position)
{
    if (fits_one_word(line))
        return position + lowest_bit(~line.marks.text[0] >> position);
    return std::min(next_unmarked(line.marks.text, position), line.text.size());
}

// The token (a run of non-white-space bytes) at or after position, white
// space skipped; nullopt when only white space is left.
inline std::optional<std::string_view> scan_token(const marked_line& line, std::size_t position)
{
    std::size_t begin = skip_white_space(line, position);
    if (begin >= line.text.size())
        return std::nullopt;
    return std::string_view(line.text.data() + begin, skip_token(line, begin) - begin);
}

// The label printed right before the "=" at equals: the run of bytes other
// than white space that ends there, blanks between allowed, from after any
// "=" in it. Empty when there is none.
inline std::string_view label_before(const marked_line& line, std::size_t equals)
{
    if (fits_one_word(line)) {
        // Without a branch: a one set below each search keeps it defined,
        // and a line without text before the "=" gives an empty label.
        std::uint64_t text = line.marks.text[0] & ((std::uint64_t{1} << equals) - 1);
        std::size_t end = 63 - static_cast<std::size_t>(__builtin_clzll(text << 1 | 1));
        std::uint64_t gaps = (~line.marks.text[0] | line.marks.equals[0]) & ((std::uint64_t{1} << end) - 1);
        std::size_t begin = 63 - static_cast<std::size_t>(__builtin_clzll(gaps << 1 | 1));
        return {line.text.data() + begin, end - begin};
    }
    std::size_t end = equals;
    while (end > 0 && is_white_space(line.text[end - 1]))
        --end;
    std::size_t begin = end;
    while (begin > 0 && !is_white_space(line.text[begin - 1]) && line.text[begin - 1] != '=')
        --begin;
    return {line.text.data() + begin, end - begin};
}

struct token_pair {
    std::optional<std::string_view> first;
    std::optional<std::string_view> second;
};

// A token and the token after it; the second is looked for only if the
// first exists.
inline token_pair scan_two_tokens(const marked_line& line, std::size_t position)
{
    token_pair pair;
    pair.first = scan_token(line, position);
    if (pair.first)
        pair.second = scan_token(line, static_cast<std::size_t>(pair.first->data() - line.text.data()) +
                                               pair.first->size());
    return pair;
}

}  // namespace cometcsv
