#include "byte_scan.hpp"

#include <array>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

#if defined(__x86_64__) && !defined(COMETCSV_NO_AVX2)
#define COMETCSV_AVX2 1
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace cometcsv {
namespace {

bool is_either(char byte, char first, char second) { return byte == first || byte == second; }

#if defined(__SSE2__)
// Few bits are set: this beats a library call where the processor's own
// count is not compiled in.
std::size_t count_bits(unsigned bits)
{
    std::size_t count = 0;
    for (; bits; bits &= bits - 1)
        ++count;
    return count;
}
#endif
bool is_digit_byte(char byte) { return byte >= '0' && byte <= '9'; }
bool is_white_byte(char byte) { return byte == ' ' || (byte >= '\t' && byte <= '\r'); }
bool is_csv_special(char byte) { return byte == ',' || byte == '"' || byte == '\r' || byte == '\n'; }

#if defined(COMETCSV_AVX2)
bool has_avx2()
{
    static const bool present = __builtin_cpu_supports("avx2");
    return present;
}

bool has_avx512bw()
{
    static const bool present = __builtin_cpu_supports("avx512bw");
    return present;
}
#endif

}  // namespace

const char* find_line_end_or_zero_portable(const char* from, const char* to)
{
    for (; from < to; ++from)
        if (*from == '\n' || *from == '\0')
            return from;
    return nullptr;
}

// Lines are short: an inlined 16-byte scan beats a library call per line.
const char* find_line_end_or_zero(const char* from, const char* to)
{
#if defined(__SSE2__)
    const __m128i feed = _mm_set1_epi8('\n');
    const __m128i zero = _mm_setzero_si128();
    for (; to - from >= 16; from += 16) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
        __m128i ends = _mm_or_si128(_mm_cmpeq_epi8(bytes, feed), _mm_cmpeq_epi8(bytes, zero));
        if (int found = _mm_movemask_epi8(ends))
            return from + __builtin_ctz(static_cast<unsigned>(found));
    }
#endif
    return find_line_end_or_zero_portable(from, to);
}

std::uint64_t line_end_marks_portable(const char* from)
{
    std::uint64_t marks = 0;
    for (unsigned bit = 0; bit < 64; ++bit)
        marks |= std::uint64_t{from[bit] == '\n' || from[bit] == '\0'} << bit;
    return marks;
}

// One look finds the ends of a line and a half of element text: the reader
// keeps the marks and takes line after line from them without a loop whose
// length varies with the line's.
std::uint64_t line_end_marks(const char* from)
{
#if defined(__SSE2__)
    const __m128i feed = _mm_set1_epi8('\n');
    const __m128i zero = _mm_setzero_si128();
    std::uint64_t marks = 0;
    for (unsigned part = 0; part < 4; ++part) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 16 * part));
        __m128i ends = _mm_or_si128(_mm_cmpeq_epi8(bytes, feed), _mm_cmpeq_epi8(bytes, zero));
        marks |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(ends))} << (16 * part);
    }
    return marks;
#else
    return line_end_marks_portable(from);
#endif
}

void mark_line_portable(const char* line, std::size_t size, line_marks& marks)
{
    marks = line_marks{};
    for (std::size_t at = 0; at < size; ++at) {
        std::uint64_t bit = std::uint64_t{1} << (at % 64);
        marks.equals[at / 64] |= line[at] == '=' ? bit : 0;
        marks.text[at / 64] |= is_white_byte(line[at]) ? 0 : bit;
    }
}

#if defined(__SSE2__)
namespace {

// A byte is in [low, low + span] when its distance above low, wrapped, is at most span.
__m128i in_range(__m128i bytes, char low, char span)
{
    __m128i above = _mm_sub_epi8(bytes, _mm_set1_epi8(low));
    return _mm_cmpeq_epi8(_mm_min_epu8(above, _mm_set1_epi8(span)), above);
}

std::uint64_t mask_of(__m128i wanted, unsigned part)
{
    return std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(wanted))} << (16 * part);
}

}  // namespace
#endif

