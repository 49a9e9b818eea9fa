// The scans written once over a small set of vector operations. Each
// vector unit's module includes this with its own operations type V,
// compiled for that unit:
//   V::width                the bytes of one vector: 16, 32 or 64
//   V::load(at)             the width bytes at at
//   V::equal(bytes, byte)   a mask of the bytes equal to byte
//   V::at_most(bytes, byte) a mask of the bytes at most byte, unsigned
//   V::digit(bytes)         a mask of the digits
//   V::white(bytes)         a mask of the white-space bytes
//   V::csv_special(bytes)   a mask of the bytes a CSV field is quoted for
//   V::either(one, other)   the union of two masks
//   V::but(one, other)      the bytes of one that are not in other
//   V::bits(mask)           the mask as width bits, lowest byte first
//   V::count(bits)          how many bits are set, for few bits
//   V::splat(byte), V::same(bytes, splat)  a byte in every lane, and a
//                           mask of the bytes equal to its
// and, for the scans that look bytes up by their halves (not in SSE2,
// which has no byte shuffle):
//   V::select(mask, vector), V::bit_or(one, other),
//   V::bit_and(one, other),
//   V::halves_lookup(tables, bytes)  the and of the tables' bytes at the
//                           low and the high half of each byte
//   V::nonzero_bits(vector) a bit for each byte that is not zero
// and, for counting in lanes (masks being vectors there):
//   V::no_counts(), V::tally(counts, mask), V::total(counts)
// Everything here has internal linkage, so that no code compiled for a
// wider unit is shared with code that runs on any processor.
#pragma once

