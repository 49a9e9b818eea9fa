// Reading the input as lines, and the byte-level helpers the parser uses to
// pick values out of a line.
#pragma once

#include "comet.hpp"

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
bool read_line(line_reader& reader, std::string_view& line);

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

struct token_pair {
    std::optional<std::string_view> first;
    std::optional<std::string_view> second;
};

// A token and the token after it; the second is looked for only if the
// first exists.
token_pair scan_two_tokens(std::string_view line, std::size_t position);

// Position of the first "=" at or after position, nullopt if there is none.
std::optional<std::size_t> find_equals(std::string_view line, std::size_t position);

inline bool has_prefix(std::string_view line, std::string_view prefix)
{
    // A fixed-size compare, inlined for the literal prefixes tested on every line.
    return line.size() >= prefix.size() && std::memcmp(line.data(), prefix.data(), prefix.size()) == 0;
}

// Position of the first byte at or after position that is not white space
// (or the end of the line). These scans run several times on every line of
// a block: defined here, so that they inline.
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

// The token (a run of non-white-space bytes) at or after position, white
// space skipped; nullopt when only white space is left.
inline std::optional<std::string_view> scan_token(std::string_view line, std::size_t position)
{
    std::size_t begin = skip_white_space(line, position);
    if (begin >= line.size())
        return std::nullopt;
    return std::string_view(line.data() + begin, skip_token_bytes(line, begin) - begin);
}

}  // namespace cometcsv