#if defined(COMETCSV_AVX2)
namespace {

// A byte is one of a set when the set's table, looked up by the byte's low
// four bits, gives the byte back: each table holds, for every low nibble,
// the one member with it (or a byte that cannot match). Bytes from 0x80
// look up zero and never match.
struct alignas(32) byte_table {
    std::array<char, 32> bytes;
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

constexpr byte_table white_table = table_of("\t\n\v\f\r ");
constexpr byte_table digit_table = table_of("0123456789");
constexpr byte_table csv_special_table = table_of(",\"\r\n");
constexpr byte_table quoted_table = table_of(",\"");
constexpr byte_table all_of(char byte)
{
    byte_table table{};
    table.bytes.fill(byte);
    return table;
}

constexpr byte_table equals_bytes = all_of('=');
constexpr byte_table feed_bytes = all_of('\n');

__attribute__((target("avx2"))) __m256i vector_of(const byte_table& table)
{
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(table.bytes.data()));
}

__attribute__((target("avx2"))) __m256i members(__m256i bytes, const byte_table& table)
{
    return _mm256_cmpeq_epi8(_mm256_shuffle_epi8(vector_of(table), bytes), bytes);
}

__attribute__((target("avx2"))) std::uint64_t word_mask(__m256i low, __m256i high)
{
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(low)) |
           std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(high))} << 32;
}

__attribute__((target("avx2"))) void mark_window_avx2(const char* from, std::size_t count, window_marks& marks)
{
    assert(count <= window_words);
    const __m256i zero = _mm256_setzero_si256();
    if (count > 0)
        marks.first_digits = word_mask(members(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(from)), digit_table),
                                       members(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + 32)), digit_table));
    for (std::size_t word = 0; word < count; ++word) {
        const char* at = from + 64 * word;
        __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
        __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 32));
        marks.ends[word] =
            word_mask(_mm256_or_si256(_mm256_cmpeq_epi8(low, vector_of(feed_bytes)), _mm256_cmpeq_epi8(low, zero)),
                      _mm256_or_si256(_mm256_cmpeq_epi8(high, vector_of(feed_bytes)), _mm256_cmpeq_epi8(high, zero)));
        marks.equals[word] = word_mask(_mm256_cmpeq_epi8(low, vector_of(equals_bytes)),
                                       _mm256_cmpeq_epi8(high, vector_of(equals_bytes)));
        marks.text[word] = ~word_mask(members(low, white_table), members(high, white_table));
        marks.quoted[word] = word_mask(members(low, quoted_table), members(high, quoted_table));
    }
}

// A byte is in [low, low + span) when its distance above low, wrapped, is below span.
__attribute__((target("avx512bw"))) std::uint64_t bytes_below(__m512i bytes, char low, char span)
{
    return _mm512_cmplt_epu8_mask(_mm512_sub_epi8(bytes, _mm512_set1_epi8(low)), _mm512_set1_epi8(span));
}

// Each mark of a 64-byte word is one compare into a mask register, with
// none of the halves to join that 32-byte vectors need.
__attribute__((target("avx512bw"))) void mark_window_avx512(const char* from, std::size_t count,
                                                             window_marks& marks)
{
    assert(count <= window_words);
    if (count > 0)
        marks.first_digits = bytes_below(_mm512_loadu_si512(from), '0', 10);
    for (std::size_t word = 0; word < count; ++word) {
        __m512i bytes = _mm512_loadu_si512(from + 64 * word);
        marks.ends[word] = _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8('\n')) | _mm512_testn_epi8_mask(bytes, bytes);
        marks.equals[word] = _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8('='));
        marks.text[word] = ~(_mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8(' ')) | bytes_below(bytes, '\t', 5));
        marks.quoted[word] =
            _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8(',')) | _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8('"'));
    }
}

__attribute__((target("avx2"))) void mark_line_avx2(const char* line, std::size_t size, line_marks& marks)
{
    marks = line_marks{};
    if (size == 0)
        return;
    std::size_t word = 0;
    for (;; ++word) {
        const char* at = line + 64 * word;
        __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
        __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 32));
        marks.equals[word] = word_mask(_mm256_cmpeq_epi8(low, vector_of(equals_bytes)),
                                       _mm256_cmpeq_epi8(high, vector_of(equals_bytes)));
        marks.text[word] = ~word_mask(members(low, white_table), members(high, white_table));
        if (64 * (word + 1) >= size)
            break;
    }
    std::uint64_t in_line = ~std::uint64_t{0} >> (64 * (word + 1) - size);
    marks.equals[word] &= in_line;
    marks.text[word] &= in_line;
}

}  // namespace
#endif

