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

// Whether a byte and the one after it may begin a word the label pass
// stops at (a label word, or one that names an equinox), looked up by the
// halves of both: the high half of such a word's first byte has a bit, one
// for the words of one byte (then the next byte ends the word) and one for
// the longer words (then the next byte is looked up by its halves too).
// More high halves than bits share them. What the halves take in beyond
// the words' own pairs, the table of first pairs then rules out.
struct nibble_tables {
    byte_table low;
    byte_table high;
};

struct label_start_tables {
    nibble_tables first;
    nibble_tables second;
};

constexpr unsigned one_byte_bits = 0x0f;  // the longer words' are the four above

constexpr label_start_tables label_start_lookup = [] {
    label_start_tables tables{};
    std::array<int, 16> one_byte_bit{}, longer_bit{};
    one_byte_bit.fill(-1);
    longer_bit.fill(-1);
    int one_byte_count = 0, longer_count = 0;
    auto add = [](nibble_tables& halves, unsigned byte, unsigned bit) {
        for (unsigned half = 0; half < 2; ++half) {
            halves.high.bytes[16 * half + (byte >> 4)] = static_cast<char>(halves.high.bytes[16 * half + (byte >> 4)] | bit);
            halves.low.bytes[16 * half + (byte & 15)] = static_cast<char>(halves.low.bytes[16 * half + (byte & 15)] | bit);
        }
    };
    auto add_word = [&](std::string_view word) {
        auto first = static_cast<unsigned char>(word[0]);
        bool one_byte = word.size() == 1;
        std::array<int, 16>& bits = one_byte ? one_byte_bit : longer_bit;
        if (bits[first >> 4] < 0)
            bits[first >> 4] = one_byte ? one_byte_count++ % 4 : 4 + longer_count++ % 4;
        unsigned bit = 1u << bits[first >> 4];
        add(tables.first, first, bit);
        if (!one_byte)
            add(tables.second, static_cast<unsigned char>(word[1]), bit);
    };
    for (const label_word& entry : label_words)
        add_word(entry.word);
    for (std::size_t k = 0; k < equinox_word_starts.count; ++k)
        add_word(equinox_word_starts[k]);
    return tables;
}();

// The marks of 64 bytes the label pass looks at.
struct label_pass_marks {
    std::uint64_t feeds;
    std::uint64_t text;          // bytes other than white space
    std::uint64_t stops;         // control bytes that stop the pass
    std::uint64_t label_starts;  // bytes that may begin a word the pass stops at with the next
};

[[gnu::always_inline]] inline __m256i nibble_lookup(const nibble_tables& tables, __m256i bytes)
{
    const __m256i low_halves = _mm256_set1_epi8(15);
    __m256i low = _mm256_shuffle_epi8(vector_of(tables.low), _mm256_and_si256(bytes, low_halves));
    __m256i high = _mm256_shuffle_epi8(vector_of(tables.high), _mm256_and_si256(_mm256_srli_epi16(bytes, 4), low_halves));
    return _mm256_and_si256(low, high);
}

// The 32 bytes at at that may begin a word the pass stops at with the byte after each.
[[gnu::always_inline]] inline __m256i label_starts(const char* at, __m256i bytes)
{
    __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 1));
    __m256i ends_word = _mm256_or_si256(_mm256_cmpeq_epi8(_mm256_min_epu8(next, _mm256_set1_epi8(' ')), next),
                                        avx2_operations::equal(next, '='));
    __m256i wanted = _mm256_or_si256(_mm256_and_si256(ends_word, _mm256_set1_epi8(one_byte_bits)),
                                     nibble_lookup(label_start_lookup.second, next));
    __m256i found = _mm256_and_si256(nibble_lookup(label_start_lookup.first, bytes), wanted);
    return _mm256_cmpeq_epi8(found, _mm256_setzero_si256());  // the bytes that begin none
}

// A line that ends in the first 32 bytes needs no marks of the others:
// they are left clear.
[[gnu::always_inline]] inline label_pass_marks label_pass_marks_of(const char* at)
{
    label_pass_marks marks{};
    for (unsigned part = 0; part < 2 && !marks.feeds; ++part) {
        const char* from = at + 32 * part;
        __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from));
        __m256i white = members(bytes, white_table);
        __m256i control = _mm256_cmpeq_epi8(_mm256_min_epu8(bytes, _mm256_set1_epi8(0x1f)), bytes);
        __m256i stop = _mm256_or_si256(_mm256_andnot_si256(white, control), avx2_operations::equal(bytes, form_feed));
        unsigned shift = 32 * part;
        marks.feeds |= avx2_operations::bits(avx2_operations::equal(bytes, '\n')) << shift;
        marks.text |= (~avx2_operations::bits(white) & 0xffffffffu) << shift;
        marks.stops |= avx2_operations::bits(stop) << shift;
        marks.label_starts |= (~avx2_operations::bits(label_starts(from, bytes)) & 0xffffffffu) << shift;
    }
    return marks;
}

