// The portable twins, byte by byte, and the one choice of the version the
// processor runs.
#include "byte_scan_versions.hpp"

#include "vocabulary.hpp"

#include <algorithm>
#include <array>
#include <cstring>

namespace cometcsv {
namespace {

// Implements each scan as a plain loop over single bytes, then builds the list of scan tables this
// processor can run and copies its first entry into chosen_kernels. The small predicates at the
// top define which bytes count, and the loops turn them into positions, bit masks or skipped-line
// counts. At start, chosen_kernels asks kernel_versions(), which has versions() build the list
// once through runnable_versions(). The inline wrappers in the header then call through that copy.
bool is_line_end(char byte) { return byte == '\n' || byte == '\0'; }
bool is_csv_special(char byte) { return byte == ',' || byte == '"' || byte == '\r' || byte == '\n'; }

// The control bytes a line may hold and still be passed over unread: they
// are white space both in the marks and where a delivered line is trimmed.
bool is_passed_control(char byte) { return byte == '\t' || byte == '\v' || byte == '\r'; }

// Whether the size bytes at line, before its line feed, make a line the
// label pass passes over.
bool passes_without_label_word(const char* line, std::size_t size, const line_start_stops& stops)
{
    // first_text equal to size means no text has been seen yet, which also covers an empty line.
    std::size_t first_text = size, last_text = 0;
    for (std::size_t at = 0; at < size; ++at) {
        char byte = line[at];
        // The cast matters where char is signed: bytes from 0x80 up would be negative and wrongly
        // count as control bytes.
        if (static_cast<unsigned char>(byte) < 0x20 && !is_passed_control(byte))
            return false;
        if (is_white_space(byte))
            continue;
        if (first_text == size)
            first_text = at;
        last_text = at;
        auto first = static_cast<unsigned char>(byte);
        // A word starts at the line's start or after white space. Looking at line[at + 1] is in
        // bounds even for the last byte, because the caller guarantees a line feed at line[size].
        if ((at == 0 || is_white_space(line[at - 1])) && pass_stop_word_first_bytes[first] &&
            may_begin_pass_stop_word(first, second_byte_of_word(static_cast<unsigned char>(line[at + 1]))))
            return false;
    }
    if (first_text == size)
        return true;
    char first = line[first_text];
    // The text length runs from first to last text byte, inner blanks included: text from offset 2
    // to 9 is 8 bytes, so it stops the pass if short_text is 8 or more and the first byte is
    // listed.
    return !stops.pairs.has(first, line[first_text + 1]) &&
           !(stops.short_first_bytes.has(first) && last_text - first_text + 1 <= stops.short_text);
}

}  // namespace

const char* portable::find_line_end_or_zero(const char* from, const char* to)
{
    for (; from < to; ++from)
        if (is_line_end(*from))
            return from;
    return nullptr;
}

std::uint64_t portable::line_end_marks(const char* from)
{
    std::uint64_t marks = 0;
    for (unsigned bit = 0; bit < 64; ++bit)
        marks |= std::uint64_t{is_line_end(from[bit])} << bit;
    return marks;
}

// Clearing all words first keeps the bits past the line's end zero. Byte 70, for example, lands in
// word 1, bit 6. A size above 64 * marked_words would write outside the arrays.
void portable::mark_line(const char* line, std::size_t size, line_marks& marks)
{
    marks = line_marks{};
    for (std::size_t at = 0; at < size; ++at) {
        std::uint64_t bit = std::uint64_t{1} << (at % 64);
        marks.equals[at / 64] |= line[at] == '=' ? bit : 0;
        marks.text[at / 64] |= is_white_space(line[at]) ? 0 : bit;
    }
}

void portable::mark_digits(const char* line, std::size_t size, mark_words& digits)
{
    digits = mark_words{};
    for (std::size_t at = 0; at < size; ++at)
        digits[at / 64] |= std::uint64_t{is_digit(line[at])} << (at % 64);
}

void portable::mark_window(const char* from, std::size_t count, window_marks& marks)
{
    for (std::size_t word = 0; word < count; ++word) {
        std::uint64_t ends = 0, equals = 0, text = 0, quoted = 0;
        for (unsigned bit = 0; bit < 64; ++bit) {
            char byte = from[64 * word + bit];
            ends |= std::uint64_t{is_line_end(byte)} << bit;
            equals |= std::uint64_t{byte == '='} << bit;
            text |= std::uint64_t{!is_white_space(byte)} << bit;
            quoted |= std::uint64_t{byte == ',' || byte == '"'} << bit;
        }
        marks.ends[word] = ends;
        marks.equals[word] = equals;
        marks.text[word] = text;
        marks.quoted[word] = quoted;
    }
}

bool portable::holds_csv_special(std::string_view text)
{
    for (char byte : text)
        if (is_csv_special(byte))
            return true;
    return false;
}

// Since from[-1] is looked at first, a line that starts exactly at from is found too.
const char* portable::find_line_starting_with(const char* from, const char* end, char first, char second)
{
    for (; from < end; ++from)
        if (from[-1] == '\n' && (*from == first || *from == second))
            return from;
    return nullptr;
}

const char* portable::find_line_starting_in(const char* from, const char* end, const byte_set& wanted)
{
    for (; from < end; ++from)
        if (from[-1] == '\n' && wanted.has(*from))
            return from;
    return nullptr;
}

skipped_lines portable::skip_lines_without_digit_or(const char* from, const char* end, stop_letters letters)
{
    skipped_lines skipped{from, 0};
    bool wanted = false;
    // wanted needs no reset between lines, since a line that sets it ends the scan at its line
    // feed. A last line without a line feed is not counted, and next stays at its start.
    for (const char* at = from; at < end; ++at) {
        wanted |= is_digit(*at) || *at == letters.first || *at == letters.second || *at == letters.third;
        if (*at != '\n')
            continue;
        if (wanted || static_cast<std::size_t>(at - skipped.next) > longest_line_passed)
            return skipped;
        skipped = {at + 1, skipped.count + 1};
    }
    return skipped;
}

skipped_lines portable::skip_lines_without_label_word(const char* from, const char* end, const line_start_stops& stops)
{
    skipped_lines skipped{from, 0};
    for (const char* line = from; line < end;) {
        // The reach includes the line feed: a 127-byte line has it at offset 127, the last of the
        // 128 bytes searched. No feed found means the line is too long or does not end before end,
        // and both stop the pass.
        std::size_t reach = std::min<std::size_t>(static_cast<std::size_t>(end - line), longest_line_without_label + 1);
        const char* feed = static_cast<const char*>(std::memchr(line, '\n', reach));
        if (!feed || !passes_without_label_word(line, static_cast<std::size_t>(feed - line), stops))
            return skipped;
        line = feed + 1;
        skipped = {line, skipped.count + 1};
    }
    return skipped;
}

bool portable::row_reads_back_unquoted(std::string_view row)
{
    std::size_t commas = 0;
    bool special = false;
    for (char byte : row) {
        commas += byte == ',';
        // Commas are left out here because they are counted apart: nine separators are expected,
        // and a tenth means a field holds one.
        special |= byte != ',' && is_csv_special(byte);
    }
    return !special && commas == 9;
}

// Entries are matched to the members of scan_kernels by position. holds_csv_special and
// row_reads_back_unquoted have the same signature, so swapping them would still compile.
const scan_kernels portable_kernels = {
    "portable",
    portable::find_line_end_or_zero,
    portable::line_end_marks,
    portable::mark_line,
    portable::mark_digits,
    portable::mark_window,
    portable::holds_csv_special,
    portable::find_line_starting_with,
    portable::find_line_starting_in,
    portable::skip_lines_without_digit_or,
    portable::skip_lines_without_label_word,
    portable::row_reads_back_unquoted,
};

namespace {

// Room for the two wide versions and one baseline. add checks no bound, and entries at or past
// count are not set, so readers must go by count.
struct version_list {
    std::array<scan_kernels, 3> versions;
    std::size_t count = 0;