namespace {

// The marks let the parser find each "=", token and day with a few bit
// operations, without loops whose length follows the line's bytes.
void mark_line_sse2(const char* line, std::size_t size, line_marks& marks)
{
#if defined(__SSE2__)
    marks = line_marks{};
    for (std::size_t word = 0; word * 64 < size; ++word) {
        std::uint64_t equals = 0, white = 0;
        for (unsigned part = 0; part < 4; ++part) {
            __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + 64 * word + 16 * part));
            equals |= mask_of(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('=')), part);
            white |= mask_of(_mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(' ')), in_range(bytes, '\t', 4)), part);
        }
        std::size_t left = size - 64 * word;
        std::uint64_t in_line = left >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << left) - 1;
        marks.equals[word] = equals & in_line;
        marks.text[word] = ~white & in_line;
    }
#else
    mark_line_portable(line, size, marks);
#endif
}

void mark_window_sse2(const char* from, std::size_t count, window_marks& marks)
{
#if defined(__SSE2__)
    assert(count <= window_words);
    for (std::size_t word = 0; word < count; ++word) {
        std::uint64_t ends = 0, equals = 0, digits = 0, white = 0, quoted = 0;
        for (unsigned part = 0; part < 4; ++part) {
            __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 64 * word + 16 * part));
            __m128i feed = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n'));
            ends |= mask_of(_mm_or_si128(feed, _mm_cmpeq_epi8(bytes, _mm_setzero_si128())), part);
            equals |= mask_of(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('=')), part);
            if (word == 0)
                digits |= mask_of(in_range(bytes, '0', 9), part);
            white |= mask_of(_mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(' ')), in_range(bytes, '\t', 4)), part);
            quoted |= mask_of(_mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(',')), _mm_cmpeq_epi8(bytes, _mm_set1_epi8('"'))), part);
        }
        marks.ends[word] = ends;
        marks.equals[word] = equals;
        if (word == 0)
            marks.first_digits = digits;
        marks.text[word] = ~white;
        marks.quoted[word] = quoted;
    }
#else
    mark_window_portable(from, count, marks);
#endif
}

}  // namespace

#if defined(COMETCSV_AVX2)
const mark_function mark_line = has_avx2() ? mark_line_avx2 : mark_line_sse2;
const window_mark_function mark_window = has_avx512bw() ? mark_window_avx512
                                         : has_avx2()    ? mark_window_avx2
                                                         : mark_window_sse2;
#else
const mark_function mark_line = mark_line_sse2;
const window_mark_function mark_window = mark_window_sse2;
#endif

std::span<const window_mark_function> window_mark_versions()
{
#if defined(COMETCSV_AVX2)
    static const window_mark_function all[] = {mark_window_avx512, mark_window_avx2, mark_window_sse2};
    static const std::size_t skipped = has_avx512bw() ? 0 : has_avx2() ? 1 : 2;
    return std::span(all).subspan(skipped);
#else
    static const window_mark_function all[] = {mark_window_sse2};
    return all;
#endif
}

void mark_window_portable(const char* from, std::size_t count, window_marks& marks)
{
    for (std::size_t word = 0; word < count; ++word) {
        std::uint64_t ends = 0, equals = 0, digits = 0, text = 0, quoted = 0;
        for (unsigned bit = 0; bit < 64; ++bit) {
            char byte = from[64 * word + bit];
            ends |= std::uint64_t{byte == '\n' || byte == '\0'} << bit;
            equals |= std::uint64_t{byte == '='} << bit;
            digits |= std::uint64_t{is_digit_byte(byte)} << bit;
            text |= std::uint64_t{!is_white_byte(byte)} << bit;
            quoted |= std::uint64_t{byte == ',' || byte == '"'} << bit;
        }
        marks.ends[word] = ends;
        marks.equals[word] = equals;
        if (word == 0)
            marks.first_digits = digits;
        marks.text[word] = text;
        marks.quoted[word] = quoted;
    }
}

const char* find_line_starting_with_portable(const char* from, const char* end, char first, char second)
{
    for (; from < end; ++from)
        if (from[-1] == '\n' && is_either(*from, first, second))
            return from;
    return nullptr;
}

