// Every scan that looks at many bytes at once. Each has versions for the
// vector units a processor may have and a portable twin; one table of them
// is chosen once, at start, and the tests hold every version this processor
// runs against the twins on the same bytes.
#pragma once

#include "vocabulary.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace cometcsv {

// A line holds at most this many words of marks, 64 bytes each.
inline constexpr std::size_t marked_words = 3;
using mark_words = std::array<std::uint64_t, marked_words>;

// Where a line's "=" and bytes other than white space stand, a bit per
// byte, lowest first. Bits at and past the line's end are clear.
struct line_marks {
    mark_words equals;
    mark_words text;
};

// The marks of count * 64 bytes, a word for each 64: the line ends (line
// feeds and zero bytes), the "=", the bytes other than white space, and
// the commas and quotes, for which a field that holds no white space needs
// quotes. A window of four words spans the short lines of a block.
inline constexpr std::size_t window_words = 4;
using window_words_array = std::array<std::uint64_t, window_words>;

struct window_marks {
    window_words_array ends;
    window_words_array equals;
    window_words_array text;
    window_words_array quoted;
};

// A set of byte values, a bit each.
struct byte_set {
    std::array<std::uint64_t, 4> bits{};

    constexpr void add(char byte)
    {
        unsigned value = static_cast<unsigned char>(byte);
        bits[value / 64] |= std::uint64_t{1} << (value % 64);
    }
    constexpr bool has(char byte) const
    {
        unsigned value = static_cast<unsigned char>(byte);
        return (bits[value / 64] >> (value % 64)) & 1;
    }
};

// Up to three bytes a scan stops at besides the digits; unused ones repeat.
struct stop_letters {
    char first, second, third;
};

// Pairs of bytes a line may begin with: by the first byte, the bytes
// after it. The leads, the first bytes and the white space that may come
// before them, rule out most lines by their first byte.
struct byte_pairs {
    std::array<byte_set, 256> after;
    byte_set leads;

    constexpr byte_pairs()
    {
        for (char blank : {' ', '\t', '\v', '\r'})
            leads.add(blank);
    }
    constexpr void add(char first, char second)
    {
        after[static_cast<unsigned char>(first)].add(second);
        leads.add(first);
    }
    constexpr bool has(char first, char second) const { return after[static_cast<unsigned char>(first)].has(second); }
    constexpr void add(const byte_pairs& more)
    {
        for (std::size_t first = 0; first < after.size(); ++first)
            for (std::size_t word = 0; word < 4; ++word)
                after[first].bits[word] |= more.after[first].bits[word];
        for (std::size_t word = 0; word < 4; ++word)
            leads.bits[word] |= more.leads.bits[word];
    }
};

// Whether the line at line begins with a pair of starts after its white
// space other than line feeds, or after more than 16 bytes of it. At most
// 18 bytes from line are read.
inline bool begins_with_a_pair(const char* line, const byte_pairs& starts)
{
    if (!starts.leads.has(*line))
        return false;
    const char* at = line;
    while (*at == ' ' || *at == '\t' || *at == '\v' || *at == '\r')
        if (++at - line > 16)
            return true;
    return starts.has(at[0], at[1]);
}

// How the lines the label pass stops at begin: with a byte other than
// white space and the byte after it that pairs holds, or with one of
// short_first_bytes on a line whose text, from that byte to its last
// other than white space, is at most short_text bytes.
struct line_start_stops {
    byte_pairs pairs;
    byte_set short_first_bytes;
    std::size_t short_text;
};

// The longest line the pass over lines without a digit passes over: a
// longer one is the reader's to deliver, whole or cut as its reading asks.
inline constexpr std::size_t longest_line_passed = 131;

// The longest line the label pass passes over: its 128 bytes with the
// line feed are looked at in two words of marks.
inline constexpr std::size_t longest_line_without_label = 127;

