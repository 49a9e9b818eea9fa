// The scans 16 bytes at a time, as every x86-64 processor runs them.
#include "byte_scan_versions.hpp"

#if defined(__SSE2__)
#include "byte_scan_vector.hpp"
#include "vocabulary.hpp"

#include <emmintrin.h>

namespace cometcsv {
namespace {

// A byte is in [low, low + span] when its distance above low, wrapped, is at most span.
__m128i in_range(__m128i bytes, char low, char span)
{
    __m128i above = _mm_sub_epi8(bytes, _mm_set1_epi8(low));
    return _mm_cmpeq_epi8(_mm_min_epu8(above, _mm_set1_epi8(span)), above);
}

// Few bits are set: this beats a library call where the processor's own
// count is not compiled in.
std::size_t count_bits(std::uint64_t bits)
{
    std::size_t count = 0;
    for (; bits; bits &= bits - 1)
        ++count;
    return count;
}

struct sse2_operations {
    using vector = __m128i;
    static constexpr unsigned width = 16;
    static vector load(const char* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); }
    static vector equal(vector bytes, char byte) { return _mm_cmpeq_epi8(bytes, _mm_set1_epi8(byte)); }
    static vector same(vector bytes, vector splat) { return _mm_cmpeq_epi8(bytes, splat); }
    static vector at_most(vector bytes, char byte) { return _mm_cmpeq_epi8(_mm_min_epu8(bytes, _mm_set1_epi8(byte)), bytes); }
    static vector digit(vector bytes) { return in_range(bytes, '0', 9); }
    static vector either(vector one, vector other) { return _mm_or_si128(one, other); }
    static vector but(vector one, vector other) { return _mm_andnot_si128(other, one); }
    static vector white(vector bytes)
    {
        return either(equal(bytes, ' '),
                      in_range(bytes, white_space_run_first, white_space_run_last - white_space_run_first));
    }
    static vector csv_special(vector bytes)
    {
        return either(either(equal(bytes, ','), equal(bytes, '"')), either(equal(bytes, '\r'), equal(bytes, '\n')));
    }
    // The instruction sets no bit above the 16th.
    static std::uint64_t bits(vector mask) { return static_cast<std::uint32_t>(_mm_movemask_epi8(mask)); }
    static std::size_t count(std::uint64_t bits) { return count_bits(bits); }
    static vector splat(char byte) { return _mm_set1_epi8(byte); }
    static vector bit_or(vector one, vector other) { return _mm_or_si128(one, other); }
    static vector bit_and(vector one, vector other) { return _mm_and_si128(one, other); }
    static std::uint64_t nonzero_bits(vector bytes) { return bits(_mm_cmpeq_epi8(bytes, _mm_setzero_si128())) ^ 0xffff; }
    static vector no_counts() { return _mm_setzero_si128(); }
    // A mask's lanes are -1: taking them away counts one in each.
    static vector tally(vector counts, vector mask) { return _mm_sub_epi8(counts, mask); }
    static std::size_t total(vector counts)
    {
        __m128i sums = _mm_sad_epu8(counts, _mm_setzero_si128());
        return static_cast<std::size_t>(_mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4));
    }
};

using scans = vector_scans<sse2_operations>;

}  // namespace

// Lines and names are short: the wider units would look at more bytes
// than they hold, and gain nothing here.
const char* sse2::find_line_end_or_zero(const char* from, const char* to)
{
    return scans::find_line_end_or_zero(from, to);
}

std::uint64_t sse2::line_end_marks(const char* from) { return scans::line_end_marks(from); }

bool sse2::holds_csv_special(std::string_view text) { return scans::holds_csv_special(text); }

bool sse2::row_reads_back_unquoted(std::string_view row) { return scans::row_reads_back_unquoted(row); }

const scan_kernels sse2_kernels = {
    "sse2",
    sse2::find_line_end_or_zero,
    sse2::line_end_marks,
    scans::mark_line,
    scans::mark_digits,
    scans::mark_window,
    sse2::holds_csv_special,
    scans::find_line_starting_with,
    scans::find_line_starting_in,
    scans::skip_lines_without_digit_or,
    // The label words' first bytes are looked up by their halves, which
    // takes a byte shuffle that SSE2 lacks.
    portable::skip_lines_without_label_word,
    sse2::row_reads_back_unquoted,
};

}  // namespace cometcsv
#endif
