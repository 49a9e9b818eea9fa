// Reading the input as lines, and the byte-level helpers the parser uses to
// pick values out of a line.
#pragma once

#include "byte_scan.hpp"
#include "comet.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>

namespace cometcsv {

// The highest column the parser looks at for squeezed and trimmed copies.
inline constexpr std::size_t last_column = 80;

inline constexpr std::array<bool, 256> white_space_bytes = [] {
    std::array<bool, 256> white{};
    for (unsigned char byte : {'\t', '\n', '\v', '\f', '\r', ' '})
        white[byte] = true;
    return white;
}();

inline bool is_white_space(char byte) { return white_space_bytes[static_cast<unsigned char>(byte)]; }

inline bool is_digit(char byte) { return byte >= '0' && byte <= '9'; }

// Delivers the next line's text: at most max_line_length bytes of it, cut at
// a zero byte, without trailing control bytes. Returns false at end of input
// or on a read error (then reader.failed is set). The text stays valid until
// the next call.
bool read_line_slowly(line_reader& reader, std::string_view& line);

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
        reader.line_ends = line_end_marks(reader.block.data() + from);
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

// The same for lines whose first byte is also no byte up to 0x20.
void skip_lines_unless_first_byte_low_or(line_reader& reader, char first, char second, char third);

// Skips whole lines already read into the block that hold neither a digit
// nor letter, counting them as read; returns how many.
std::size_t skip_lines_without_digit_or(line_reader& reader, char letter);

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
std::string_view copy_trimmed_columns(std::string_view line, std::size_t first,
                                      std::size_t last);

// A delivered line and its marks.
struct marked_line {
    std::string_view text;
    line_marks marks;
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

// read_line with the line's marks. A line that ends in the 64 bytes from
// its start, as nearly all element lines do, is found and marked in one look.
inline bool read_marked_line(line_reader& reader, marked_line& line)
{
    const char* start = reader.block.data() + reader.position;
    if (reader.end - reader.position >= 64) {
        window_marks word;
        mark_window(start, 1, word);
        std::size_t size = static_cast<std::size_t>(__builtin_ctzll(word.ends[0] | std::uint64_t{1} << 63));
        if (start[size] == '\n') {
            reader.position += size + 1;
            ++reader.line_number;
            while (size > 0 && static_cast<unsigned char>(start[size - 1]) < 0x20)
                --size;
            std::uint64_t in_line = size == 0 ? 0 : ~std::uint64_t{0} >> (64 - size);
            line.marks = line_marks{};
            line.marks.equals[0] = word.equals[0] & in_line;
            line.marks.text[0] = word.text[0] & in_line;
            line.text = {start, size};
            return true;
        }
    }
    std::string_view text;
    if (!read_line(reader, text))
        return false;
    line = mark(text);
    return true;
}

// Positions handed to the scans below: at most one past a line's end.
static_assert(max_line_length + 1 < 64 * marked_words);

// The first marked position at or after position, or none.
inline std::size_t next_marked(const mark_words& words, std::size_t position, std::size_t none)
{
    assert(position < 64 * marked_words);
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
    std::size_t word = position / 64;
    if (std::uint64_t bits = ~words[word] >> (position % 64))
        return position + static_cast<std::size_t>(__builtin_ctzll(bits));
    for (++word; word < marked_words; ++word)
        if (~words[word])
            return word * 64 + static_cast<std::size_t>(__builtin_ctzll(~words[word]));
    return 64 * marked_words;
}

// Position of the first byte at or after position that is not white space,
// or the end of the line.
inline std::size_t skip_white_space(const marked_line& line, std::size_t position)
{
    return next_marked(line.marks.text, position, line.text.size());
}

// Position of the first "=" at or after position, nullopt if there is none.
inline std::optional<std::size_t> find_equals(const marked_line& line, std::size_t position)
{
    std::size_t found = next_marked(line.marks.equals, position, line.text.size());
    return found < line.text.size() ? std::optional<std::size_t>(found) : std::nullopt;
}

// The token (a run of non-white-space bytes) at or after position, white
// space skipped; nullopt when only white space is left.
inline std::optional<std::string_view> scan_token(const marked_line& line, std::size_t position)
{
    std::size_t begin = skip_white_space(line, position);
    if (begin >= line.text.size())
        return std::nullopt;
    // Both ends lie in the line: no bounds check needed.
    return std::string_view(line.text.data() + begin, next_unmarked(line.marks.text, begin) - begin);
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

inline std::uint64_t eight_bytes_at(const char* at)
{
    std::uint64_t bytes;
    std::memcpy(&bytes, at, sizeof bytes);
    return bytes;
}

inline bool has_prefix(std::string_view line, std::string_view prefix)
{
    if (line.size() < prefix.size())
        return false;
    // Literal prefixes are tested on every line: a longer one than the
    // compiler inlines a compare for is two words, which may overlap.
    if (prefix.size() > 8 && prefix.size() <= 16)
        return eight_bytes_at(line.data()) == eight_bytes_at(prefix.data()) &&
               eight_bytes_at(line.data() + prefix.size() - 8) == eight_bytes_at(prefix.data() + prefix.size() - 8);
    return std::memcmp(line.data(), prefix.data(), prefix.size()) == 0;
}

// Position of the first byte at or after position that is not white space
// (or the end of the line), for text without marks.
inline std::size_t skip_white_space(std::string_view line, std::size_t position)
{
    while (position < line.size() && is_white_space(line[position]))
        ++position;
    return position;
}

// Position of the first white-space byte at or after position (or the end).
inline std::size_t skip_token_bytes(std::string_view line, std::size_t position)
{
    while (position < line.size() && !is_white_space(line[position]))
        ++position;
    return position;
}

}  // namespace cometcsv