struct skipped_lines {
    const char* next;   // the first line not skipped
    std::size_t count;  // whole lines skipped before it
};

// One version of every scan.
struct scan_kernels {
    const char* name;
    // The first line feed or zero byte in [from, to), or nullptr.
    const char* (*find_line_end_or_zero)(const char* from, const char* to);
    // A bit for each of the 64 bytes at from that is a line feed or a zero
    // byte, lowest bit first. All 64 must be readable.
    std::uint64_t (*line_end_marks)(const char* from);
    // The marks of the size bytes at line (at most 64 * marked_words). The
    // line is read 64 bytes at a time: up to 63 bytes past its end must be
    // readable.
    void (*mark_line)(const char* line, std::size_t size, line_marks& marks);
    // A bit for each decimal digit of the size bytes at line, read as
    // mark_line reads them; bits at and past the end are clear.
    void (*mark_digits)(const char* line, std::size_t size, mark_words& digits);
    // The window marks of count * 64 bytes at from (count at most
    // window_words), all readable; words past count are left as they are.
    void (*mark_window)(const char* from, std::size_t count, window_marks& marks);
    // Whether the text holds a byte a CSV field is quoted for.
    bool (*holds_csv_special)(std::string_view text);
    // The start of the first line after from whose first byte is first or
    // second: a byte in (from - 1, end) just after a line feed. nullptr when
    // there is none. from[-1] must be readable.
    const char* (*find_line_starting_with)(const char* from, const char* end, char first, char second);
    // The same for a first byte in the set wanted.
    const char* (*find_line_starting_in)(const char* from, const char* end, const byte_set& wanted);
    // Skips the whole lines from from, a line start, that hold neither a
    // digit nor one of the letters anywhere and are at most
    // longest_line_passed bytes long. Stops at the first other line, or
    // after the last line feed before end.
    skipped_lines (*skip_lines_without_digit_or)(const char* from, const char* end, stop_letters letters);
    // Skips the whole lines from from, a line start, in which no word begins
    // with two bytes a label word or a word that names an equinox begins
    // with (may_begin_pass_stop_word), that
    // hold no byte below 0x20 but a tab, vertical tab or carriage return,
    // are at most longest_line_without_label bytes long and do not begin as
    // stops says. Stops at the first other line, or at one that does not end
    // before end. The 128 bytes past end must be readable.
    skipped_lines (*skip_lines_without_label_word)(const char* from, const char* end, const line_start_stops& stops);
    // Whether the row, nine fields each followed by a comma, reads back as
    // the same nine fields unquoted: no quote, carriage return or line feed,
    // and no comma but the nine separators.
    bool (*row_reads_back_unquoted)(std::string_view row);
};

// The portable twins, byte by byte.
extern const scan_kernels portable_kernels;

// Every version this processor runs, the chosen one first; the portable
// twins are not among them unless nothing faster runs here.
std::span<const scan_kernels> kernel_versions();

// The version chosen at start.
extern const scan_kernels chosen_kernels;

inline const char* find_line_end_or_zero(const char* from, const char* to)
{
    return chosen_kernels.find_line_end_or_zero(from, to);
}

inline std::uint64_t line_end_marks(const char* from) { return chosen_kernels.line_end_marks(from); }

inline void mark_line(const char* line, std::size_t size, line_marks& marks)
{
    chosen_kernels.mark_line(line, size, marks);
}

inline void mark_digits(const char* line, std::size_t size, mark_words& digits)
{
    chosen_kernels.mark_digits(line, size, digits);
}

inline void mark_window(const char* from, std::size_t count, window_marks& marks)
{
    chosen_kernels.mark_window(from, count, marks);
}

inline bool holds_csv_special(std::string_view text) { return chosen_kernels.holds_csv_special(text); }

inline const char* find_line_starting_with(const char* from, const char* end, char first, char second)
{
    return chosen_kernels.find_line_starting_with(from, end, first, second);
}

