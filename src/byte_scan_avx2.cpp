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

__m256i vector_of(const byte_table& table) { return _mm256_load_si256(reinterpret_cast<const __m256i*>(table.bytes)); }

__m256i members(__m256i bytes, const byte_table& table)
{
    return _mm256_cmpeq_epi8(_mm256_shuffle_epi8(vector_of(table), bytes), bytes);
}

struct avx2_operations {
    using vector = __m256i;
    static constexpr unsigned width = 32;
    static vector load(const char* at) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at)); }
    static vector equal(vector bytes, char byte) { return _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(byte)); }
    static vector either(vector one, vector other) { return _mm256_or_si256(one, other); }
    // Six members in one lookup, where ranges take five operations.
    static vector white(vector bytes) { return members(bytes, white_table); }
    static std::uint64_t bits(vector mask) { return static_cast<std::uint32_t>(_mm256_movemask_epi8(mask)); }
};

using scans = vector_scans<avx2_operations>;

struct wanted_and_feeds {
    std::uint64_t wanted;
    std::uint64_t feeds;
};

std::uint32_t digit_or_letter_mask(__m256i bytes, stop_letters letters)
{
    // A digit is a byte whose distance above '0' is at most 9.
    __m256i above_zero = _mm256_sub_epi8(bytes, _mm256_set1_epi8('0'));
    __m256i digits = _mm256_cmpeq_epi8(_mm256_min_epu8(above_zero, _mm256_set1_epi8(9)), above_zero);
    __m256i letter = avx2_operations::either(avx2_operations::either(avx2_operations::equal(bytes, letters.first),
                                                                     avx2_operations::equal(bytes, letters.second)),
                                             avx2_operations::equal(bytes, letters.third));
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_or_si256(digits, letter)));
}

wanted_and_feeds scan_64(const char* at, stop_letters letters)
{
    __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 32));
    std::uint64_t wanted = digit_or_letter_mask(low, letters) | std::uint64_t{digit_or_letter_mask(high, letters)} << 32;
    std::uint64_t feeds = avx2_operations::bits(avx2_operations::equal(low, '\n')) |
                          avx2_operations::bits(avx2_operations::equal(high, '\n')) << 32;
    return {wanted, feeds};
}

// Per-lane counts of commas, and the lanes that held any other special byte.
struct row_bytes {
    __m256i commas;
    __m256i others;  // quotes, carriage returns, line feeds
};

inline void look_at_row(row_bytes& seen, const char* at, __m256i lanes)
{
    __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    __m256i comma = _mm256_and_si256(lanes, avx2_operations::equal(bytes, ','));
    __m256i special = _mm256_and_si256(lanes, members(bytes, csv_special_table));
    seen.commas = _mm256_sub_epi8(seen.commas, comma);
    seen.others = _mm256_or_si256(seen.others, _mm256_andnot_si256(comma, special));
}

// 32 lanes that count, then 32 that do not.
struct lane_choice {
    char lanes[64];
};

constexpr lane_choice unread_lanes = [] {
    lane_choice unread{};
    for (unsigned lane = 32; lane < 64; ++lane)
        unread.lanes[lane] = -1;
    return unread;
}();

}  // namespace

// Written by hand: prose between blocks is most of a text, 64 bytes at a
// time, with the processor's own bit count for the line feeds passed.
skipped_lines avx2::skip_lines_without_digit_or(const char* from, const char* end, stop_letters letters)
{
    skipped_lines skipped{from, 0};
    for (const char* at = from; end - at >= 64; at += 64) {
        wanted_and_feeds found = scan_64(at, letters);
        std::uint64_t feeds = found.feeds;
        if (found.wanted)
            feeds &= (found.wanted & -found.wanted) - 1;  // the feeds before the first wanted byte
        if (feeds) {
            skipped.count += static_cast<std::size_t>(_mm_popcnt_u64(feeds));
            skipped.next = at + 64 - __builtin_clzll(feeds);
        }
        if (found.wanted)
            return skipped;
    }
    skipped_lines rest = portable::skip_lines_without_digit_or(skipped.next, end, letters);
    return {rest.next, skipped.count + rest.count};
}

// Written by hand, as the 16-byte version: rows of 32 bytes or more, 32 at
// a time; the last 32 are read again and only their unread lanes count. No
// lane's count can wrap: rows are short.
bool avx2::row_reads_back_unquoted(std::string_view row)
{
    if (row.size() < 32 || row.size() >= 32 * 255)
        return sse2::row_reads_back_unquoted(row);
    row_bytes seen{_mm256_setzero_si256(), _mm256_setzero_si256()};
    std::size_t at = 0;
    for (; row.size() - at >= 32; at += 32)
        look_at_row(seen, row.data() + at, _mm256_set1_epi8(-1));
    if (std::size_t unread = row.size() - at)
        look_at_row(seen, row.data() + row.size() - 32,
                    _mm256_loadu_si256(reinterpret_cast<const __m256i*>(unread_lanes.lanes + unread)));
    __m256i sums = _mm256_sad_epu8(seen.commas, _mm256_setzero_si256());
    __m128i halves = _mm_add_epi64(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
    long long commas = _mm_cvtsi128_si64(halves) + _mm_cvtsi128_si64(_mm_unpackhi_epi64(halves, halves));
    return _mm256_testz_si256(seen.others, seen.others) && commas == 9;
}

void avx2::mark_line(const char* line, std::size_t size, line_marks& marks) { scans::mark_line(line, size, marks); }

const char* avx2::find_line_starting_with(const char* from, const char* end, char first, char second)
{
    return scans::find_line_starting_with(from, end, first, second);
}

const scan_kernels avx2_kernels = {
    "avx2",
    sse2::find_line_end_or_zero,
    sse2::line_end_marks,
    avx2::mark_line,
    scans::mark_window,
    sse2::holds_csv_special,
    avx2::find_line_starting_with,
    scans::find_line_starting_in,
    avx2::skip_lines_without_digit_or,
    avx2::row_reads_back_unquoted,
};

}  // namespace cometcsv