namespace {

// Between blocks these bytes are rare, so 64 bytes at a time are checked
// for either before line starts are looked at.
const char* find_line_starting_with_sse2(const char* from, const char* end, char first, char second)
{
#if defined(__SSE2__)
    const __m128i first_byte = _mm_set1_epi8(first);
    const __m128i second_byte = _mm_set1_epi8(second);
    auto candidates = [&](const char* at) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        return _mm_or_si128(_mm_cmpeq_epi8(bytes, first_byte), _mm_cmpeq_epi8(bytes, second_byte));
    };
    for (; end - from >= 64; from += 64) {
        __m128i any = _mm_or_si128(_mm_or_si128(candidates(from), candidates(from + 16)),
                                   _mm_or_si128(candidates(from + 32), candidates(from + 48)));
        if (_mm_movemask_epi8(any) == 0)
            continue;
        for (const char* part = from; part < from + 64; part += 16)
            for (unsigned found = static_cast<unsigned>(_mm_movemask_epi8(candidates(part))); found;
                 found &= found - 1) {
                const char* byte = part + __builtin_ctz(found);
                if (byte[-1] == '\n')
                    return byte;
            }
    }
#endif
    return find_line_starting_with_portable(from, end, first, second);
}

#if defined(COMETCSV_AVX2)
__attribute__((target("avx2"))) std::uint64_t either_byte_mask(const char* at, char first, char second)
{
    __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    __m256i wanted = _mm256_or_si256(_mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(first)),
                                     _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(second)));
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(wanted));
}

// On large inputs most of the time goes to this scan between blocks, and
// most machines can do it 32 bytes at a time.
__attribute__((target("avx2"))) const char* find_line_starting_with_avx2(const char* from, const char* end,
                                                                         char first, char second)
{
    for (; end - from >= 64; from += 64)
        for (std::uint64_t found = either_byte_mask(from, first, second) |
                                   either_byte_mask(from + 32, first, second) << 32;
             found; found &= found - 1) {
            const char* byte = from + __builtin_ctzll(found);
            if (byte[-1] == '\n')
                return byte;
        }
    return find_line_starting_with_sse2(from, end, first, second);
}
#endif

}  // namespace

const char* find_line_starting_with(const char* from, const char* end, char first, char second)
{
#if defined(COMETCSV_AVX2)
    if (has_avx2())
        return find_line_starting_with_avx2(from, end, first, second);
#endif
    return find_line_starting_with_sse2(from, end, first, second);
}

namespace {

bool is_low_or(char byte, char first, char second, char third)
{
    return byte == first || byte == second || byte == third ||
           (static_cast<unsigned char>(byte) <= 0x20 && byte != '\n');
}

#if defined(__SSE2__)
unsigned low_or_mask(const char* at, char first, char second, char third)
{
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    __m128i low = _mm_andnot_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n')),
                                   _mm_cmpeq_epi8(_mm_min_epu8(bytes, _mm_set1_epi8(0x20)), bytes));
    __m128i letters = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(first)),
                                                _mm_cmpeq_epi8(bytes, _mm_set1_epi8(second))),
                                   _mm_cmpeq_epi8(bytes, _mm_set1_epi8(third)));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(low, letters)));
}
#endif

}  // namespace

const char* find_line_starting_low_or_portable(const char* from, const char* end, char first, char second,
                                               char third)
{
    for (; from < end; ++from)
        if (from[-1] == '\n' && is_low_or(*from, first, second, third))
            return from;
    return nullptr;
}

// Inside a block most lines are prose that begins with a letter, and its
// blanks are wanted bytes too: 16 bytes at a time, wanted bytes count only
// where a line starts, which the line feeds before them show.
const char* find_line_starting_low_or(const char* from, const char* end, char first, char second, char third)
{
#if defined(__SSE2__)
    unsigned after_feed = from[-1] == '\n';
    for (; end - from >= 16; from += 16) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
        unsigned feeds = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n'))));
        unsigned line_starts = ((feeds << 1) | after_feed) & 0xffff;
        after_feed = feeds >> 15;
        if (unsigned found = line_starts & low_or_mask(from, first, second, third))
            return from + __builtin_ctz(found);
    }
#endif
    return find_line_starting_low_or_portable(from, end, first, second, third);
}

skipped_lines skip_lines_without_digit_or_portable(const char* from, const char* end, char letter)
{
    skipped_lines skipped{from, 0};
    bool wanted = false;
    for (const char* at = from; at < end; ++at) {
        wanted |= is_digit_byte(*at) || *at == letter;
        if (*at != '\n')
            continue;
        if (wanted)
            return skipped;
        skipped = {at + 1, skipped.count + 1};
    }
    return skipped;
}