    void add(const scan_kernels& kernels) { versions[count++] = kernels; }
};

// Widest first: the first is the one chosen.
version_list runnable_versions()
{
    version_list list;
#if defined(COMETCSV_WIDE_VECTORS)
    __builtin_cpu_init();  // this runs before main, maybe before the library's own start
    // The 64-byte version borrows the 32-byte one's other scans.
    bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
    // The avx2 flag also requires popcnt, which the AVX2 scans use to count bits.
    if (avx2 && __builtin_cpu_supports("avx512bw"))
        list.add(avx512_kernels);
    if (avx2)
        list.add(avx2_kernels);
#endif
#if defined(__SSE2__)
    // One baseline is added in every build without a run-time check, so the list is never empty
    // and front() is valid.
    list.add(sse2_kernels);
#else
    list.add(portable_kernels);
#endif
    return list;
}

const version_list& versions()
{
    // Built on the first call, so it is ready even if another file's initialiser asks for the
    // versions first. The span handed out stays valid because it points into this static.
    static const version_list list = runnable_versions();
    return list;
}

}  // namespace

std::span<const scan_kernels> kernel_versions() { return {versions().versions.data(), versions().count}; }

// Filled while the program starts, so the wrappers that call through it must not be used by static
// initialisers that may run earlier.
const scan_kernels chosen_kernels = kernel_versions().front();

}  // namespace cometcsv
