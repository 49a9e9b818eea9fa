// The scans 32 bytes at a time, for processors with AVX2. Built for AVX2
// alone, and chosen only where the processor has it.
#include "byte_scan_versions.hpp"

#include "byte_scan_vector.hpp"
#include "vocabulary.hpp"

#include <immintrin.h>

namespace cometcsv {
namespace {

// A byte is one of a set when the set's table, looked up by the byte's low
// four bits, gives the byte back: each table holds, for every low nibble,
// the one member with it (or a byte that cannot match). Bytes from 0x80
// look up zero and never match.
struct alignas(32) byte_table {
    char bytes[32];
};

constexpr byte_table table_of(std::string_view members)
{
    byte_table table{};
    for (unsigned lane = 0; lane < 32; ++lane)
        table.bytes[lane] = (lane % 16) == 0 ? 1 : 0;  // 1 and 0 have other low nibbles than 0 and the rest
    for (char member : members)
        for (unsigned half = 0; half < 2; ++half)
            table.bytes[16 * half + (static_cast<unsigned char>(member) & 15)] = member;
    return table;
}

constexpr byte_table white_table = table_of(white_space_list);
constexpr byte_table csv_special_table = table_of(",\"\r\n");

__m256i vector_of(const char* table) { return _mm256_load_si256(reinterpret_cast<const __m256i*>(table)); }

__m256i members(__m256i bytes, const byte_table& table)
{
    return _mm256_cmpeq_epi8(_mm256_shuffle_epi8(vector_of(table.bytes), bytes), bytes);
}

struct avx2_operations {
    using vector = __m256i;
    static constexpr unsigned width = 32;
    static vector load(const char* at) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at)); }
    static vector splat(char byte) { return _mm256_set1_epi8(byte); }
    static vector equal(vector bytes, char byte) { return _mm256_cmpeq_epi8(bytes, splat(byte)); }
    static vector same(vector bytes, vector splat) { return _mm256_cmpeq_epi8(bytes, splat); }
    static vector at_most(vector bytes, char byte) { return _mm256_cmpeq_epi8(_mm256_min_epu8(bytes, splat(byte)), bytes); }
    static vector digit(vector bytes)
    {
        __m256i above_zero = _mm256_sub_epi8(bytes, splat('0'));
        return _mm256_cmpeq_epi8(_mm256_min_epu8(above_zero, splat(9)), above_zero);
    }
    // Six members in one lookup, where ranges take five operations.
    static vector white(vector bytes) { return members(bytes, white_table); }
    static vector csv_special(vector bytes) { return members(bytes, csv_special_table); }
    static vector either(vector one, vector other) { return _mm256_or_si256(one, other); }
    static vector but(vector one, vector other) { return _mm256_andnot_si256(other, one); }
    static std::uint64_t bits(vector mask) { return static_cast<std::uint32_t>(_mm256_movemask_epi8(mask)); }
    static std::size_t count(std::uint64_t bits) { return static_cast<std::size_t>(_mm_popcnt_u64(bits)); }
    static vector no_counts() { return _mm256_setzero_si256(); }
    // A mask's lanes are -1: taking them away counts one in each.
    static vector tally(vector counts, vector mask) { return _mm256_sub_epi8(counts, mask); }
    static std::size_t total(vector counts)
    {
        __m256i sums = _mm256_sad_epu8(counts, _mm256_setzero_si256());
        __m128i halves = _mm_add_epi64(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
        return static_cast<std::size_t>(_mm_cvtsi128_si64(halves) + _mm_cvtsi128_si64(_mm_unpackhi_epi64(halves, halves)));
    }
    static vector select(vector mask, vector bytes) { return _mm256_and_si256(mask, bytes); }
    static vector bit_or(vector one, vector other) { return _mm256_or_si256(one, other); }
    static vector bit_and(vector one, vector other) { return _mm256_and_si256(one, other); }
    static vector halves_lookup(const halves_tables& tables, vector bytes)
    {
        const __m256i low_halves = splat(15);
        __m256i low = _mm256_shuffle_epi8(vector_of(tables.low.bytes), _mm256_and_si256(bytes, low_halves));
        __m256i high = _mm256_shuffle_epi8(vector_of(tables.high.bytes),
                                           _mm256_and_si256(_mm256_srli_epi16(bytes, 4), low_halves));
        return _mm256_and_si256(low, high);
    }
    static std::uint64_t nonzero_bits(vector bytes)
    {
        return ~bits(_mm256_cmpeq_epi8(bytes, _mm256_setzero_si256())) & 0xffffffffu;
    }
};

using scans = vector_scans<avx2_operations>;

}  // namespace

skipped_lines avx2::skip_lines_without_label_word(const char* from, const char* end, const line_start_stops& stops)
{
    return scans::skip_lines_without_label_word(from, end, stops);
}

skipped_lines avx2::skip_lines_without_digit_or(const char* from, const char* end, stop_letters letters)
{
    return scans::skip_lines_without_digit_or(from, end, letters);
}

bool avx2::row_reads_back_unquoted(std::string_view row) { return scans::row_reads_back_unquoted(row); }

void avx2::mark_line(const char* line, std::size_t size, line_marks& marks) { scans::mark_line(line, size, marks); }

void avx2::mark_digits(const char* line, std::size_t size, mark_words& digits) { scans::mark_digits(line, size, digits); }

const char* avx2::find_line_starting_with(const char* from, const char* end, char first, char second)
{
    return scans::find_line_starting_with(from, end, first, second);
}

const scan_kernels avx2_kernels = {
    "avx2",
    sse2::find_line_end_or_zero,
    sse2::line_end_marks,
    avx2::mark_line,
    avx2::mark_digits,
    scans::mark_window,
    sse2::holds_csv_special,
    avx2::find_line_starting_with,
    scans::find_line_starting_in,
    avx2::skip_lines_without_digit_or,
    avx2::skip_lines_without_label_word,
    avx2::row_reads_back_unquoted,
};

}  // namespace cometcsv