namespace {

#if defined(COMETCSV_AVX2)
struct wanted_and_feeds {
    std::uint64_t wanted;
    std::uint64_t feeds;
};

__attribute__((target("avx2"))) std::uint32_t digit_or_letter_mask(__m256i bytes, __m256i letter)
{
    // A digit is a byte whose distance above '0' is at most 9.
    __m256i above_zero = _mm256_sub_epi8(bytes, _mm256_set1_epi8('0'));
    __m256i digits = _mm256_cmpeq_epi8(_mm256_min_epu8(above_zero, _mm256_set1_epi8(9)), above_zero);
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_or_si256(digits, _mm256_cmpeq_epi8(bytes, letter))));
}

__attribute__((target("avx2"))) wanted_and_feeds scan_64(const char* at, char letter)
{
    __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 32));
    __m256i wanted_letter = _mm256_set1_epi8(letter);
    __m256i feed = _mm256_set1_epi8('\n');
    std::uint64_t wanted = digit_or_letter_mask(low, wanted_letter) |
                           std::uint64_t{digit_or_letter_mask(high, wanted_letter)} << 32;
    std::uint64_t feeds = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(low, feed))) |
                          std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(high, feed)))}
                              << 32;
    return {wanted, feeds};
}

// Prose between blocks is most of a text: 64 bytes at a time, with the
// processor's own bit count.
__attribute__((target("avx2,popcnt"))) skipped_lines skip_lines_without_digit_or_avx2(const char* from,
                                                                                      const char* end, char letter)
{
    skipped_lines skipped{from, 0};
    for (const char* at = from; end - at >= 64; at += 64) {
        wanted_and_feeds found = scan_64(at, letter);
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
    skipped_lines rest = skip_lines_without_digit_or_portable(skipped.next, end, letter);
    return {rest.next, skipped.count + rest.count};
}
#endif

}  // namespace

skipped_lines skip_lines_without_digit_or(const char* from, const char* end, char letter)
{
#if defined(COMETCSV_AVX2)
    if (has_avx2())
        return skip_lines_without_digit_or_avx2(from, end, letter);
#endif
#if defined(__SSE2__)
    // 16 bytes at a time: where the first wanted byte stands, every line
    // feed before it ends a line to skip.
    skipped_lines skipped{from, 0};
    const __m128i feed = _mm_set1_epi8('\n');
    const __m128i wanted_letter = _mm_set1_epi8(letter);
    const __m128i below_zero = _mm_set1_epi8('0' - 1);
    const __m128i above_nine = _mm_set1_epi8('9' + 1);
    const char* at = from;
    for (; end - at >= 16; at += 16) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        __m128i digits = _mm_and_si128(_mm_cmpgt_epi8(bytes, below_zero), _mm_cmplt_epi8(bytes, above_nine));
        unsigned wanted = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_or_si128(digits, _mm_cmpeq_epi8(bytes, wanted_letter))));
        unsigned feeds = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, feed)));
        if (wanted) {
            feeds &= (wanted & -wanted) - 1;  // the feeds before the first wanted byte
            if (feeds) {
                skipped.count += count_bits(feeds);
                skipped.next = at + 32 - __builtin_clz(feeds);
            }
            return skipped;
        }
        if (feeds) {
            skipped.count += count_bits(feeds);
            skipped.next = at + 32 - __builtin_clz(feeds);
        }
    }
    skipped_lines rest = skip_lines_without_digit_or_portable(skipped.next, end, letter);
    // The portable twin restarts at the last line start; the bytes it looks
    // at again were already known to hold nothing wanted.
    return {rest.next, skipped.count + rest.count};
#else
    return skip_lines_without_digit_or_portable(from, end, letter);
#endif
}

bool row_reads_back_unquoted_portable(std::string_view row)
{
    std::size_t commas = 0;
    bool special = false;
    for (char byte : row) {
        commas += byte == ',';
        special |= byte != ',' && is_csv_special(byte);
    }
    return !special && commas == 9;
}

