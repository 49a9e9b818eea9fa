// The scans 16 bytes at a time, as every x86-64 processor runs them.
#include "byte_scan_versions.hpp"

#if defined(__SSE2__)
#include "byte_scan_vector.hpp"
#include "vocabulary.hpp"

#include <array>
#include <emmintrin.h>

namespace cometcsv {
namespace {

// A byte is in [low, low + span] when its distance above low, wrapped, is at most span.
__m128i in_range(__m128i bytes, char low, char span)
{
    __m128i above = _mm_sub_epi8(bytes, _mm_set1_epi8(low));
    return _mm_cmpeq_epi8(_mm_min_epu8(above, _mm_set1_epi8(span)), above);
}

struct sse2_operations {
    using vector = __m128i;
    static constexpr unsigned width = 16;
    static vector load(const char* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); }
    static vector equal(vector bytes, char byte) { return _mm_cmpeq_epi8(bytes, _mm_set1_epi8(byte)); }
    static vector either(vector one, vector other) { return _mm_or_si128(one, other); }
    static vector white(vector bytes)
    {
        return either(equal(bytes, ' '),
                      in_range(bytes, white_space_run_first, white_space_run_last - white_space_run_first));
    }
    static std::uint64_t bits(vector mask) { return static_cast<std::uint16_t>(_mm_movemask_epi8(mask)); }
};

using scans = vector_scans<sse2_operations>;

// Few bits are set: this beats a library call where the processor's own
// count is not compiled in.
std::size_t count_bits(unsigned bits)
{
    std::size_t count = 0;
    for (; bits; bits &= bits - 1)
        ++count;
    return count;
}

// Written by hand: the lines of prose between blocks are scanned 16 bytes
// at a time, and the line feeds are counted without a bit count instruction.
skipped_lines skip_lines_without_digit_or_sse2(const char* from, const char* end, stop_letters letters)
{
    // Where the first wanted byte stands, every line feed before it ends a
    // line to skip.
    skipped_lines skipped{from, 0};
    const __m128i feed = _mm_set1_epi8('\n');
    const char* at = from;
    for (; end - at >= 16; at += 16) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        __m128i letter = _mm_or_si128(_mm_or_si128(sse2_operations::equal(bytes, letters.first),
                                                   sse2_operations::equal(bytes, letters.second)),
                                      sse2_operations::equal(bytes, letters.third));
        unsigned wanted = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(in_range(bytes, '0', 9), letter)));
        unsigned feeds = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, feed)));
        if (wanted)
            feeds &= (wanted & -wanted) - 1;  // the feeds before the first wanted byte
        if (feeds) {
            skipped.count += count_bits(feeds);
            skipped.next = at + 32 - __builtin_clz(feeds);
        }
        if (wanted)
            return skipped;
    }
    // The portable twin restarts at the last line start; the bytes it looks
    // at again were already known to hold nothing wanted.
    skipped_lines rest = portable::skip_lines_without_digit_or(skipped.next, end, letters);
    return {rest.next, skipped.count + rest.count};
}

}  // namespace

// Written by hand: the commas are counted per lane, which the vector
// operations above do not give. Per-lane counts cannot wrap below 16 * 255
// bytes.
bool sse2::row_reads_back_unquoted(std::string_view row)
{
    if (row.size() < 16 || row.size() >= 16 * 255)
        return portable::row_reads_back_unquoted(row);
    // The last 16 bytes are read once more; only their unread lanes count.
    static constexpr std::array<char, 32> unread_lanes = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                          -1, -1, -1, -1, -1, -1, -1, -1,
                                                          -1, -1, -1, -1, -1, -1, -1, -1};
    __m128i comma_lanes = _mm_setzero_si128();
    __m128i others = _mm_setzero_si128();
    auto count = [&](std::size_t at, __m128i lanes) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row.data() + at));
        comma_lanes = _mm_sub_epi8(comma_lanes, _mm_and_si128(lanes, _mm_cmpeq_epi8(bytes, _mm_set1_epi8(','))));
        __m128i other = _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('"')),
                                     _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\r')),
                                                  _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n'))));
        others = _mm_or_si128(others, _mm_and_si128(lanes, other));
    };
    std::size_t at = 0;
    for (; row.size() - at >= 16; at += 16)
        count(at, _mm_set1_epi8(-1));
    if (std::size_t unread = row.size() - at)
        count(row.size() - 16, _mm_loadu_si128(reinterpret_cast<const __m128i*>(unread_lanes.data() + unread)));
    __m128i sums = _mm_sad_epu8(comma_lanes, _mm_setzero_si128());
    int commas = _mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4);
    return _mm_movemask_epi8(others) == 0 && commas == 9;
}

// Lines and names are short: the wider units would look at more bytes
// than they hold, and gain nothing here.
const char* sse2::find_line_end_or_zero(const char* from, const char* to)
{
    return scans::find_line_end_or_zero(from, to);
}

std::uint64_t sse2::line_end_marks(const char* from) { return scans::line_end_marks(from); }

bool sse2::holds_csv_special(std::string_view text) { return scans::holds_csv_special(text); }

const scan_kernels sse2_kernels = {
    "sse2",
    sse2::find_line_end_or_zero,
    sse2::line_end_marks,
    scans::mark_line,
    scans::mark_window,
    sse2::holds_csv_special,
    scans::find_line_starting_with,
    scans::find_line_starting_in,
    skip_lines_without_digit_or_sse2,
    // Without a byte shuffle the label words' first bytes take a compare each.
    portable::skip_lines_without_label_word,
    sse2::row_reads_back_unquoted,
};

}  // namespace cometcsv
#endif
