// Sets printed in words: catalogue pages ("Perihelion distance (q)
// 1.2928253 AU"), colon pairs, parameter tables with ISO times, tables whose
// value stands on the next line, "- Label: value" lists, an ephemeris
// service's KEY= listings with Julian dates, and pages in other languages,
// some with decimal commas. Such a set has one label to a line or a few; it
// closes at a repeated label or at a line of prose. When in doubt, no row.
#include "label_sets.hpp"

#include "byte_scan.hpp"

#include <erfa.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace cometcsv {
namespace {

constexpr std::uint32_t id_bit(std::uint8_t label) { return label < 32 ? std::uint32_t{1} << label : 0; }

bool is_blank(char byte) { return byte == ' ' || byte == '\t'; }

std::string_view trim(std::string_view text)
{
    while (!text.empty() && is_blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && (is_blank(text.back()) || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

// The line's bytes as phrases are compared with them: ASCII and Latin
// capitals in lower case; "ω" and "Ω" are labels of their own and stay.
char folded_at(std::string_view text, std::size_t at)
{
    char byte = ascii_lower(text[at]);
    if (at > 0 && static_cast<unsigned char>(text[at - 1]) == 0xc3) {
        auto latin = static_cast<unsigned char>(byte);
        if (latin >= 0x80 && latin <= 0x9e && latin != 0x97)
            return static_cast<char>(latin + 0x20);
    }
    return byte;
}

bool begins_folded(std::string_view text, std::string_view words)
{
    if (text.size() < words.size())
        return false;
    for (std::size_t at = 0; at < words.size(); ++at)
        if (folded_at(text, at) != words[at])
            return false;
    return true;
}

bool is_word_byte(char byte)
{
    return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || is_digit(byte) ||
           static_cast<unsigned char>(byte) >= 0x80;
}

// The phrases by their first byte, a bit each: most lines are tested
// against none or a few.
static_assert(std::size(label_phrases) <= 128);
constexpr auto phrases_by_first_byte = [] {
    std::array<std::array<std::uint64_t, 2>, 256> table{};
    for (std::size_t index = 0; index < std::size(label_phrases); ++index)
        table[static_cast<unsigned char>(label_phrases[index].words[0])][index / 64] |= std::uint64_t{1} << (index % 64);
    return table;
}();

// Each phrase's first eight bytes as one word, and which of them it has,
// so that a candidate is ruled out in one compare.
struct phrase_head {
    std::uint64_t bytes = 0, mask = 0;
};

constexpr phrase_head head_of(std::string_view text)
{
    phrase_head head;
    for (std::size_t at = 0; at < 8 && at < text.size(); ++at) {
        head.bytes |= std::uint64_t{static_cast<unsigned char>(text[at])} << (8 * at);
        head.mask |= std::uint64_t{0xff} << (8 * at);
    }
    return head;
}

constexpr auto phrase_heads = [] {
    std::array<phrase_head, std::size(label_phrases)> heads{};
    for (std::size_t index = 0; index < heads.size(); ++index)
        heads[index] = head_of(label_phrases[index].words);
    return heads;
}();

// The text's first eight bytes as one word, its ASCII capitals in lower
// case. The text lies in a line, with bytes to read past its end.
std::uint64_t folded_head(std::string_view text)
{
    std::uint64_t bytes;
    std::memcpy(&bytes, text.data(), sizeof bytes);
    if (static_cast<unsigned char>(text[0]) == 0xc3) {  // a Latin capital first
        std::array<char, 8> first{};
        for (std::size_t at = 0; at < 8 && at < text.size(); ++at)
            first[at] = folded_at(text, at);
        return head_of({first.data(), 8}).bytes;
    }
    constexpr std::uint64_t ones = 0x0101010101010101, highs = 0x8080808080808080;
    std::uint64_t low7 = bytes & ~highs;
    std::uint64_t from_a = low7 + (0x80 - 'A') * ones;      // high bit: at least 'A'
    std::uint64_t past_z = low7 + (0x80 - 'Z' - 1) * ones;  // high bit: past 'Z'
    std::uint64_t capitals = from_a & ~past_z & ~bytes & highs;
    return bytes | (capitals >> 2);
}

struct phrase_match {
    const label_phrase* phrase = nullptr;
    std::size_t size = 0;
};

// The longest phrase the text begins with, ending where a word does.
phrase_match phrase_at(std::string_view text)
{
    if (text.empty())
        return {};
    const std::array<std::uint64_t, 2>& candidates = phrases_by_first_byte[static_cast<unsigned char>(ascii_lower(text[0]))];
    std::uint64_t head = folded_head(text);
    for (std::size_t half = 0; half < 2; ++half)
        for (std::uint64_t bits = candidates[half]; bits; bits &= bits - 1) {
            std::size_t index = half * 64 + static_cast<std::size_t>(__builtin_ctzll(bits));
            if ((head & phrase_heads[index].mask) != phrase_heads[index].bytes)
                continue;
            const label_phrase& phrase = label_phrases[index];
            std::string_view words = phrase.words;
            if (!begins_folded(text, words))
                continue;
            // Japanese phrases are followed by no blank.
            if (words.size() == text.size() || !is_word_byte(text[words.size()]) ||
                phrase.language == phrase_language::japanese)
                return {&phrase, words.size()};
        }
    return {};
}

// A number as pages print it: a sign, digits with a point or a comma and
// more digits, or a point and digits (".6211804"), an exponent after.
struct number_shape {
    std::size_t size = 0;
    bool comma = false, point = false;
};

number_shape number_at(std::string_view text)
{
    number_shape shape;
    std::size_t at = 0;
    at += at < text.size() && (text[at] == '+' || text[at] == '-');
    std::size_t digits = 0;
    for (; at < text.size() && is_digit(text[at]); ++at)
        ++digits;
    if (at + 1 < text.size() && (text[at] == '.' || text[at] == ',') && is_digit(text[at + 1])) {
        (text[at] == ',' ? shape.comma : shape.point) = true;
        for (++at; at < text.size() && is_digit(text[at]); ++at)
            ++digits;
    }
    if (digits == 0)
        return {};
    at = exponent_end(text, at);
    if (at < text.size() && is_word_byte(text[at]) && static_cast<unsigned char>(text[at]) < 0x80)
        return {};  // "13K1", a code or a word, no number
    shape.size = at;
    return shape;
}

// What follows a value: units, a time scale, an equinox, an error term.
enum class unit_kind : std::uint8_t { none, distance, angle, days, years, foreign };

unit_kind unit_of(std::string_view word)
{
    if (is_distance_unit(word))
        return unit_kind::distance;
    if (is_one_of(word, angle_units))
        return unit_kind::angle;
    if (is_year_unit(word))
        return unit_kind::years;
    if (is_day_unit(word))
        return unit_kind::days;
    if (is_one_of(word, foreign_unit_words))
        return unit_kind::foreign;
    return unit_kind::none;
}

// One label and its value on a worded line.
struct worded_pair {
    std::uint8_t label = no_label;
    std::string_view number;  // for a number
    date_parts date;          // for a date
    bool is_date = false;
    std::string_view unit;    // kept after a semimajor axis or a period
    bool foreign_unit = false;
    int equinox = 0;
    std::uint8_t time_scale = 0;
    std::string_view iso_time;  // "16:17:36.787200Z" after the day of an ISO date-time
};

constexpr std::size_t max_worded_pairs = 16;

struct worded_line {
    enum kind_type : std::uint8_t { none, pairs, names, unknown_label, neutral, listing } kind = none;
    std::array<worded_pair, max_worded_pairs> found;
    std::size_t count = 0;
    std::string_view name;
    bool any_phrase_of_comma_language = false;
    bool comma = false, point = false;
    bool waits_for_value = false;  // a table's label, its value on the next line
    std::uint8_t waiting_label = no_label;
    std::uint8_t waiting_time_scale = 0;  // named beside a table's label: "(tp_cal, TDB)"
};

// The words of a text, split at white space.
struct word_cursor {
    std::string_view text;
    std::size_t at = 0;

    std::size_t skip() { return at = skip_white_space(text, at); }
    std::string_view peek()
    {
        skip();
        std::size_t end = at;
        while (end < text.size() && !is_white_space(text[end]))
            ++end;
        return text.substr(at, end - at);
    }
    std::string_view take()
    {
        std::string_view word = peek();
        at += word.size();
        return word;
    }
    bool done() { return skip() >= text.size(); }
    std::string_view rest() { return text.substr(std::min(skip(), text.size())); }
};

// An ISO date-time's time of day, "16:17:36.787200Z": hours, minutes,
// optionally seconds and their decimals, then a "Z" or nothing.
struct time_of_day {
    std::int64_t hours = 0, minutes = 0, seconds = 0;
    std::int64_t fraction = 0, scale = 1;  // the seconds' decimals, as printed
};

bool read_time_of_day(std::string_view time, time_of_day& out)
{
    std::size_t at = 0;
    auto read_two = [&](std::int64_t& into, std::int64_t below) {
        if (at + 2 > time.size() || !is_digit(time[at]) || !is_digit(time[at + 1]))
            return false;
        into = (time[at] - '0') * 10 + (time[at + 1] - '0');
        at += 2;
        return into < below;
    };
    if (!read_two(out.hours, 24) || at >= time.size() || time[at++] != ':' || !read_two(out.minutes, 60))
        return false;
    if (at < time.size() && time[at] == ':') {
        ++at;
        if (!read_two(out.seconds, 60))
            return false;
        if (at < time.size() && time[at] == '.') {
            std::size_t first = ++at;
            for (; at < time.size() && is_digit(time[at]) && at - first < 9; ++at) {
                out.fraction = out.fraction * 10 + (time[at] - '0');
                out.scale *= 10;
            }
            if (at == first)
                return false;
        }
    }
    return at == time.size() || (at + 1 == time.size() && time[at] == 'Z');
}

// Dates: Y Month D.d, Y MM DD.d, Y/MM/DD.d, YYYYMMDD.d, Y-Mon-D.d,
// Y-MM-DD.d, ISO date-times, D Month Y. The month as a number text.
bool is_day_text(std::string_view day)
{
    number_shape shape = number_at(day);
    return shape.size == day.size() && !day.empty() && is_digit(day[0]);
}

bool split_date_word(std::string_view word, char separator, worded_pair& out)
{
    std::size_t first = word.find(separator);
    std::size_t second = first == std::string_view::npos ? first : word.find(separator, first + 1);
    if (second == std::string_view::npos)
        return false;
    std::string_view year = word.substr(0, first), month = word.substr(first + 1, second - first - 1);
    std::string_view day = word.substr(second + 1);
    if (!is_all_digits(year) || year.size() < 3)
        return false;
    std::string_view number = is_month_number(month) ? month : month_number_in_words(month);
    if (number.empty())
        return false;
    // An ISO date-time: the day as printed, its time of day after the "T".
    std::size_t t = day.find('T');
    if (separator == '-' && t != std::string_view::npos) {
        time_of_day unused;
        if (t == 0 || t > 2 || !is_all_digits(day.substr(0, t)) || !read_time_of_day(day.substr(t + 1), unused))
            return false;
        out.iso_time = day.substr(t + 1);
    } else if (!is_day_text(day)) {
        return false;
    }
    out.date = {year, number, day};
    return true;
}

// The words a date takes, from the cursor's word on; 0 when none.
std::size_t take_date(word_cursor cursor, worded_pair& out, word_cursor& after)
{
    std::string_view first = cursor.take();
    std::string_view second = cursor.peek();
    if (first.empty())
        return 0;
    if (split_date_word(first, '/', out) || split_date_word(first, '-', out)) {
        after = cursor;
        return 1;
    }
    // YYYYMMDD.d
    if (first.size() >= 8 && is_all_digits(first.substr(0, 8)) && (first.size() == 8 || first[8] == '.')) {
        std::string_view month = first.substr(4, 2);
        if (!is_month_number(month))
            return 0;
        out.date = {first.substr(0, 4), month, first.substr(6)};
        after = cursor;
        return 1;
    }
    cursor.take();
    std::string_view third = cursor.take();
    if (is_all_digits(first) && first.size() >= 3) {
        std::string_view number = is_month_number(second) ? second : month_number_in_words(second);
        if (number.empty() || !is_day_text(third))
            return 0;
        out.date = {first, number, third};
        after = cursor;
        return 3;
    }
    // D Month Y, the day possibly with a point after it.
    std::string_view day = first.back() == '.' ? first.substr(0, first.size() - 1) : first;
    if (!day.empty() && day.size() <= 2 && is_all_digits(day) && is_all_digits(third) && third.size() == 4) {
        std::string_view number = month_number_in_words(second);
        if (number.empty())
            return 0;
        out.date = {third, number, day};
        after = cursor;
        return 3;
    }
    return 0;
}

// The listing's keys, as written before their "=".
std::uint8_t listing_label(std::string_view key)
{
    for (const listing_key& known : listing_keys)
        if (known.key == key)
            return known.label;
    return no_label;
}

bool begins_listing(std::string_view text)
{
    std::size_t equals = text.find('=');
    return equals != std::string_view::npos && equals > 0 && equals <= 5 &&
           listing_label(text.substr(0, equals)) != no_label;
}

// Units, time scales, equinoxes and error terms after a value; false at
// any other word, which leaves the line in doubt.
bool take_value_tail(word_cursor& cursor, worded_pair& pair)
{
    while (!cursor.done()) {
        std::string_view rest = cursor.rest();
        // Two or more blanks before another label: the next pair.
        if (cursor.at > 1 && is_blank(cursor.text[cursor.at - 1]) && is_blank(cursor.text[cursor.at - 2]) &&
            !is_digit(rest[0]) && rest[0] != '(' && rest[0] != '|')
            return true;
        std::string_view word = cursor.peek();
        std::string_view bare = word;
        if (bare.size() >= 2 && bare.front() == '(' && bare.back() == ')')
            bare = bare.substr(1, bare.size() - 2);
        if (word == "|") {
            cursor.take();
            continue;
        }
        if (word == "\xc2\xb1" || word == "+/-") {  // an error term
            cursor.take();
            std::string_view error = cursor.take();
            if (number_at(error).size == 0)
                return false;
            continue;
        }
        if (word.rfind("\xc2\xb1", 0) == 0 || word.rfind("+/-", 0) == 0) {
            cursor.take();
            continue;
        }
        if (int equinox = equinox_of(word); equinox != 0) {
            pair.equinox = equinox;
            cursor.take();
            continue;
        }
        if (std::uint8_t scale = time_scale_of(bare)) {
            pair.time_scale = scale;
            cursor.take();
            continue;
        }
        unit_kind unit = unit_of(bare);
        if (unit == unit_kind::none)
            return false;
        if (unit == unit_kind::foreign)
            pair.foreign_unit = true;
        if (unit == unit_kind::years || unit == unit_kind::days || unit == unit_kind::distance)
            pair.unit = bare;
        cursor.take();
    }
    return true;
}

void note_number(worded_line& line, number_shape shape)
{
    line.comma |= shape.comma;
    line.point |= shape.point;
}

// The value of the label at the cursor: a date for a time or an epoch, a
// number otherwise, with a unit glued to it ("19.190°").
bool take_value(word_cursor& cursor, std::uint8_t label, worded_pair& pair, worded_line& line)
{
    pair.label = label;
    bool dated = is_date_label(label) || label == last_perihelion || label == perihelion_time_or_distance;
    word_cursor after = cursor;
    if (dated && take_date(cursor, pair, after) > 0) {
        pair.is_date = true;
        note_number(line, number_at(pair.date.day));
        if (label == perihelion_time_or_distance)
            pair.label = as_id(column_label::time);
        cursor = after;
        return true;
    }
    if (label == perihelion_time_or_distance)
        pair.label = as_id(column_label::distance);
    else if (dated)
        return false;
    std::string_view word = cursor.peek();
    number_shape shape = number_at(word);
    if (shape.size == 0)
        return false;
    note_number(line, shape);
    pair.number = word.substr(0, shape.size);
    cursor.at += shape.size;
    if (shape.size < word.size()) {
        std::string_view glued = word.substr(shape.size);
        unit_kind unit = unit_of(glued);
        if (unit == unit_kind::none)
            return false;
        pair.foreign_unit = unit == unit_kind::foreign;
        if (unit != unit_kind::angle)
            pair.unit = glued;
        cursor.at += glued.size();
    }
    return true;
}

// "(q)", "(au)", "(tp_cal, UTC)", "(om, deg)": the symbol, the field's
// name, its unit, its time scale. A unit other than AU, days, years or
// degrees leaves the value foreign.
bool take_groups(word_cursor& cursor, worded_pair& pair)
{
    while (cursor.skip() < cursor.text.size() && cursor.text[cursor.at] == '(') {
        std::size_t close = cursor.text.find(')', cursor.at);
        if (close == std::string_view::npos)
            return false;
        std::string_view inside = cursor.text.substr(cursor.at + 1, close - cursor.at - 1);
        for (std::size_t from = 0; from < inside.size();) {
            std::size_t end = inside.find_first_of(", ", from);
            if (end == std::string_view::npos)
                end = inside.size();
            std::string_view word = inside.substr(from, end - from);
            if (std::uint8_t scale = time_scale_of(word))
                pair.time_scale = scale;
            else if (unit_of(word) == unit_kind::foreign)
                pair.foreign_unit = true;
            else if (unit_of(word) == unit_kind::distance || unit_of(word) == unit_kind::years ||
                     unit_of(word) == unit_kind::days)
                pair.unit = word;
            from = end + 1;
        }
        cursor.at = close + 1;
    }
    return true;
}

void take_separator(word_cursor& cursor)
{
    cursor.skip();
    if (cursor.at < cursor.text.size() &&
        (cursor.text[cursor.at] == ':' || cursor.text[cursor.at] == '=' || cursor.text[cursor.at] == '|'))
        ++cursor.at;
}

// The symbol a pair may begin with, as the other layouts print it: "T",
// "q", "ω", "Ω", "Epoch", a word of its own ("T :", "q (au)"), as the
// passes over lines find label words.
std::uint8_t symbol_at(word_cursor& cursor)
{
    cursor.skip();
    std::size_t end = cursor.at;
    while (end < cursor.text.size() && !is_white_space(cursor.text[end]))
        ++end;
    if (end == cursor.at || end - cursor.at > 8)
        return no_label;
    std::uint8_t label = find_label(cursor.text.substr(cursor.at, end - cursor.at));
    if (label != no_label)
        cursor.at = end;
    return label;
}

bool is_label_word_at(std::string_view word)
{
    if (word.size() > 16)
        return false;
    return find_label(word) != no_label;
}

// A group in parentheses, a colon or a bar after a label.
bool has_worded_mark(word_cursor cursor)
{
    cursor.skip();
    return cursor.at < cursor.text.size() &&
           (cursor.text[cursor.at] == '(' || cursor.text[cursor.at] == ':' || cursor.text[cursor.at] == '|');
}

// Whether a symbol is followed as a worded pair's is: by a group in
// parentheses, a colon or a bar, or, inside a worded set, by its value.
bool symbol_is_worded(word_cursor cursor, bool inside_set)
{
    cursor.skip();
    if (cursor.at >= cursor.text.size())
        return false;
    if (has_worded_mark(cursor))
        return true;
    return inside_set && cursor.at > 0 && is_blank(cursor.text[cursor.at - 1]) && number_at(cursor.peek()).size > 0;
}

// One pair from the cursor on; false when the text there is no worded pair.
// in_row: on a list's or a table's row, where a symbol alone is a label.
bool take_pair(word_cursor& cursor, bool inside_set, bool in_row, bool piped, worded_line& line)
{
    worded_pair pair;
    std::uint8_t label = no_label;
    phrase_match phrase = phrase_at(cursor.rest());
    if (phrase.phrase) {
        label = phrase.phrase->label;
        // A phrase that is a label word of the pairs ("Perihelion", "Epoch")
        // is theirs, but with a group, a colon or a bar after it.
        word_cursor after_phrase{cursor.text, cursor.at + phrase.size};
        if (!in_row && is_label_word_at(cursor.text.substr(cursor.at, phrase.size)) &&
            !has_worded_mark(after_phrase))
            return false;
        cursor.at += phrase.size;
        line.any_phrase_of_comma_language |= may_write_decimal_comma(phrase.phrase->language);
    } else {
        word_cursor at_symbol = cursor;
        label = symbol_at(at_symbol);
        // "q = 1.2" is the pairs' own, wherever it stands.
        word_cursor after_symbol = at_symbol;
        after_symbol.skip();
        bool paired = after_symbol.at < after_symbol.text.size() && after_symbol.text[after_symbol.at] == '=';
        if (label == no_label || paired || !(in_row || symbol_is_worded(at_symbol, inside_set)))
            return false;
        cursor = at_symbol;
    }
    if (!take_groups(cursor, pair))
        return false;
    take_separator(cursor);
    if (cursor.done() || cursor.rest() == "|") {
        // A table's label: its value stands on the next line. Such a row
        // begins with a bar, which the passes over lines stop at.
        if (line.count > 0 || !piped)
            return false;
        line.waits_for_value = true;
        line.waiting_label = label;
        line.waiting_time_scale = pair.time_scale;
        return true;
    }
    if (!take_value(cursor, label, pair, line) || !take_value_tail(cursor, pair))
        return false;
    if (line.count == max_worded_pairs)
        return false;
    line.found[line.count++] = pair;
    return true;
}

// KEY= pairs, as many as the line holds; keys not known are passed over.
bool take_listing(std::string_view text, worded_line& line)
{
    std::size_t at = 0;
    while ((at = skip_white_space(text, at)) < text.size()) {
        std::size_t equals = text.find('=', at);
        if (equals == std::string_view::npos)
            return line.count > 0;
        std::string_view key = trim(text.substr(at, equals - at));
        word_cursor cursor{text, equals + 1};
        std::string_view value = cursor.peek();
        std::size_t value_end = cursor.at + value.size();
        std::uint8_t label = listing_label(key);
        if (label != no_label && line.count < max_worded_pairs) {
            worded_pair pair;
            pair.label = label;
            number_shape shape = number_at(value);
            if (value.empty())  // a key without its value: no listing's line
                return false;
            if (label == as_id(column_label::time) && shape.size != value.size()) {
                if (!split_date_word(value, '-', pair))
                    return false;
                pair.is_date = true;
            } else if (shape.size != value.size()) {
                return false;
            }
            pair.number = value;
            note_number(line, shape);
            line.found[line.count++] = pair;
        }
        at = value_end;
    }
    return line.count > 0;
}

bool is_table_rule(std::string_view text)
{
    return std::all_of(text.begin(), text.end(),
                       [](char byte) { return byte == '|' || byte == '-' || byte == ':' || byte == '+' || byte == '=' || is_blank(byte); });
}

// A line of another label with a number: a letter first, a number after a
// colon, a bar, an "=" or two blanks.
bool is_unknown_label_line(std::string_view text)
{
    if (text.empty() || !is_word_byte(text[0]) || is_digit(text[0]) || text.size() > 100)
        return false;
    for (std::size_t at = 1; at + 1 < text.size(); ++at) {
        bool separator = text[at] == ':' || text[at] == '|' || text[at] == '=' ||
                         (is_blank(text[at]) && is_blank(text[at - 1]));
        if (separator) {
            std::size_t value = skip_white_space(text, at + 1);
            return value < text.size() && number_at(text.substr(value, text.find(' ', value) - value)).size > 0;
        }
    }
    return false;
}

// The name a line gives: a listing's target, a table's designation row.
std::string_view name_on_line(std::string_view text)
{
    std::string_view after;
    if (text.rfind(target_line_opener, 0) == 0) {
        after = text.substr(target_line_opener.size());
    } else {
        if (!begins_folded(text, designation_row_label) || text.size() == designation_row_label.size() ||
            is_word_byte(text[designation_row_label.size()]))
            return {};
        after = text.substr(designation_row_label.size());
        after = trim(after);
        if (!after.empty() && (after[0] == ':' || after[0] == '|'))
            after.remove_prefix(1);
    }
    after = trim(after);
    std::size_t end = std::min({after.find("  "), after.find('{'), after.find('|')});
    after = trim(after.substr(0, std::min(end, after.size())));
    return after.empty() || !is_designation(after.substr(0, after.find(' '))) ? std::string_view{} : after;
}

// Whether a line outside a worded set may begin one: by its first bytes,
// then as a list's or a table's row, a symbol with a group, a colon or a
// bar after it ("q (au)", "T :"), a phrase that is no label word of the
// pairs or has such a mark after it, a listing's key, or a name line.
bool may_begin_worded_line(std::string_view text)
{
    if (text.size() < 2)
        return false;
    std::size_t end = 0;
    while (end < text.size() && end < 8 && !is_white_space(text[end]))
        ++end;
    if (has_worded_mark({text, end}))
        return true;
    if (!worded_line_starts.has(text[0], text[1]))
        return false;
    // "Peri. = 111.846": the pairs' own, as most lines of their layouts are.
    if (std::size_t next = skip_white_space(text, end); next < text.size() && text[next] == '=' &&
        is_label_word_at(text.substr(0, end)))
        return false;
    if (text[0] == '|' || (text[0] == '-' && text[1] == ' '))
        return true;
    if (phrase_match phrase = phrase_at(text); phrase.phrase)
        return !is_label_word_at(text.substr(0, phrase.size)) || has_worded_mark({text, phrase.size});
    return begins_listing(text) || text.rfind(target_line_opener, 0) == 0 || begins_folded(text, designation_row_label);
}

// What a line is to the worded reading, its pairs found.
worded_line read_worded_line(std::string_view text, const worded_state& worded)
{
    worded_line line;
    text = trim(text);
    bool bulleted = text.rfind("- ", 0) == 0;
    if (bulleted)
        text = trim(text.substr(2));
    bool piped = !text.empty() && text[0] == '|';
    bool in_row = piped || bulleted;
    if (piped)
        text = trim(text.substr(1));
    while (!text.empty() && text.back() == '|')
        text = trim(text.substr(0, text.size() - 1));
    if (text.empty() || is_table_rule(text)) {
        line.kind = text.empty() && !piped ? worded_line::none : worded_line::neutral;
        return line;
    }
    if (std::string_view name = name_on_line(text); !name.empty()) {
        line.kind = worded_line::names;
        line.name = name;
        return line;
    }
    if (begins_listing(text)) {
        if (take_listing(text, line))
            line.kind = worded_line::listing;
        return line;
    }
    // A table's value under the label of the line before.
    if (worded.open && worded.waiting_label != no_label) {
        word_cursor cursor{text};
        worded_pair pair;
        pair.time_scale = worded.waiting_time_scale;
        if (take_value(cursor, worded.waiting_label, pair, line) && take_value_tail(cursor, pair)) {
            line.found[line.count++] = pair;
            line.kind = worded_line::pairs;
            return line;
        }
        line = worded_line{};
    }
    word_cursor cursor{text};
    while (!cursor.done()) {
        if (!take_pair(cursor, worded.open, in_row, piped, line)) {
            line = worded_line{};
            break;
        }
        if (line.waits_for_value) {
            line.kind = worded_line::pairs;
            return line;
        }
    }
    if (line.count > 0) {
        line.kind = worded_line::pairs;
        return line;
    }
    if (is_unknown_label_line(text))
        line.kind = worded_line::unknown_label;
    return line;
}

// The Julian date of a calendar date with its day as printed.
double julian_date_of(std::string_view year, std::string_view month, std::string_view day)
{
    double start = 0, offset = 0;
    int whole_day = static_cast<int>(leading_number_of(day).whole);
    if (eraCal2jd(static_cast<int>(leading_number_of(year).whole), static_cast<int>(leading_number_of(month).whole),
                  std::max(whole_day, 1), &start, &offset) < 0)
        return 0;
    return start + offset + (whole_day == 0 ? -1 : 0) + (value_of(day) - whole_day);
}

// A text a set's value is built in, with the bytes after it that a copy
// from a line may read.
using built_text = text<field_capacity + line_slack>;

// A Julian date as a listing prints it, converted on its digits: JD + 0.5,
// the Gregorian date of its whole part, the fraction with as many decimals
// as printed. False before the Gregorian calendar.
struct calendar_texts {
    built_text year{}, month{}, day{};
};

bool calendar_of_julian_date(std::string_view jd, calendar_texts& out)
{
    std::size_t point = jd.find('.');
    std::string_view whole = jd.substr(0, point);
    std::string_view fraction = point == std::string_view::npos ? std::string_view{} : jd.substr(point + 1);
    if (whole.empty() || whole.size() > 9 || !is_all_digits(whole) || (!fraction.empty() && !is_all_digits(fraction)))
        return false;
    std::int64_t day_number = static_cast<std::int64_t>(leading_number_of(whole).whole);
    built_text half{};  // the fraction plus one half, carried into the day
    if (fraction.empty()) {
        append(half, "5");
    } else {
        int first = fraction[0] - '0';
        day_number += first >= 5;
        char shifted = static_cast<char>('0' + (first >= 5 ? first - 5 : first + 5));
        append(half, {&shifted, 1});
        append(half, fraction.substr(1));
    }
    if (day_number <= first_gregorian_julian_day)
        return false;
    int year = 0, month = 0, day = 0;
    double rest = 0;
    if (eraJd2cal(static_cast<double>(day_number), 0.0, &year, &month, &day, &rest) != 0)
        return false;
    append_number(out.year, year);
    append(out.month, month_numeral(month));
    append_number(out.day, day);
    append(out.day, ".");
    append(out.day, half.view());
    return true;
}

// The day of an ISO date-time, "03T16:17:36.787200Z", as a decimal day,
// rounded to five decimals more than its seconds print: a hundredth of
// a second and better.
void decimal_day_of_iso(std::string_view day, std::string_view time, field_text& out)
{
    time_of_day read;
    if (!read_time_of_day(time, read))
        return;
    int decimals = 5;
    for (std::int64_t scale = read.scale; scale > 1; scale /= 10)
        ++decimals;
    using wide = __int128;
    wide seconds = static_cast<wide>((read.hours * 60 + read.minutes) * 60 + read.seconds) * read.scale + read.fraction;
    wide unit = 1;
    for (int k = 0; k < decimals; ++k)
        unit *= 10;
    wide whole_day = static_cast<wide>(86400) * read.scale;
    // Rounded half up, and never up to the next day, which the printed day is not.
    wide digits = std::min((seconds * unit * 2 + whole_day) / (2 * whole_day), unit - 1);
    built_text text{};
    append(text, day.substr(0, day.find('T')));
    append(text, ".");
    std::array<char, 24> figures{};
    for (int k = decimals - 1; k >= 0; --k) {
        figures[static_cast<std::size_t>(k)] = static_cast<char>('0' + static_cast<int>(digits % 10));
        digits /= 10;
    }
    append(text, {figures.data(), static_cast<std::size_t>(decimals)});
    assign_from_line(out, text.view());
}

void refuse(worded_state& worded, lost_reason reason)
{
    if (worded.refusal == 0)
        worded.refusal = static_cast<std::uint8_t>(static_cast<unsigned>(reason) + 1);
}

void open_set(worded_state& worded, std::int64_t line_number)
{
    worded = worded_state{};
    worded.open = true;
    worded.first_line = line_number;
}

void store_time(worded_state& worded, const worded_pair& pair, bool listing)
{
    label_set& set = worded.set;
    calendar_texts converted;
    date_parts date = pair.date;
    if (!pair.is_date) {
        if (!calendar_of_julian_date(pair.number, converted)) {
            refuse(worded, lost_reason::listing_before_gregorian);
            return;
        }
        date = {converted.year.view(), converted.month.view(), converted.day.view()};
    }
    field_text printed;
    assign_date(printed, date.year, date.month, date.day);
    if (listing && worded.listing_time.size > 0) {
        if (printed.view() != worded.listing_time.view())
            refuse(worded, lost_reason::listing_times_differ);
        return;
    }
    if (listing)
        worded.listing_time = printed;
    store_date(set, as_id(column_label::time), date, pair.time_scale);
    if (!pair.iso_time.empty())
        decimal_day_of_iso(date.day, pair.iso_time, worded.day_for_formats);
    else if (date.day.find(',') != std::string_view::npos) {
        built_text day{};
        append(day, date.day);
        std::replace(day.bytes.begin(), day.bytes.begin() + static_cast<std::ptrdiff_t>(day.size), ',', '.');
        assign_from_line(worded.day_for_formats, day.view());
    }
}

// A listing's months are "Jul": the calendar form's date, with its month as a number.
bool unit_allowed(std::uint8_t label, const worded_pair& pair, const listing_units& listing, bool in_listing,
                  worded_state& worded)
{
    if (pair.foreign_unit) {
        refuse(worded, lost_reason::worded_foreign_unit);
        return false;
    }
    bool distance = label == as_id(column_label::distance) || label == as_id(column_label::semimajor_axis);
    if (in_listing && ((distance && !listing.distances_in_au) ||
                       (label == as_id(column_label::period) && !listing.period_in_years))) {
        refuse(worded, lost_reason::listing_units_unknown);
        return false;
    }
    if (pair.unit.empty())
        return true;
    unit_kind unit = unit_of(pair.unit);
    bool fits = distance ? unit == unit_kind::distance
                         : label == as_id(column_label::period) ? unit == unit_kind::years || unit == unit_kind::days
                                                                : unit != unit_kind::distance;
    if (!fits)
        refuse(worded, lost_reason::worded_foreign_unit);
    return fits;
}

void store_pair(worded_state& worded, const worded_pair& pair, const listing_units& listing, bool in_listing)
{
    std::uint8_t label = pair.label;
    if (label == epoch) {
        worded.epoch_jd = pair.is_date ? julian_date_of(pair.date.year, pair.date.month, pair.date.day)
                                       : value_of(pair.number);
        return;
    }
    if (label == last_perihelion) {
        if (!pair.is_date || worded.last_perihelion.size > 0)
            return;
        assign_date(worded.last_perihelion, pair.date.year, pair.date.month, pair.date.day);
        worded.last_year_size = static_cast<std::uint16_t>(pair.date.year.size());
        worded.last_month_size = static_cast<std::uint16_t>(pair.date.month.size());
        worded.last_perihelion_jd = julian_date_of(pair.date.year, pair.date.month, pair.date.day);
        return;
    }
    if (label >= column_label_count)
        return;
    if (worded.unknown_line)
        refuse(worded, lost_reason::worded_unknown_label);
    if (label == as_id(column_label::time)) {
        store_time(worded, pair, in_listing);
        return;
    }
    if (!unit_allowed(label, pair, listing, in_listing, worded))
        return;
    store_number(worded.set, label, pair.number, pair.unit);
    if (label == as_id(column_label::node) && pair.equinox != 0)
        worded.set.equinox = pair.equinox;
}

// The label's bit among those a set was given; a listing's TP may be given twice.
std::uint32_t given_bit(const worded_pair& pair, bool in_listing)
{
    if (in_listing && pair.label == as_id(column_label::time))
        return 0;
    return pair.label == last_perihelion ? std::uint32_t{1} << 31 : id_bit(pair.label);
}

}  // namespace

worded_take take_worded_line(std::string_view text, std::int64_t line_number, label_reading& reading,
                             const set_ending& ending, bool block_open, bool watched)
{
    worded_state& worded = reading.worded;
    if (watched && text.rfind(listing_heading_start, 0) == 0 &&
        text.find(listing_period_in_years) != std::string_view::npos) {
        reading.listing.period_in_years = true;
        reading.listing.distances_in_au = text.rfind(listing_distance_unit, 1) == 1;
        return worded_take::not_worded;
    }
    if (!worded.open && !may_begin_worded_line(text))
        return worded_take::not_worded;
    worded_line line = read_worded_line(text, worded);
    switch (line.kind) {
    case worded_line::none:
        finish_worded_set(reading, ending, line_number, text.empty() ? line_kind::blank : line_kind::without_pair);
        return worded_take::not_worded;
    case worded_line::neutral: return worded.open ? worded_take::taken : worded_take::not_worded;
    case worded_line::unknown_label: return worded.open ? worded_take::unknown_label : worded_take::not_worded;
    case worded_line::names:
        finish_worded_set(reading, ending, line_number, line_kind::heading);
        assign(reading.name, line.name);
        reading.listing = {};  // a listing's target opens the listing
        return worded_take::taken;
    case worded_line::pairs:
    case worded_line::listing: break;
    }
    if (!worded.open && block_open)
        return worded_take::after_block;
    bool in_listing = line.kind == worded_line::listing;
    if (worded.open && in_listing != worded.listing)
        finish_worded_set(reading, ending, line_number, line_kind::repeated_label);
    for (std::size_t k = 0; k < line.count; ++k) {
        std::uint32_t bit = given_bit(line.found[k], in_listing);
        if (worded.open && (worded.given & bit))
            finish_worded_set(reading, ending, line_number, line_kind::repeated_label);
        if (!worded.open) {
            open_set(worded, line_number);
            worded.listing = in_listing;
        }
        worded.given |= bit;
        store_pair(worded, line.found[k], reading.listing, in_listing);
    }
    if (line.waits_for_value && !worded.open) {
        if (!watched)
            return worded_take::not_worded;
        open_set(worded, line_number);
    }
    worded.waiting_label = line.waits_for_value ? line.waiting_label : std::uint8_t{no_label};
    worded.waiting_time_scale = line.waiting_time_scale;
    worded.commas |= line.comma;
    worded.points |= line.point;
    worded.comma_language |= line.any_phrase_of_comma_language;
    return worded_take::taken;
}

void finish_worded_set(label_reading& reading, const set_ending& ending, std::int64_t ended_at, line_kind ended_by)
{
    worded_state& worded = reading.worded;
    if (!worded.open)
        return;
    worded.open = false;
    label_set& set = worded.set;
    constexpr std::uint8_t time_bit = label_bit(column_label::time);
    if (!(set.filled & time_bit) && worded.last_perihelion.size > 0 && worded.epoch_jd != 0 &&
        std::fabs(worded.epoch_jd - worded.last_perihelion_jd) <= last_perihelion_epoch_days) {
        field_of(set.values, column_label::time) = worded.last_perihelion;
        set.year_size = worded.last_year_size;
        set.month_size = worded.last_month_size;
        set.filled |= time_bit;
    }
    // A set that is no orbit's, a line or two of other values, is not told of.
    if (!(set.filled & time_bit) && __builtin_popcount(set.filled) < 2 && worded.refusal == 0)
        return;
    set.eccentricity_unknown = !(set.filled & label_bit(column_label::eccentricity));
    set.decimal_comma = worded.commas;
    if (worded.commas && (worded.points || !worded.comma_language))
        refuse(worded, lost_reason::worded_mixed_decimals);
    set_ending own = ending;
    own.name = &reading.name;
    own.line_number = worded.first_line;
    own.set_count = 1;
    own.block_equinox = 0;
    own.item_equinox = reading.item_equinox;
    if (worded.refusal != 0) {
        lost_block lost = lost_set(own, 0);
        lost.reason = static_cast<lost_reason>(worded.refusal - 1);
        report_lost_block(*own.lost, lost);
        return;
    }
    if (check_set(own, set, 0, ended_at, ended_by))
        write_set_row(own, set, 0, worded.day_for_formats.view());
}

}  // namespace cometcsv