#include "byte_scan_versions.hpp"
#include "vocabulary.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace cometcsv {
namespace {

// Sixteen bytes looked up by the low or high half of a byte, repeated for
// every lane of the widest vector.
struct alignas(64) halves_table {
    char bytes[64];
};

struct halves_tables {
    halves_table low;
    halves_table high;
};

// Whether a byte and the one after it may begin a word the label pass
// stops at (a label word, or one that names an equinox), looked up by the
// halves of both: the high half of such a word's first byte has a bit, one
// for the words of one byte (then the next byte ends the word) and one for
// the longer words (then the next byte is looked up by its halves too).
// More high halves than bits share them. What the halves take in beyond
// the words' own pairs, the table of first pairs then rules out.
struct label_start_tables {
    halves_tables first;
    halves_tables second;
};

constexpr unsigned one_byte_bits = 0x0f;  // the longer words' are the four above

constexpr label_start_tables label_start_lookup = [] {
    label_start_tables tables{};
    std::array<int, 16> one_byte_bit{}, longer_bit{};
    one_byte_bit.fill(-1);
    longer_bit.fill(-1);
    int one_byte_count = 0, longer_count = 0;
    auto add = [](halves_tables& halves, unsigned byte, unsigned bit) {
        for (unsigned lane = 0; lane < 64; lane += 16) {
            char& high = halves.high.bytes[lane + (byte >> 4)];
            char& low = halves.low.bytes[lane + (byte & 15)];
            high = static_cast<char>(high | bit);
            low = static_cast<char>(low | bit);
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

// 64 lanes that do not count, then 64 that do: a vector loaded from
// within it counts only its last lanes.
constexpr std::array<char, 128> unread_lanes = [] {
    std::array<char, 128> lanes{};
    for (std::size_t lane = 64; lane < 128; ++lane)
        lanes[lane] = -1;
    return lanes;
}();

template <class V>
struct vector_scans {
    // The width bits of one vector, all set.
    static constexpr std::uint64_t all_lanes = V::width == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << V::width) - 1;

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
    static auto csv_special(typename V::vector bytes) { return V::csv_special(bytes); }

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

    static void mark_digits(const char* line, std::size_t size, mark_words& digits)
    {
        digits = mark_words{};
        for (std::size_t word = 0; word * 64 < size; ++word) {
            std::size_t left = size - 64 * word;
            std::uint64_t in_line = left >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << left) - 1;
            digits[word] = marks_of_word(line + 64 * word, [](typename V::vector bytes) { return V::digit(bytes); }) & in_line;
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

    // Prose between blocks is most of a text. Where a line with a wanted
    // byte comes soon, a short step ends the scan sooner; over long prose,
    // a long one tests less often. Steps of 64 bytes for the 32-byte unit
    // and of 16 for the 16-byte one measured best: the other way round,
    // AVX2 took 13% more instructions on prose, SSE2 2.4% more on dense text.
    static constexpr unsigned skip_step = V::width >= 32 ? 64 : V::width;

    static skipped_lines skip_lines_without_digit_or(const char* from, const char* end, stop_letters letters)
    {
        skipped_lines skipped{from, 0};
        const typename V::vector first = V::splat(letters.first), second = V::splat(letters.second),
                                 third = V::splat(letters.third);
        // A line longer than the longest passed spans a step without a
        // line feed: only then is its length looked at, where it ends.
        bool spanning = false;
        for (const char* at = from; end - at >= static_cast<std::ptrdiff_t>(skip_step); at += skip_step) {
            std::uint64_t wanted = 0, feeds = 0;
            for (unsigned part = 0; part < skip_step / V::width; ++part) {
                typename V::vector bytes = V::load(at + V::width * part);
                auto letter = V::either(V::either(V::same(bytes, first), V::same(bytes, second)), V::same(bytes, third));
                wanted |= V::bits(V::either(V::digit(bytes), letter)) << (V::width * part);
                feeds |= V::bits(V::equal(bytes, '\n')) << (V::width * part);
            }
            if (!feeds) {
                spanning = true;
            } else if (spanning) {
                spanning = false;
                if (static_cast<std::size_t>(at + __builtin_ctzll(feeds) - skipped.next) > longest_line_passed)
                    return skipped;
            }
            if (wanted)
                feeds &= (wanted & -wanted) - 1;  // the feeds before the first wanted byte
            if (feeds) {
                skipped.count += V::count(feeds);
                skipped.next = at + 64 - __builtin_clzll(feeds);
            }
            if (wanted)
                return skipped;
        }
        // The portable twin restarts at the last line start; the bytes it
        // looks at again were already known to hold nothing wanted.
        skipped_lines rest = portable::skip_lines_without_digit_or(skipped.next, end, letters);
        return {rest.next, skipped.count + rest.count};
    }

    // A row is read once, a vector at a time, its commas counted in each
    // lane; the last vector is read again over the end, and only its lanes
    // not yet read count. No lane's count can wrap: rows are short.
    static bool row_reads_back_unquoted(std::string_view row)
    {
        if (row.size() < V::width || row.size() >= V::width * 255)
            return portable::row_reads_back_unquoted(row);
        typename V::vector commas = V::no_counts(), others = V::no_counts();
        auto look = [&](const char* at, typename V::vector lanes) {
            typename V::vector bytes = V::load(at);
            auto comma = V::equal(bytes, ',');
            commas = V::tally(commas, V::bit_and(lanes, comma));
            others = V::bit_or(others, V::bit_and(lanes, V::but(csv_special(bytes), comma)));
        };
        std::size_t at = 0;
        for (; row.size() - at >= V::width; at += V::width)
            look(row.data() + at, V::splat(-1));
        if (std::size_t unread = row.size() - at)
            look(row.data() + row.size() - V::width, V::load(unread_lanes.data() + 64 - V::width + unread));
        return V::nonzero_bits(others) == 0 && V::total(commas) == 9;
    }

    // Whether a word starts among the text marks, text_before telling of the
    // byte before them, with two bytes a word the pass stops at begins with.
    static bool holds_label_word_start(const char* from, std::uint64_t text, bool text_before, std::uint64_t label_starts)
    {
        for (std::uint64_t bits = word_start_bits(text, text_before) & label_starts; bits; bits &= bits - 1) {
            const char* at = from + __builtin_ctzll(bits);
            if (may_begin_pass_stop_word(static_cast<unsigned char>(at[0]), second_byte_of_word(static_cast<unsigned char>(at[1]))))
                return true;
        }
        return false;
    }

    static bool begins_as_a_stop(const char* text, const line_start_stops& stops)
    {
        return stops.pairs.has(text[0], text[1]);
    }

    // Whether the first word of the line at line stops the pass, by the byte
    // after it too: the pass is often asked to start at a block's first line
    // or at a heading, which this tells before any marks are made. False when
    // it cannot tell from the first bytes.
    static bool first_word_stops(const char* line, const line_start_stops& stops)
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

    // The bytes of one vector at at that may begin a word the label pass
    // stops at with the byte after each.
    static std::uint64_t label_start_bits(const char* at, typename V::vector bytes)
    {
        typename V::vector next = V::load(at + 1);
        auto ends_word = V::either(V::at_most(next, ' '), V::equal(next, '='));
        typename V::vector wanted = V::bit_or(V::select(ends_word, V::splat(static_cast<char>(one_byte_bits))),
                                              V::halves_lookup(label_start_lookup.second, next));
        return V::nonzero_bits(V::bit_and(V::halves_lookup(label_start_lookup.first, bytes), wanted));
    }

    // A line that ends in the first vectors needs no marks of the others:
    // they are left clear.
    static label_pass_marks label_pass_marks_of(const char* at)
    {
        label_pass_marks marks{};
        for (unsigned part = 0; part < 64 / V::width && !marks.feeds; ++part) {
            const char* from = at + V::width * part;
            typename V::vector bytes = V::load(from);
            auto white = V::white(bytes);
            auto stop = V::either(V::but(V::at_most(bytes, 0x1f), white), V::equal(bytes, form_feed));
            unsigned shift = V::width * part;
            marks.feeds |= V::bits(V::equal(bytes, '\n')) << shift;
            marks.text |= (V::bits(white) ^ all_lanes) << shift;
            marks.stops |= V::bits(stop) << shift;
            marks.label_starts |= label_start_bits(from, bytes) << shift;
        }
        return marks;
    }

    // Lines of numbers between blocks (ephemerides, astrometry) are passed
    // over a line at a time, from the marks of its 64 bytes and, for a
    // longer line, of the next 64, where each would otherwise be delivered
    // and split into words. The tests that need the least are made first.
    // (Marks kept from one line for the next measured slower.)
    [[gnu::noinline]] static skipped_lines pass_lines_without_label_word(const char* from, const char* end,
                                                                         const line_start_stops& stops)
    {
        static_assert(longest_line_without_label == 127);
        skipped_lines skipped{from, 0};
        for (const char* line = from; line < end;) {
            label_pass_marks first = label_pass_marks_of(line);
            std::uint64_t in_first = first.feeds ? (first.feeds & -first.feeds) - 1 : ~std::uint64_t{0};
            std::uint64_t text_first = first.text & in_first;
            if ((text_first && begins_as_a_stop(line + __builtin_ctzll(text_first), stops)) ||
                (first.stops & in_first) || holds_label_word_start(line, text_first, false, first.label_starts))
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

    // Apart from the loop, so that a call that stops at once sets up no vectors.
    static skipped_lines skip_lines_without_label_word(const char* from, const char* end, const line_start_stops& stops)
    {
        if (from < end && first_word_stops(from, stops))
            return {from, 0};
        return pass_lines_without_label_word(from, end, stops);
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