inline const char* find_line_starting_in(const char* from, const char* end, const byte_set& wanted)
{
    return chosen_kernels.find_line_starting_in(from, end, wanted);
}

inline skipped_lines skip_lines_without_digit_or(const char* from, const char* end, stop_letters letters)
{
    return chosen_kernels.skip_lines_without_digit_or(from, end, letters);
}

inline skipped_lines skip_lines_without_label_word(const char* from, const char* end, const line_start_stops& stops)
{
    return chosen_kernels.skip_lines_without_label_word(from, end, stops);
}

inline bool row_reads_back_unquoted(std::string_view row) { return chosen_kernels.row_reads_back_unquoted(row); }

// Scans of one machine word, with no vector version to choose.

// The 64 bits of low and high from bit shift of low on, shift below 64:
// a word of marks that starts inside a word. One instruction where there is one.
inline std::uint64_t funnel_shift_portable(std::uint64_t low, std::uint64_t high, unsigned shift)
{
    // Two shifts, so that a shift of 0 takes nothing from high.
    return low >> shift | (high << 1) << (63 - shift);
}

inline std::uint64_t funnel_shift(std::uint64_t low, std::uint64_t high, unsigned shift)
{
#if defined(__x86_64__)
    asm("shrdq %%cl, %1, %0" : "+r"(low) : "r"(high), "c"(shift) : "cc");
    return low;
#else
    return funnel_shift_portable(low, high, shift);
#endif
}

// The high bit of each of the eight bytes of word that is a digit, and no
// other bit. Exact for every byte: no carry crosses from one byte to the next.
inline std::uint64_t digit_byte_bits(std::uint64_t word)
{
    constexpr std::uint64_t ones = ~std::uint64_t{0} / 255;
    constexpr std::uint64_t low_seven = ones * 127;
    std::uint64_t low = word & low_seven;
    // Above '0' - 1 and below '9' + 1, for bytes below 0x80.
    return (ones * (127 + '9' + 1) - low) & ~word & (low + ones * (127 - ('0' - 1))) & ones * 128;
}

// The first of the size bytes at from that marks_of marks, eight bytes a
// look: marks_of gives a word not zero in that byte and zero in every byte
// before it. size if there is none. Up to 7 bytes past them must be readable.
template <typename Marks>
inline std::size_t first_marked_byte(const char* from, std::size_t size, Marks marks_of)
{
    for (std::size_t at = 0; at < size; at += 8) {
        std::uint64_t word;
        __builtin_memcpy(&word, from + at, sizeof word);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
        word = __builtin_bswap64(word);  // the first byte in the lowest bits
#endif
        if (std::uint64_t marked = marks_of(word)) {
            std::size_t found = at + static_cast<std::size_t>(__builtin_ctzll(marked)) / 8;
            return found < size ? found : size;
        }
    }
    return size;
}

// The first digit among the size bytes at from, or size.
inline std::size_t first_digit(const char* from, std::size_t size)
{
    return first_marked_byte(from, size, [](std::uint64_t word) { return digit_byte_bits(word); });
}

// The first byte among the size bytes at from that is no digit, or size.
inline std::size_t first_non_digit(const char* from, std::size_t size)
{
    return first_marked_byte(from, size, [](std::uint64_t word) { return non_digit_byte_marks(word); });
}

// The first bytes of words among the text marks of 64 bytes, a bit each;
// text_before tells whether the byte before them is text too.
constexpr std::uint64_t word_start_bits(std::uint64_t text, bool text_before)
{
    return text & ~(text << 1 | static_cast<std::uint64_t>(text_before));
}

// The first bytes of a line's words in word word of its text marks.
constexpr std::uint64_t line_word_starts(const mark_words& text, std::size_t word)
{
    return word_start_bits(text[word], word > 0 && text[word - 1] >> 63);
}

}  // namespace cometcsv