#if defined(COMETCSV_AVX2)
namespace {

constexpr byte_table comma_bytes = all_of(',');

// Per-lane counts of commas, and the lanes that held any other special byte.
struct row_bytes {
    __m256i commas;
    __m256i others;  // quotes, carriage returns, line feeds
};

__attribute__((target("avx2"), always_inline)) inline void look_at_row(row_bytes& seen, const char* at,
                                                                       __m256i lanes)
{
    __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    __m256i comma = _mm256_and_si256(lanes, _mm256_cmpeq_epi8(bytes, vector_of(comma_bytes)));
    __m256i special = _mm256_and_si256(lanes, members(bytes, csv_special_table));
    seen.commas = _mm256_sub_epi8(seen.commas, comma);
    seen.others = _mm256_or_si256(seen.others, _mm256_andnot_si256(comma, special));
}

// Rows of 32 bytes or more, 32 at a time; the last 32 are read again and
// only their unread lanes count. No lane's count can wrap: rows are short.
__attribute__((target("avx2"))) bool row_reads_back_unquoted_avx2(std::string_view row)
{
    static constexpr std::array<char, 64> unread_lanes = [] {
        std::array<char, 64> lanes{};
        for (std::size_t lane = 32; lane < 64; ++lane)
            lanes[lane] = -1;
        return lanes;
    }();
    row_bytes seen{_mm256_setzero_si256(), _mm256_setzero_si256()};
    std::size_t at = 0;
    for (; row.size() - at >= 32; at += 32)
        look_at_row(seen, row.data() + at, _mm256_set1_epi8(-1));
    if (std::size_t unread = row.size() - at)
        look_at_row(seen, row.data() + row.size() - 32,
                    _mm256_loadu_si256(reinterpret_cast<const __m256i*>(unread_lanes.data() + unread)));
    __m256i sums = _mm256_sad_epu8(seen.commas, _mm256_setzero_si256());
    __m128i halves = _mm_add_epi64(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
    long long commas = _mm_cvtsi128_si64(halves) + _mm_cvtsi128_si64(_mm_unpackhi_epi64(halves, halves));
    return _mm256_testz_si256(seen.others, seen.others) && commas == 9;
}

}  // namespace
#endif

bool row_reads_back_unquoted(std::string_view row)
{
#if defined(COMETCSV_AVX2)
    if (row.size() >= 32 && row.size() < 32 * 255 && has_avx2())
        return row_reads_back_unquoted_avx2(row);
#endif
#if defined(__SSE2__)
    // Per-lane comma counts cannot wrap below 16 * 255 bytes.
    if (row.size() >= 16 && row.size() < 16 * 255) {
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
            count(row.size() - 16,
                  _mm_loadu_si128(reinterpret_cast<const __m128i*>(unread_lanes.data() + unread)));
        __m128i sums = _mm_sad_epu8(comma_lanes, _mm_setzero_si128());
        int commas = _mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4);
        return _mm_movemask_epi8(others) == 0 && commas == 9;
    }
#endif
    return row_reads_back_unquoted_portable(row);
}

std::size_t leading_blanks_portable(const char* from)
{
    std::size_t count = 0;
    while (count < 64 && (from[count] == ' ' || from[count] == '\t'))
        ++count;
    return count;
}

// Element lines are indented by a few blanks: sixteen bytes at a time
// count them without a branch per byte.
std::size_t leading_blanks(const char* from)
{
#if defined(__SSE2__)
    for (std::size_t part = 0; part < 4; ++part) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 16 * part));
        __m128i blank = _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(' ')), _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\t')));
        if (unsigned other = ~static_cast<unsigned>(_mm_movemask_epi8(blank)) & 0xffff)
            return 16 * part + static_cast<std::size_t>(__builtin_ctz(other));
    }
    return 64;
#else
    return leading_blanks_portable(from);
#endif
}

bool holds_csv_special_portable(std::string_view text)
{
    for (char byte : text)
        if (is_csv_special(byte))
            return true;
    return false;
}

// Asked of every name: most are longer than 16 bytes.
bool holds_csv_special(std::string_view text)
{
#if defined(__SSE2__)
    if (text.size() >= 16) {
        auto specials = [](const char* at) {
            __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
            __m128i quoted = _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(',')), _mm_cmpeq_epi8(bytes, _mm_set1_epi8('"')));
            __m128i ends = _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\r')), _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n')));
            return _mm_movemask_epi8(_mm_or_si128(quoted, ends));
        };
        int found = 0;
        for (std::size_t at = 0; text.size() - at >= 16; at += 16)
            found |= specials(text.data() + at);
        // The last 16 bytes, some looked at already: only whether any is special counts.
        return (found | specials(text.data() + text.size() - 16)) != 0;
    }
#endif
    return holds_csv_special_portable(text);
}

}  // namespace cometcsv
