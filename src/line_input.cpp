#include "line_input.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__) && !defined(COMETCSV_NO_AVX2)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace cometcsv {
namespace {

constexpr std::size_t utf8_lookahead = 3;

// The first line feed or zero byte in [from, to), or nullptr. A zero byte
// ends a line's text, so both are looked for in one pass. Lines are short:
// an inlined 16-byte scan beats a library call per line.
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
    for (; from < to; ++from)
        if (*from == '\n' || *from == '\0')
            return from;
    return nullptr;
}

// The kept text of a line known to hold no zero byte in its first
// max_line_length bytes: those bytes, without a character the cut would
// split, and without trailing bytes 0x00-0x1F. Bytes 0x80-0xFF are
// ordinary text. At most 3 bytes after the cut are looked at.
std::string_view trim_line(const char* bytes, std::size_t size)
{
    if (size > max_line_length)
        size = whole_character_cut({bytes, std::min(size, max_line_length + 3)}, max_line_length);
    while (size > 0 && static_cast<unsigned char>(bytes[size - 1]) < 0x20)
        --size;
    return {bytes, size};
}

// The same for any line: its text ends at its first zero byte.
std::string_view finish_line(const char* bytes, std::size_t size)
{
    if (const void* zero = std::memchr(bytes, '\0', std::min(size, max_line_length)))
        size = static_cast<std::size_t>(static_cast<const char*>(zero) - bytes);
    return trim_line(bytes, size);
}

// Reads more bytes behind the ones kept at the front of the block.
void refill(line_reader& reader)
{
    std::size_t kept = reader.end - reader.position;
    std::memmove(reader.block.data(), reader.block.data() + reader.position, kept);
    reader.position = 0;
    reader.end = kept;
    long got = reader.source.read(reader.source.context, reader.block.data() + kept,
                                  reader.block.size() - kept);
    if (got < 0)
        reader.failed = true;
    else if (got == 0)
        reader.at_end = true;
    else
        reader.end += static_cast<std::size_t>(got);
}

// Drops the rest of an overlong line, through its line feed, so that none of
// it is read as further lines.
void skip_rest_of_line(line_reader& reader)
{
    for (;;) {
        const char* start = reader.block.data() + reader.position;
        if (const void* feed = std::memchr(start, '\n', reader.end - reader.position)) {
            reader.position += static_cast<std::size_t>(static_cast<const char*>(feed) - start) + 1;
            return;
        }
        reader.position = reader.end;
        if (reader.at_end || reader.failed)
            return;
        refill(reader);
    }
}

}  // namespace

bool read_line(line_reader& reader, std::string_view& line)
{
    ++reader.line_number;
    for (;;) {
        const char* start = reader.block.data() + reader.position;
        std::size_t available = reader.end - reader.position;
        const char* end = start + available;
        const char* stop = find_line_end_or_zero(start, end);
        const char* feed = stop && *stop == '\0'
                               ? static_cast<const char*>(std::memchr(stop, '\n', static_cast<std::size_t>(end - stop)))
                               : stop;
        if (feed) {
            std::size_t size = static_cast<std::size_t>(feed - start);
            reader.position += size + 1;
            line = feed == stop ? trim_line(start, size) : finish_line(start, size);
            return true;
        }
        // A line cut at its limit needs the bytes after the cut, to keep
        // whole characters.
        if (available >= max_line_length + utf8_lookahead) {
            std::string_view kept = finish_line(start, available);
            std::memcpy(reader.line_buffer.data(), kept.data(), kept.size());
            reader.position += max_line_length;
            skip_rest_of_line(reader);
            line = {reader.line_buffer.data(), kept.size()};
            return !reader.failed;
        }
        if (reader.failed)
            return false;
        if (reader.at_end) {
            if (available == 0)
                return false;
            reader.position = reader.end;
            line = finish_line(start, available);
            return true;
        }
        refill(reader);
    }
}

namespace {

bool is_either(char byte, char first, char second) { return byte == first || byte == second; }

// The start of the first line after from whose first byte is first or
// second, or nullptr when there is none in the bytes up to end. The byte
// before from must be readable. Between blocks these bytes are rare, so
// 64 bytes at a time are checked for either before line starts are looked at.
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
    for (; from < end; ++from)
        if (from[-1] == '\n' && is_either(*from, first, second))
            return from;
    return nullptr;
}

#if defined(__x86_64__) && !defined(COMETCSV_NO_AVX2)
// On large inputs most of the time goes to this scan between blocks, and
// most machines can do it 32 bytes at a time.
__attribute__((target("avx2"))) std::uint64_t either_byte_mask(const char* at, char first, char second)
{
    __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    __m256i wanted = _mm256_or_si256(_mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(first)),
                                     _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(second)));
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(wanted));
}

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

