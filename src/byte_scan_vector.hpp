// The scans written once over a small set of vector operations. Each
// vector unit's module includes this with its own operations type V,
// compiled for that unit:
//   V::width                the bytes of one vector: 16, 32 or 64
//   V::load(at)             the width bytes at at
//   V::equal(bytes, byte)   a mask of the bytes equal to byte
//   V::white(bytes)         a mask of the white-space bytes
//   V::either(one, other)   the union of two masks
//   V::bits(mask)           the mask as width bits, lowest byte first
// Everything here has internal linkage, so that no code compiled for a
// wider unit is shared with code that runs on any processor.
#pragma once

#include "byte_scan_versions.hpp"

#include <cstddef>
#include <cstdint>

namespace cometcsv {
namespace {

template <class V>
struct vector_scans {
    // The bits of the 64 bytes at word for which wanted(bytes) holds.
    template <class Wanted>
    static std::uint64_t marks_of_word(const char* word, Wanted wanted)
    {
        std::uint64_t marks = 0;
        for (unsigned part = 0; part < 64 / V::width; ++part)
            marks |= V::bits(wanted(V::load(word + V::width * part))) << (V::width * part);
        return marks;
    }

    static auto line_end(typename V::vector bytes) { return V::either(V::equal(bytes, '\n'), V::equal(bytes, '\0')); }
    static auto equals_sign(typename V::vector bytes) { return V::equal(bytes, '='); }
    static auto quoted(typename V::vector bytes) { return V::either(V::equal(bytes, ','), V::equal(bytes, '"')); }
    static auto csv_special(typename V::vector bytes)
    {
        return V::either(quoted(bytes), V::either(V::equal(bytes, '\r'), V::equal(bytes, '\n')));
    }

    static const char* find_line_end_or_zero(const char* from, const char* to)
    {
        for (; to - from >= static_cast<std::ptrdiff_t>(V::width); from += V::width)
            if (std::uint64_t found = V::bits(line_end(V::load(from))))
                return from + __builtin_ctzll(found);
        return portable::find_line_end_or_zero(from, to);
    }

    static std::uint64_t line_end_marks(const char* from) { return marks_of_word(from, line_end); }

    // The "=" and the white space of the 64 bytes at word, each vector loaded once.
    static void mark_equals_and_white(const char* word, std::uint64_t& equals, std::uint64_t& white)
    {
        equals = white = 0;
        for (unsigned part = 0; part < 64 / V::width; ++part) {
            typename V::vector bytes = V::load(word + V::width * part);
            equals |= V::bits(equals_sign(bytes)) << (V::width * part);
            white |= V::bits(V::white(bytes)) << (V::width * part);
        }
    }

    static void mark_line(const char* line, std::size_t size, line_marks& marks)
    {
        marks = line_marks{};
        for (std::size_t word = 0; word * 64 < size; ++word) {
            std::uint64_t equals, white;
            mark_equals_and_white(line + 64 * word, equals, white);
            std::size_t left = size - 64 * word;
            std::uint64_t in_line = left >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << left) - 1;
            marks.equals[word] = equals & in_line;
            marks.text[word] = ~white & in_line;
        }
    }

    static void mark_window(const char* from, std::size_t count, window_marks& marks)
    {
        for (std::size_t word = 0; word < count; ++word) {
            std::uint64_t ends = 0, equals = 0, white = 0, commas_and_quotes = 0;
            for (unsigned part = 0; part < 64 / V::width; ++part) {
                typename V::vector bytes = V::load(from + 64 * word + V::width * part);
                unsigned shift = V::width * part;
                ends |= V::bits(line_end(bytes)) << shift;
                equals |= V::bits(equals_sign(bytes)) << shift;
                white |= V::bits(V::white(bytes)) << shift;
                commas_and_quotes |= V::bits(quoted(bytes)) << shift;
            }
            marks.ends[word] = ends;
            marks.equals[word] = equals;
            marks.text[word] = ~white;
            marks.quoted[word] = commas_and_quotes;
        }
    }

    // Names are mostly longer than a vector: the last vector's bytes, some
    // looked at already, are looked at once more.
    static bool holds_csv_special(std::string_view text)
    {
        if (text.size() < V::width)
            return portable::holds_csv_special(text);
        std::uint64_t found = 0;
        for (std::size_t at = 0; text.size() - at >= V::width; at += V::width)
            found |= V::bits(csv_special(V::load(text.data() + at)));
        return (found | V::bits(csv_special(V::load(text.data() + text.size() - V::width)))) != 0;
    }

    // Between blocks the wanted bytes are rare: most words have none.
    static const char* find_line_starting_with(const char* from, const char* end, char first, char second)
    {
        auto wanted = [first, second](typename V::vector bytes) {
            return V::either(V::equal(bytes, first), V::equal(bytes, second));
        };
        for (; end - from >= 64; from += 64)
            for (std::uint64_t found = marks_of_word(from, wanted); found; found &= found - 1) {
                const char* byte = from + __builtin_ctzll(found);
                if (byte[-1] == '\n')
                    return byte;
            }
        return portable::find_line_starting_with(from, end, first, second);
    }

    // Where each line starts the line feeds before it show, carried from
    // one word to the next; only those bytes are looked up in the set.
    static const char* find_line_starting_in(const char* from, const char* end, const byte_set& wanted)
    {
        std::uint64_t after_feed = from[-1] == '\n';
        auto feed = [](typename V::vector bytes) { return V::equal(bytes, '\n'); };
        for (; end - from >= 64; from += 64) {
            std::uint64_t feeds = marks_of_word(from, feed);
            for (std::uint64_t starts = feeds << 1 | after_feed; starts; starts &= starts - 1) {
                const char* byte = from + __builtin_ctzll(starts);
                if (wanted.has(*byte))
                    return byte;
            }
            after_feed = feeds >> 63;
        }
        return portable::find_line_starting_in(from, end, wanted);
    }
};

}  // namespace
}  // namespace cometcsv