// Whether a word starts among the text marks, text_before telling of the
// byte before them, with two bytes a word the pass stops at begins with.
bool holds_label_word_start(const char* from, std::uint64_t text, bool text_before, std::uint64_t label_starts)
{
    for (std::uint64_t bits = word_start_bits(text, text_before) & label_starts; bits; bits &= bits - 1) {
        const char* at = from + __builtin_ctzll(bits);
        if (may_begin_pass_stop_word(static_cast<unsigned char>(at[0]), second_byte_of_word(static_cast<unsigned char>(at[1]))))
            return true;
    }
    return false;
}

bool begins_as_a_stop(const char* text, const line_start_stops& stops)
{
    return stops.pairs.has(text[0], text[1]);
}

// Whether the first word of the line at line stops the pass, by the byte
// after it too: the pass is often asked to start at a block's first line
// or at a heading, which this tells before any marks are made. False when
// it cannot tell from the first bytes.
bool first_word_stops(const char* line, const line_start_stops& stops)
{
    const char* at = line;
    while (at < line + 16 && (*at == ' ' || *at == '\t'))
        ++at;
    auto first = static_cast<unsigned char>(*at);
    if (first <= ' ')
        return false;
    return (pass_stop_word_first_bytes[first] &&
            may_begin_pass_stop_word(first, second_byte_of_word(static_cast<unsigned char>(at[1])))) ||
           begins_as_a_stop(at, stops);
}

// Written by hand: lines of numbers between blocks (ephemerides,
// astrometry) are passed over a line at a time, from the marks of its 64
// bytes and, for a longer line, of the next 64, where each would otherwise
// be delivered and split into words. The tests that need the least are
// made first. (Marks kept from one line for the next measured slower.)
[[gnu::noinline]] skipped_lines pass_lines_without_label_word(const char* from, const char* end,
                                                              const line_start_stops& stops)
{
    static_assert(longest_line_without_label == 127);
    skipped_lines skipped{from, 0};
    for (const char* line = from; line < end;) {
        label_pass_marks first = label_pass_marks_of(line);
        std::uint64_t in_first = first.feeds ? (first.feeds & -first.feeds) - 1 : ~std::uint64_t{0};
        std::uint64_t text_first = first.text & in_first;
        if ((text_first && begins_as_a_stop(line + __builtin_ctzll(text_first), stops)) || (first.stops & in_first) ||
            holds_label_word_start(line, text_first, false, first.label_starts))
            return skipped;
        std::size_t size = static_cast<std::size_t>(__builtin_ctzll(first.feeds | std::uint64_t{1} << 63));
        std::uint64_t text_second = 0;
        if (!first.feeds) {
            label_pass_marks second = label_pass_marks_of(line + 64);
            if (!second.feeds)
                return skipped;
            std::uint64_t in_second = (second.feeds & -second.feeds) - 1;
            text_second = second.text & in_second;
            if ((second.stops & in_second) ||
                holds_label_word_start(line + 64, text_second, text_first >> 63, second.label_starts))
                return skipped;
            size = 64 + static_cast<std::size_t>(__builtin_ctzll(second.feeds));
        }
        if (static_cast<std::size_t>(end - line) <= size)
            return skipped;
        if (text_first | text_second) {
            std::size_t first_text = text_first ? __builtin_ctzll(text_first) : 64 + __builtin_ctzll(text_second);
            std::size_t last_text = text_second ? 127 - __builtin_clzll(text_second) : 63 - __builtin_clzll(text_first);
            // A first word in the first 64 bytes was told a stop or not above.
            if ((!text_first && begins_as_a_stop(line + first_text, stops)) ||
                (stops.short_first_bytes.has(line[first_text]) && last_text - first_text + 1 <= stops.short_text))
                return skipped;
        }
        line += size + 1;
        skipped = {line, skipped.count + 1};
    }
    return skipped;
}

}  // namespace

// Apart from the loop, so that a call that stops at once sets up no vectors.
skipped_lines avx2::skip_lines_without_label_word(const char* from, const char* end, const line_start_stops& stops)
{
    if (from < end && first_word_stops(from, stops))
        return {from, 0};
    return pass_lines_without_label_word(from, end, stops);
}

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
    avx2::skip_lines_without_label_word,
    avx2::row_reads_back_unquoted,
};

}  // namespace cometcsv