const char* find_line_starting_with(const char* from, const char* end, char first, char second)
{
#if defined(__x86_64__) && !defined(COMETCSV_NO_AVX2)
    static const bool has_avx2 = __builtin_cpu_supports("avx2");
    if (has_avx2)
        return find_line_starting_with_avx2(from, end, first, second);
#endif
    return find_line_starting_with_sse2(from, end, first, second);
}

}  // namespace

void skip_lines_unless_first_byte(line_reader& reader, char first, char second)
{
    const char* start = reader.block.data() + reader.position;
    const char* end = reader.block.data() + reader.end;
    if (start == end || is_either(*start, first, second))
        return;
    const char* found = find_line_starting_with(start + 1, end, first, second);
    if (!found) {
        // Stop at the last line start: that line may go on in the next block.
        const void* last_feed = memrchr(start, '\n', static_cast<std::size_t>(end - start));
        if (!last_feed)
            return;
        found = static_cast<const char*>(last_feed) + 1;
    }
    reader.position = static_cast<std::size_t>(found - reader.block.data());
}

std::size_t squeeze_columns(std::string_view line, std::size_t first, std::size_t last,
                            std::span<char> out)
{
    std::size_t stored = 0;
    std::size_t end = last < line.size() ? last + 1 : line.size();
    for (std::size_t column = first; column < end && stored < out.size(); ++column) {
        out[stored] = line[column];
        stored += !is_white_space(line[column]);
    }
    return stored;
}

namespace {

bool is_continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xc0) == 0x80; }

// The length a UTF-8 lead byte announces, or 0 for any other byte.
std::size_t announced_length(char byte)
{
    unsigned char lead = static_cast<unsigned char>(byte);
    return lead >= 0xc2 && lead <= 0xdf ? 2 : lead >= 0xe0 && lead <= 0xef ? 3 : lead >= 0xf0 && lead <= 0xf4 ? 4 : 0;
}

}  // namespace

std::size_t whole_character_cut(std::string_view text, std::size_t cut)
{
    if (cut >= text.size() || !is_continuation(text[cut]))
        return cut;
    for (std::size_t back = 1; back <= 3 && back <= cut; ++back) {
        char byte = text[cut - back];
        if (is_continuation(byte))
            continue;
        std::size_t length = announced_length(byte);
        if (length <= back)
            return cut;
        for (std::size_t after = cut; after < cut + (length - back); ++after)
            if (after >= text.size() || !is_continuation(text[after]))
                return cut;
        return cut - back;
    }
    return cut;
}

std::string_view copy_trimmed_columns(std::string_view line, std::size_t first, std::size_t last)
{
    if (first >= line.size() || first > last)
        return {};
    std::size_t cut = std::max(first, whole_character_cut(line, std::min(line.size(), last + 1)));
    std::string_view range = line.substr(first, cut - first);
    std::size_t end = range.size();
    while (end > 0 && is_white_space(range[end - 1]))
        --end;
    std::size_t begin = 0;
    while (begin < end && is_white_space(range[begin]))
        ++begin;
    return range.substr(begin, end - begin);
}

std::size_t skip_white_space(std::string_view line, std::size_t position)
{
    while (position < line.size() && is_white_space(line[position]))
        ++position;
    return position;
}

std::size_t skip_token_bytes(std::string_view line, std::size_t position)
{
    while (position < line.size() && !is_white_space(line[position]))
        ++position;
    return position;
}

std::optional<std::string_view> scan_token(std::string_view line, std::size_t position)
{
    std::size_t begin = skip_white_space(line, position);
    if (begin >= line.size())
        return std::nullopt;
    return line.substr(begin, skip_token_bytes(line, begin) - begin);
}

token_pair scan_two_tokens(std::string_view line, std::size_t position)
{
    token_pair pair;
    pair.first = scan_token(line, position);
    if (pair.first) {
        std::size_t after = static_cast<std::size_t>(pair.first->data() - line.data()) +
                            pair.first->size();
        pair.second = scan_token(line, after);
    }
    return pair;
}

std::optional<std::size_t> find_equals(std::string_view line, std::size_t position)
{
    if (position >= line.size())
        return std::nullopt;
    const void* found = std::memchr(line.data() + position, '=', line.size() - position);
    if (!found)
        return std::nullopt;
    return static_cast<std::size_t>(static_cast<const char*>(found) - line.data());
}

}  // namespace cometcsv
