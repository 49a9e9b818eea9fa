// Inside the label reading: the sets of elements its two ways of reading
// gather (blocks of lines, and the runs of pairs of a long line), the
// values they store, and what becomes of a set once its block or run ends.
#pragma once

#include "byte_scan.hpp"
#include "label_reader.hpp"
#include "output.hpp"
#include "vocabulary.hpp"

#include <cstdint>
#include <string_view>

namespace cometcsv {

constexpr std::uint8_t label_bit(std::uint8_t label) { return static_cast<std::uint8_t>(1u << label); }
constexpr std::uint8_t label_bit(column_label label) { return label_bit(as_id(label)); }

// Every set that gives a row has these.
inline constexpr std::uint8_t required_labels =
    label_bit(column_label::time) | label_bit(column_label::distance) | label_bit(column_label::perihelion) |
    label_bit(column_label::node) | label_bit(column_label::inclination);

inline bool is_date_label(std::uint8_t label) { return label == as_id(column_label::time) || label == epoch; }

// Optional sign, digits, and optionally a point and more digits; and, as
// the nongravitational parameters are printed, an exponent ("+1.23E-08").
// digits_end(at) is where the run of digits from at ends, at most at the
// word's end: a scan of the bytes, or of a line's digit marks.
template <class DigitsEnd>
bool has_number_shape(std::string_view word, DigitsEnd digits_end)
{
    std::size_t at = !word.empty() && (word[0] == '+' || word[0] == '-');
    std::size_t end = digits_end(at);
    if (end == at)
        return false;
    if (end < word.size() && word[end] == '.')
        end = digits_end(end + 1);
    return exponent_end(word, end) == word.size();
}

// The same, for a word anywhere. It lies in a line, with bytes to read past its end.
bool is_number(std::string_view word);

// A date's year and day as printed, and its month as a number.
struct date_parts {
    std::string_view year, month, day;
};

// A set keeps the first value of each label it is given. The texts lie in
// a line, with bytes to read past their ends.
void store_date(label_set& set, std::uint8_t label, const date_parts& date, std::uint8_t time_scale = 0);
// A number, with the unit word after it for the semimajor axis and the period.
void store_number(label_set& set, std::uint8_t label, std::string_view number, std::string_view unit);
// M1 and K1, which only the orbit formats write.
void store_magnitude(label_set& set, std::uint8_t label, std::string_view number);

// Where the sets of a block or run go, and what is told of each.
struct set_ending {
    output_department* output;
    const lost_block_sink* lost;
    const field_text* name;
    std::int64_t line_number;  // of the block's time, or of the run's line
    std::size_t set_count;
    int block_equinox;  // printed in the block or run for all its sets, or 0
    int item_equinox;   // named by the item, or 0
};

lost_block lost_set(const set_ending& ending, std::size_t k);

// Whether set k gives a row: it has T, q, Peri., Node and Incl., and every
// value passes its checks; if not, tells why, with where the block ended.
bool check_set(const set_ending& ending, const label_set& set, std::size_t k, std::int64_t ended_at,
               line_kind ended_by);

// Hands the row of set k, checked, to the output; tells why a format gives none.
// A worded set's time may be printed with its day otherwise than the
// formats write it: day_for_formats is its day as a decimal.
void write_set_row(const set_ending& ending, const label_set& set, std::size_t k,
                   std::string_view day_for_formats = {});

// Reads the runs of pairs of a long line, as web copies whose line feeds
// were lost print them, into sets, and finishes each set; the headings and
// the lines that open a document inside the line name them and end names.
void read_runs(std::string_view line, std::int64_t line_number, label_reading& reading, output_department& output,
               const lost_block_sink& lost);

// The first two bytes of the lines a worded set may begin with, in either
// case: its phrases, a listing's keys and heading, a list's "- " and a
// table's "| ".
inline constexpr byte_pairs worded_line_starts = [] {
    byte_pairs starts;
    auto add_folded = [&](char first, char second) {
        for (char a : both_cases(first))
            for (char b : both_cases(second))
                starts.add(a, b);
    };
    for (const label_phrase& phrase : label_phrases) {
        auto first = static_cast<unsigned char>(phrase.words[0]);
        auto second = static_cast<unsigned char>(phrase.words[1]);
        if (first < 0x80) {
            add_folded(phrase.words[0], phrase.words[1]);
        } else {
            starts.add(phrase.words[0], phrase.words[1]);
            // A Latin capital, "\xc3\x89" for "\xc3\xa9".
            if (first == 0xc3 && second >= 0xa0)
                starts.add(phrase.words[0], static_cast<char>(second - 0x20));
        }
    }
    for (const listing_key& key : listing_keys)
        starts.add(key.key[0], key.key.size() > 1 ? key.key[1] : '=');
    starts.add(listing_heading_start[0], listing_heading_start[1]);
    starts.add(target_line_opener[0], target_line_opener[1]);
    add_folded(designation_row_label[0], designation_row_label[1]);
    starts.add('-', ' ');
    for (unsigned second = 0; second < 256; ++second)  // a table's row, "| q (au) |" or "|q|"
        starts.add(worded_table_bar, static_cast<char>(second));
    return starts;
}();

// What a line is to the worded reading.
enum class worded_take : std::uint8_t {
    not_worded,   // other readings look at it; a worded set it closes is finished
    taken,        // a worded set's, or a name it gives
    after_block,  // it opens a worded set once the block in force has ended
    unknown_label,  // of another label with a number, inside a worded set: if it
                    // holds no pair, the set stands refused; else it closes it
};

// Reads a line, its text from its first byte other than white space, as a
// worded printing prints its sets; ending says where finished sets go.
// Outside a set, the lines that may hold no digit (a table's label row, a
// listing's heading) count only where watched: where a name or a block is
// in force, and the passes over lines stop at them whatever the format.
worded_take take_worded_line(std::string_view text, std::int64_t line_number, label_reading& reading,
                             const set_ending& ending, bool block_open, bool watched);

// Finishes the worded set in force, if any: its row, or why it gives none.
void finish_worded_set(label_reading& reading, const set_ending& ending, std::int64_t ended_at, line_kind ended_by);

}  // namespace cometcsv
