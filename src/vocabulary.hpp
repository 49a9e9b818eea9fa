// The words of element text that more than one room knows: heading
// prefixes, white space and digits, month words and numbers, how a date is
// put together, the values a block gets when a line is missing, and the
// label reading's label, unit and time-scale words. Each is stated here
// once; the readings, the splitter and the fuzz harness ask for them.
#pragma once

#include "comet.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <span>
#include <string_view>

namespace cometcsv {

// White space is these six bytes and no other: bytes from 0x80 are text.
inline constexpr std::string_view white_space_list = "\t\n\v\f\r ";
// As ranges, for the vector scans: the tab to the carriage return, and the blank.
inline constexpr char white_space_run_first = '\t';
inline constexpr char white_space_run_last = '\r';

constexpr bool is_white_space(char byte)
{
    return byte == ' ' || (byte >= white_space_run_first && byte <= white_space_run_last);
}

constexpr bool is_digit(char byte) { return byte >= '0' && byte <= '9'; }
constexpr bool is_upper(char byte) { return byte >= 'A' && byte <= 'Z'; }
constexpr bool is_lower(char byte) { return byte >= 'a' && byte <= 'z'; }

// A byte set as a table, for a test per line.
constexpr std::array<bool, 256> table_of_bytes(std::initializer_list<std::string_view> pieces)
{
    std::array<bool, 256> table{};
    for (std::string_view bytes : pieces)
        for (char byte : bytes)
            table[static_cast<unsigned char>(byte)] = true;
    return table;
}

// Position of the first byte at or after position that is not white space
// (or the end of the line), for text without marks.
inline std::size_t skip_white_space(std::string_view line, std::size_t position)
{
    while (position < line.size() && is_white_space(line[position]))
        ++position;
    return position;
}

// Position of the first white-space byte at or after position (or the end).
inline std::size_t skip_token_bytes(std::string_view line, std::size_t position)
{
    while (position < line.size() && !is_white_space(line[position]))
        ++position;
    return position;
}

inline bool is_all_digits(std::string_view word)
{
    return !word.empty() && std::all_of(word.begin(), word.end(), [](char byte) { return is_digit(byte); });
}

static_assert([] {
    for (int byte = 0; byte < 256; ++byte)
        if (is_white_space(static_cast<char>(byte)) != (white_space_list.find(static_cast<char>(byte)) != std::string_view::npos))
            return false;
    return true;
}(), "the white-space ranges are the white-space list");

// Headings of the default reading, at column 0. Both readings, and the
// splitter that cuts a file where they start afresh, use these.
inline constexpr std::string_view comet_heading = "COMET ";
inline constexpr std::string_view periodic_heading = "PERIODIC COMET ";
inline constexpr std::size_t longest_heading_prefix = periodic_heading.size();
// The first bytes a heading can begin with, for scans that look for line starts.
inline constexpr char comet_heading_first = comet_heading[0];
inline constexpr char periodic_heading_first = periodic_heading[0];

struct heading_match {
    bool periodic;
    std::size_t name_column;
};

inline std::uint64_t eight_bytes_at(const char* at)
{
    std::uint64_t bytes;
    std::memcpy(&bytes, at, sizeof bytes);
    return bytes;
}

// The prefix test. Headings are tested on every line under a heading: a
// prefix longer than the compiler inlines a compare for is two words,
// which may overlap, rather than a library call.
inline bool has_prefix(std::string_view line, std::string_view prefix)
{
    if (line.size() < prefix.size())
        return false;
    if (prefix.size() > 8 && prefix.size() <= 16)
        return eight_bytes_at(line.data()) == eight_bytes_at(prefix.data()) &&
               eight_bytes_at(line.data() + prefix.size() - 8) == eight_bytes_at(prefix.data() + prefix.size() - 8);
    return std::memcmp(line.data(), prefix.data(), prefix.size()) == 0;
}

// Whether the line is a heading of the default reading, and of which kind.
inline std::optional<heading_match> match_heading(std::string_view line)
{
    // Most lines under a heading begin with a blank: one compare rules them out.
    if (line.empty() || (line[0] != comet_heading_first && line[0] != periodic_heading_first))
        return std::nullopt;
    if (has_prefix(line, comet_heading))
        return heading_match{false, comet_heading.size()};
    if (has_prefix(line, periodic_heading))
        return heading_match{true, periodic_heading.size()};
    return std::nullopt;
}

inline bool is_heading(std::string_view line) { return match_heading(line).has_value(); }

// The label reading also takes headings for several comets, anywhere after blanks.
inline constexpr std::string_view label_heading_prefixes[] = {comet_heading, periodic_heading, "COMETS ",
                                                             "PERIODIC COMETS "};

// The publishers' mastheads, as scope_boundary takes them in either case of letters;
// they are written here in capitals.
inline constexpr std::string_view mastheads[] = {"INTERNATIONAL ASTRONOMICAL UNION",
                                                 "CENTRAL BUREAU FOR ASTRONOMICAL TELEGRAMS",
                                                 "MINOR PLANET ELECTRONIC CIRCULAR"};

// A capital every label-reading heading and every masthead in capitals
// holds, for a scan that passes over lines that can be neither.
inline constexpr char byte_of_every_heading = [] {
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        bool in_every = true;
        for (std::string_view prefix : label_heading_prefixes)
            in_every = in_every && prefix.find(letter) != std::string_view::npos;
        for (std::string_view masthead : mastheads)
            in_every = in_every && masthead.find(letter) != std::string_view::npos;
        if (in_every)
            return letter;
    }
    return '\0';
}();
static_assert(byte_of_every_heading != '\0', "the headings and mastheads share a letter");

// The label of the default reading's time line, and the one of an
// eccentricity that opens a node line.
inline constexpr char time_label = 'T';
inline constexpr char eccentricity_label = 'e';

// The month words, three letters each, January first.
inline constexpr std::string_view month_table = "janfebmaraprmayjunjulaugsepoctnovdec";

// The month text as written, or its month number ("1" to "12") when its
// first three letters, in either case, name a month. The number may be
// read with a short fixed-size move.
std::string_view month_number(std::string_view month_text);

// A month's number as a text ("1" to "12"), readable past its end as a
// line is.
std::string_view month_numeral(int month);

// The month number a month word names, in English by its first three
// letters, in French, German or Italian in full (a point after it
// allowed); empty for any other word.
std::string_view month_number_in_words(std::string_view word);

// ASCII letters in lower case, other bytes as they are.
constexpr char ascii_lower(char byte) { return byte >= 'A' && byte <= 'Z' ? static_cast<char>(byte | 0x20) : byte; }

// Whether month_number found a month in word, from what it gave back.
inline bool is_month_found(std::string_view number, std::string_view word) { return number.data() != word.data(); }

// Whether the word names a month by its letters.
inline bool names_a_month(std::string_view word) { return is_month_found(month_number(word), word); }

// A month written as a number, 1 to 12, in one or two digits.
bool is_month_number(std::string_view token);

// Where both readings look for a date's day in its month token: from the
// token's start for a month word, whose day may be run on to it
// ("Dec.29.5"), and past it for a month number. The day begins at the
// first digit from there.
inline std::size_t day_search_offset(std::string_view month_token)
{
    return is_month_number(month_token) ? month_token.size() : 0;
}

// year-month-day. The pieces lie in a delivered line (or in padded text):
// short ones are moved in one go.
void assign_date(field_text& field, std::string_view year, std::string_view month, std::string_view day);

// A constant value with the bytes after it that a copy from a line may read.
struct padded_value {
    std::array<char, short_piece> bytes;
    std::size_t size;

    constexpr std::string_view view() const { return {bytes.data(), size}; }
};

constexpr padded_value padded(std::string_view text)
{
    padded_value value{};
    for (std::size_t at = 0; at < text.size(); ++at)
        value.bytes[at] = text[at];
    value.size = text.size();
    return value;
}

// What a block gets for a value it does not print: no eccentricity is a
// parabola's; no period line leaves a parabola "Parabolic", and an orbit
// whose eccentricity is printed a period that is not known.
inline constexpr padded_value eccentricity_without_e = padded("1");
inline constexpr padded_value parabolic_period = padded("Parabolic");
inline constexpr padded_value unknown_period = padded("");

// The label reading's labels. Those that fill a column are column_labels;
// the others still make a line an element line and count when a label is
// repeated across sets.
enum label_id : std::uint8_t {
    epoch = column_label_count, mean_motion, aphelion, reciprocal_axis, mean_anomaly, magnitude,
    slope, nongravity_1, nongravity_2, nongravity_3, time_shift, total_magnitude, magnitude_slope, label_id_count,
    no_label = 0xff,
};

constexpr std::uint8_t as_id(column_label label) { return static_cast<std::uint8_t>(label); }

struct label_word {
    std::string_view word;
    std::uint8_t label;
};

// Case as written: "Q" is the aphelion distance, "q" the perihelion one.
inline constexpr label_word label_words[] = {
    {"T", as_id(column_label::time)},
    {"Perihelion", as_id(column_label::time)},
    {"q", as_id(column_label::distance)},
    {"e", as_id(column_label::eccentricity)},
    {"a", as_id(column_label::semimajor_axis)},
    {"P", as_id(column_label::period)},
    {"Peri.", as_id(column_label::perihelion)},
    {"Peri", as_id(column_label::perihelion)},
    {"w", as_id(column_label::perihelion)},
    {"\xcf\x89", as_id(column_label::perihelion)},  // omega
    {"Node", as_id(column_label::node)},
    {"O", as_id(column_label::node)},
    {"\xce\xa9", as_id(column_label::node)},  // capital omega
    {"Incl.", as_id(column_label::inclination)},
    {"Incl", as_id(column_label::inclination)},
    {"Inc.", as_id(column_label::inclination)},  // comet notes
    {"i", as_id(column_label::inclination)},
    {"Epoch", epoch},
    {"n", mean_motion},
    {"n'", mean_motion},
    {"n\xc3\x9f", mean_motion},  // n' as web copies of comet notes garble it, in UTF-8
    {"n\xdf", mean_motion},      // and in Latin-1
    {"Q", aphelion},
    {"z", reciprocal_axis},
    {"1/a", reciprocal_axis},
    {"M", mean_anomaly},
    {"H", magnitude},
    {"G", slope},
    {"A1", nongravity_1},
    {"A2", nongravity_2},
    {"A3", nongravity_3},
    {"DT", time_shift},  // the nongravitational shift of the time of perihelion
    {"M1", total_magnitude},
    {"K1", magnitude_slope},
};

// Worded printings: catalogue pages, parameter tables, lists, listings of
// an ephemeris service and pages in other languages label their values
// with phrases, one label to a line or a few.
enum class phrase_language : std::uint8_t { english, french, german, italian, japanese };

// Where a page writes its decimals with a comma ("1,292825").
constexpr bool may_write_decimal_comma(phrase_language language)
{
    return language == phrase_language::french || language == phrase_language::german ||
           language == phrase_language::italian;
}

// Labels only phrases give: "perihelion" alone is the time before a date
// and the distance before a number; "Last P" is the time only beside an
// epoch printed near it.
inline constexpr std::uint8_t perihelion_time_or_distance = 0xf0;
inline constexpr std::uint8_t last_perihelion = 0xf1;

struct label_phrase {
    std::string_view words;  // ASCII letters in lower case, one blank between words
    std::uint8_t label;
    phrase_language language;
};

// A line's words are compared with their ASCII letters folded (so not
// "ω" and "Ω", which are labels of their own); the longest phrase that a
// line begins with is its label.
inline constexpr label_phrase label_phrases[] = {
    // English
    {"time of perihelion passage", as_id(column_label::time), phrase_language::english},
    {"time of perihelion", as_id(column_label::time), phrase_language::english},
    {"perihelion passage", as_id(column_label::time), phrase_language::english},
    {"perihelion time", as_id(column_label::time), phrase_language::english},
    {"perihelion date", as_id(column_label::time), phrase_language::english},
    {"date of perihelion", as_id(column_label::time), phrase_language::english},
    {"last perihelion", last_perihelion, phrase_language::english},
    {"last p", last_perihelion, phrase_language::english},
    {"perihelion distance", as_id(column_label::distance), phrase_language::english},
    {"perihelion", perihelion_time_or_distance, phrase_language::english},
    {"eccentricity", as_id(column_label::eccentricity), phrase_language::english},
    {"argument of the perihelion", as_id(column_label::perihelion), phrase_language::english},
    {"argument of perihelion", as_id(column_label::perihelion), phrase_language::english},
    {"arg. of perihelion", as_id(column_label::perihelion), phrase_language::english},
    {"arg peri", as_id(column_label::perihelion), phrase_language::english},
    {"arg. peri.", as_id(column_label::perihelion), phrase_language::english},
    {"longitude of the ascending node", as_id(column_label::node), phrase_language::english},
    {"longitude of ascending node", as_id(column_label::node), phrase_language::english},
    {"ascending node", as_id(column_label::node), phrase_language::english},
    {"asc node", as_id(column_label::node), phrase_language::english},
    {"asc. node", as_id(column_label::node), phrase_language::english},
    {"inclination", as_id(column_label::inclination), phrase_language::english},
    {"semimajor axis", as_id(column_label::semimajor_axis), phrase_language::english},
    {"semi-major axis", as_id(column_label::semimajor_axis), phrase_language::english},
    {"semimajor", as_id(column_label::semimajor_axis), phrase_language::english},
    {"orbital period", as_id(column_label::period), phrase_language::english},
    {"period", as_id(column_label::period), phrase_language::english},
    {"epoch of osculation", epoch, phrase_language::english},
    {"epoch", epoch, phrase_language::english},
    {"aphelion distance", aphelion, phrase_language::english},
    {"mean anomaly", mean_anomaly, phrase_language::english},
    {"absolute magnitude", magnitude, phrase_language::english},
    {"slope parameter", slope, phrase_language::english},
    {"mean daily motion", mean_motion, phrase_language::english},
    {"mean motion", mean_motion, phrase_language::english},
    // French
    {"date du passage au p\xc3\xa9rih\xc3\xa9lie", as_id(column_label::time), phrase_language::french},
    {"passage au p\xc3\xa9rih\xc3\xa9lie", as_id(column_label::time), phrase_language::french},
    {"distance au p\xc3\xa9rih\xc3\xa9lie", as_id(column_label::distance), phrase_language::french},
    {"distance p\xc3\xa9rih\xc3\xa9lie", as_id(column_label::distance), phrase_language::french},
    {"p\xc3\xa9rih\xc3\xa9lie", perihelion_time_or_distance, phrase_language::french},
    {"excentricit\xc3\xa9", as_id(column_label::eccentricity), phrase_language::french},
    {"argument du p\xc3\xa9rih\xc3\xa9lie", as_id(column_label::perihelion), phrase_language::french},
    {"longitude du n\xc5\x93ud ascendant", as_id(column_label::node), phrase_language::french},
    {"longitude du noeud ascendant", as_id(column_label::node), phrase_language::french},
    {"inclinaison", as_id(column_label::inclination), phrase_language::french},
    {"demi-grand axe", as_id(column_label::semimajor_axis), phrase_language::french},
    {"p\xc3\xa9riode", as_id(column_label::period), phrase_language::french},
    {"\xc3\xa9poque", epoch, phrase_language::french},
    // German
    {"periheltermin", as_id(column_label::time), phrase_language::german},
    {"periheldurchgang", as_id(column_label::time), phrase_language::german},
    {"periheldistanz", as_id(column_label::distance), phrase_language::german},
    {"perihelabstand", as_id(column_label::distance), phrase_language::german},
    {"exzentrizit\xc3\xa4t", as_id(column_label::eccentricity), phrase_language::german},
    {"perihelargument", as_id(column_label::perihelion), phrase_language::german},
    {"knotenl\xc3\xa4nge", as_id(column_label::node), phrase_language::german},
    {"bahnneigung", as_id(column_label::inclination), phrase_language::german},
    {"gro\xc3\x9f" "e halbachse", as_id(column_label::semimajor_axis), phrase_language::german},
    {"grosse halbachse", as_id(column_label::semimajor_axis), phrase_language::german},
    {"umlaufszeit", as_id(column_label::period), phrase_language::german},
    {"umlaufzeit", as_id(column_label::period), phrase_language::german},
    {"epoche", epoch, phrase_language::german},
    // Italian
    {"ultimo perielio", as_id(column_label::time), phrase_language::italian},
    {"passaggio al perielio", as_id(column_label::time), phrase_language::italian},
    {"distanza al perielio", as_id(column_label::distance), phrase_language::italian},
    {"perielio", perihelion_time_or_distance, phrase_language::italian},
    {"eccentricit\xc3\xa0", as_id(column_label::eccentricity), phrase_language::italian},
    {"argomento del perielio", as_id(column_label::perihelion), phrase_language::italian},
    {"argom. del perielio", as_id(column_label::perihelion), phrase_language::italian},
    {"longitudine del nodo ascendente", as_id(column_label::node), phrase_language::italian},
    {"inclinazione orbitale", as_id(column_label::inclination), phrase_language::italian},
    {"inclinazione", as_id(column_label::inclination), phrase_language::italian},
    {"semiasse maggiore", as_id(column_label::semimajor_axis), phrase_language::italian},
    {"periodo orbitale", as_id(column_label::period), phrase_language::italian},
    {"periodo", as_id(column_label::period), phrase_language::italian},
    {"epoca", epoch, phrase_language::italian},
    // Japanese
    {"\xe8\xbf\x91\xe6\x97\xa5\xe7\x82\xb9\xe9\x80\x9a\xe9\x81\x8e", as_id(column_label::time), phrase_language::japanese},
    {"\xe9\x9b\xa2\xe5\xbf\x83\xe7\x8e\x87", as_id(column_label::eccentricity), phrase_language::japanese},
    {"\xe8\xbf\x91\xe6\x97\xa5\xe7\x82\xb9\xe8\xb7\x9d\xe9\x9b\xa2", as_id(column_label::distance), phrase_language::japanese},
    {"\xe8\xbf\x91\xe6\x97\xa5\xe7\x82\xb9\xe5\xbc\x95\xe6\x95\xb0", as_id(column_label::perihelion), phrase_language::japanese},
    {"\xe6\x98\x87\xe4\xba\xa4\xe7\x82\xb9\xe9\xbb\x84\xe7\xb5\x8c", as_id(column_label::node), phrase_language::japanese},
    {"\xe8\xbb\x8c\xe9\x81\x93\xe5\x82\xbe\xe6\x96\x9c\xe8\xa7\x92", as_id(column_label::inclination), phrase_language::japanese},
    {"\xe8\xbb\x8c\xe9\x81\x93\xe9\x95\xb7\xe5\x8d\x8a\xe5\xbe\x84", as_id(column_label::semimajor_axis), phrase_language::japanese},
    {"\xe5\x91\xa8\xe6\x9c\x9f", as_id(column_label::period), phrase_language::japanese},
    {"\xe5\x85\x83\xe6\x9c\x9f", epoch, phrase_language::japanese},
};

// A phrase that begins as a longer one comes after it, so that the first
// phrase a line begins with is the longest.
static_assert([] {
    for (std::size_t longer = 0; longer < std::size(label_phrases); ++longer)
        for (std::size_t shorter = 0; shorter < longer; ++shorter) {
            std::string_view a = label_phrases[shorter].words, b = label_phrases[longer].words;
            if (b.size() > a.size() && b.substr(0, a.size()) == a && b[a.size()] == ' ')
                return false;
        }
    return true;
}(), "every phrase stands before the phrases it begins with");

// The month words of the other languages, lower case; English month words
// are found by their first three letters, as every reading finds them.
struct month_word {
    std::string_view word;
    std::uint8_t month;
};
inline constexpr month_word other_month_words[] = {
    {"janvier", 1}, {"f\xc3\xa9vrier", 2}, {"mars", 3}, {"avril", 4}, {"mai", 5}, {"juin", 6},
    {"juillet", 7}, {"ao\xc3\xbbt", 8}, {"septembre", 9}, {"octobre", 10}, {"novembre", 11}, {"d\xc3\xa9" "cembre", 12},
    {"januar", 1}, {"februar", 2}, {"m\xc3\xa4rz", 3}, {"juni", 6}, {"juli", 7}, {"oktober", 10}, {"dezember", 12},
    {"gennaio", 1}, {"febbraio", 2}, {"marzo", 3}, {"aprile", 4}, {"maggio", 5}, {"giugno", 6}, {"luglio", 7},
    {"agosto", 8}, {"settembre", 9}, {"ottobre", 10}, {"dicembre", 12},
};

// The keys of an ephemeris service's listing, "EC= .6211804", as written.
struct listing_key {
    std::string_view key;
    std::uint8_t label;
};
inline constexpr listing_key listing_keys[] = {
    {"EC", as_id(column_label::eccentricity)}, {"QR", as_id(column_label::distance)},
    {"TP", as_id(column_label::time)},         {"OM", as_id(column_label::node)},
    {"W", as_id(column_label::perihelion)},    {"IN", as_id(column_label::inclination)},
    {"A", as_id(column_label::semimajor_axis)}, {"PER", as_id(column_label::period)},
    {"EPOCH", epoch},                          {"N", mean_motion},
    {"MA", mean_anomaly},                      {"AD", aphelion},
    {"ADIST", aphelion},
};
// The listing's heading names its units in parentheses: "(au, days, deg.,
// period=Julian yrs)". Its distances are in AU and its period in years
// only where it says so.
inline constexpr std::string_view listing_distance_unit = "au";
inline constexpr std::string_view listing_period_in_years = "period=Julian yrs";
// "Last P" is the time of perihelion only beside an epoch this near it.
inline constexpr double last_perihelion_epoch_days = 400;
// How the lines a worded set needs that may hold no digit begin: a table's
// label row, "| q (au) |", and a listing's heading, "(au, days, ...)".
inline constexpr char worded_table_bar = '|';
inline constexpr std::string_view listing_heading_start = "(a";
static_assert(listing_heading_start[1] == listing_distance_unit[0]);
// The first Julian date of the Gregorian calendar, 1582 October 15.0.
inline constexpr std::int64_t first_gregorian_julian_day = 2299160;  // .5

// Lines that name what follows: a listing's target, a table's designation row.
inline constexpr std::string_view target_line_opener = "Target body name:";
inline constexpr std::string_view designation_row_label = "designation";

// A column label's name in messages: the first word it is listed with.
constexpr std::string_view label_name(column_label label)
{
    for (const label_word& entry : label_words)
        if (entry.label == as_id(label))
            return entry.word;
    return {};
}

// The words that label the time, for a scan that looks for them unsplit.
inline constexpr auto time_label_words = [] {
    constexpr std::size_t count = [] {
        std::size_t words = 0;
        for (const label_word& entry : label_words)
            words += entry.label == as_id(column_label::time);
        return words;
    }();
    std::array<std::string_view, count> words{};
    std::size_t next = 0;
    for (const label_word& entry : label_words)
        if (entry.label == as_id(column_label::time))
            words[next++] = entry.word;
    return words;
}();


inline constexpr std::size_t longest_label_word = 10;

// The entries of label_words, a bit each, by a word's first byte and its
// size: for nearly every word this tells already which label it can be, or
// that it is none.
static_assert(std::size(label_words) <= 64);
inline constexpr auto labels_by_first_byte_and_size = [] {
    std::array<std::array<std::uint64_t, longest_label_word + 1>, 256> table{};
    for (std::size_t index = 0; index < std::size(label_words); ++index)
        table[static_cast<unsigned char>(label_words[index].word[0])][label_words[index].word.size()] |=
            std::uint64_t{1} << index;
    return table;
}();

// The label entries a word can be, by its first byte and size.
inline std::uint64_t label_candidates(std::string_view word)
{
    if (word.empty() || word.size() > longest_label_word)
        return 0;
    return labels_by_first_byte_and_size[static_cast<unsigned char>(word[0])][word.size()];
}

// A label word's bytes as two words, lowest byte first, zero past its end:
// each entry is compared in two word compares, without a library call.
struct packed_word {
    std::uint64_t head = 0;
    std::uint64_t tail = 0;
};

constexpr packed_word pack(std::string_view word)
{
    packed_word packed;
    for (std::size_t at = 0; at < word.size() && at < 16; ++at)
        (at < 8 ? packed.head : packed.tail) |= std::uint64_t{static_cast<unsigned char>(word[at])} << (8 * (at % 8));
    return packed;
}

inline constexpr auto packed_label_words = [] {
    std::array<packed_word, std::size(label_words)> packed{};
    for (std::size_t index = 0; index < std::size(label_words); ++index)
        packed[index] = pack(label_words[index].word);
    return packed;
}();

// The bytes of word, which has 16 readable bytes from its start, packed
// as label words are.
inline packed_word pack_readable(std::string_view word)
{
    std::uint64_t head, tail;
    std::memcpy(&head, word.data(), sizeof head);
    std::memcpy(&tail, word.data() + 8, sizeof tail);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    head = __builtin_bswap64(head);
    tail = __builtin_bswap64(tail);
#endif
    std::size_t size = word.size();
    if (size < 8)
        return {head & ((std::uint64_t{1} << (8 * size)) - 1), 0};
    return {head, size < 16 ? tail & ((std::uint64_t{1} << (8 * (size - 8))) - 1) : tail};
}

// The label a word is, or no_label. The word lies in a delivered line (or
// other text with as many readable bytes after it). Here, so that the
// label reading's look-up of every word is made in its own loop.
inline std::uint8_t find_label(std::string_view word)
{
    std::uint64_t candidates = label_candidates(word);
    if (!candidates)
        return no_label;
    packed_word packed = pack_readable(word);
    for (; candidates; candidates &= candidates - 1) {
        std::size_t index = static_cast<std::size_t>(__builtin_ctzll(candidates));
        const packed_word& entry = packed_label_words[index];
        if (label_words[index].word.size() == word.size() && entry.head == packed.head && entry.tail == packed.tail)
            return label_words[index].label;
    }
    return no_label;
}

// Whether a byte can begin a label word: a line without a word that
// begins with one holds no label.
inline constexpr auto label_word_first_bytes = [] {
    std::array<bool, 256> table{};
    for (const label_word& entry : label_words)
        table[static_cast<unsigned char>(entry.word[0])] = true;
    return table;
}();

// A letter in upper and in lower case.
constexpr std::array<char, 2> both_cases(char letter)
{
    return {static_cast<char>(letter & ~0x20), static_cast<char>(letter | 0x20)};
}

// Tables of words by their first two bytes, the second 0 when the word
// ends after one byte.
using first_pair_table = std::array<std::array<std::uint64_t, 4>, 256>;

constexpr void add_first_pair(first_pair_table& table, std::string_view word)
{
    unsigned second = word.size() > 1 ? static_cast<unsigned char>(word[1]) : 0;
    table[static_cast<unsigned char>(word[0])][second / 64] |= std::uint64_t{1} << (second % 64);
}

inline bool has_first_pair(const first_pair_table& table, unsigned char first, unsigned char second)
{
    return (table[first][second / 64] >> (second % 64)) & 1;
}

// Whether a word can be a label word by its first two bytes: most words
// that begin with a byte a label word begins with are ruled out by the next.
inline constexpr auto label_word_first_pairs = [] {
    first_pair_table table{};
    for (const label_word& entry : label_words)
        add_first_pair(table, entry.word);
    return table;
}();

// The byte after a word's first as the table takes it: 0 where the word
// ends after one byte, at white space or an "=".
inline unsigned char second_byte_of_word(unsigned char next)
{
    return next == '=' || is_white_space(static_cast<char>(next)) ? 0 : next;
}

inline bool may_begin_label_word(unsigned char first, unsigned char second)
{
    return has_first_pair(label_word_first_pairs, first, second);
}

// The equinoxes as texts print them after a node's value, over an angle
// column or in a sentence, each also in parentheses.
struct equinox_word {
    std::string_view word;
    int equinox;
};

inline constexpr equinox_word equinox_words[] = {
    {"1950.0", 1950}, {"B1950", 1950}, {"B1950.0", 1950}, {"2000.0", 2000}, {"J2000", 2000}, {"J2000.0", 2000},
};

// The word that names a bare equinox after it in a sentence, in any case
// of letters: "equinox 2000.0".
inline constexpr std::string_view equinox_name = "equinox";

// The first two bytes of every word with which a line names the equinox of
// the elements after it (equinox_named_in): the name in any case of
// letters, and the equinoxes that begin with a letter, each also after a
// parenthesis.
struct word_starts {
    std::array<std::array<char, 2>, 16> pairs{};
    std::size_t count = 0;

    constexpr void add(char first, char second) { pairs[count++] = {first, second}; }
    constexpr std::string_view operator[](std::size_t k) const { return {pairs[k].data(), 2}; }
};

inline constexpr word_starts equinox_word_starts = [] {
    word_starts starts;
    for (char first : both_cases(equinox_name[0])) {
        for (char second : both_cases(equinox_name[1]))
            starts.add(first, second);
        starts.add('(', first);
    }
    for (const equinox_word& known : equinox_words)
        if (!is_digit(known.word[0])) {
            starts.add(known.word[0], known.word[1]);
            starts.add('(', known.word[0]);
        }
    return starts;
}();

// A line the bulk pass over lines of numbers passes holds neither kind of
// word: no pair, and no equinox for the orbit formats.
inline constexpr auto pass_stop_word_first_pairs = [] {
    first_pair_table table = label_word_first_pairs;
    for (std::size_t k = 0; k < equinox_word_starts.count; ++k)
        add_first_pair(table, equinox_word_starts[k]);
    return table;
}();

inline constexpr auto pass_stop_word_first_bytes = [] {
    std::array<bool, 256> table = label_word_first_bytes;
    for (std::size_t k = 0; k < equinox_word_starts.count; ++k)
        table[static_cast<unsigned char>(equinox_word_starts[k][0])] = true;
    return table;
}();

inline bool may_begin_pass_stop_word(unsigned char first, unsigned char second)
{
    return has_first_pair(pass_stop_word_first_pairs, first, second);
}

// The entries of label_words whose label is one of columns, a bit per column_label.
constexpr std::uint64_t label_entries_of(std::uint8_t columns)
{
    std::uint64_t entries = 0;
    for (std::size_t index = 0; index < std::size(label_words); ++index)
        if (label_words[index].label < column_label_count && (columns >> label_words[index].label) & 1)
            entries |= std::uint64_t{1} << index;
    return entries;
}

// Words that may follow a value: its unit, or the time scale of a date.
inline constexpr std::string_view unit_words[] = {"AU", "A.U.", "au", "years", "year", "yr", "y", "days", "d"};
inline constexpr std::span<const std::string_view> distance_unit_words{unit_words, 3};
inline constexpr std::span<const std::string_view> year_unit_words{unit_words + 3, 4};
inline constexpr std::span<const std::string_view> day_unit_words{unit_words + 7, 2};
inline constexpr std::string_view time_scale_words[] = {"ET", "TT", "UT", "UTC", "TDB", "TDT"};

// One more than a time scale's place in time_scale_words, or 0 for another word.
inline std::uint8_t time_scale_of(std::string_view word)
{
    for (std::size_t at = 0; at < std::size(time_scale_words); ++at)
        if (time_scale_words[at] == word)
            return static_cast<std::uint8_t>(at + 1);
    return 0;
}

// The same units as pages in other languages print them, which only worded
// printings are read with: "ua", "AE", "Jahre", "年".
inline constexpr std::string_view other_distance_units[] = {"ua", "UA", "AE"};
inline constexpr std::string_view other_year_units[] = {"Jahre", "Jahr", "anni", "anno", "ans", "an", "\xe5\xb9\xb4"};
inline constexpr std::string_view other_day_units[] = {"jours", "Tage", "giorni", "\xe6\x97\xa5"};
// Units an element is never given in here: they refuse its set.
inline constexpr std::string_view foreign_unit_words[] = {"km", "m", "rad"};
// What may follow an angle: its unit, which the value is kept without.
inline constexpr std::string_view angle_units[] = {"deg.", "deg", "degrees", "\xc2\xb0"};

[[gnu::always_inline]] inline bool is_one_of(std::string_view word, std::span<const std::string_view> words)
{
    for (std::string_view known : words)
        if (known == word)
            return true;
    return false;
}

inline bool is_distance_unit(std::string_view word)
{
    return is_one_of(word, distance_unit_words) || is_one_of(word, other_distance_units);
}
inline bool is_year_unit(std::string_view word)
{
    return is_one_of(word, year_unit_words) || is_one_of(word, other_year_units);
}
inline bool is_day_unit(std::string_view word)
{
    return is_one_of(word, day_unit_words) || is_one_of(word, other_day_units);
}

// The classes of a comet's designation: C/2031 K2, P/2030 B4; and those a
// numbered periodic comet may have: 141P/Machholz, 2I/Borisov.
inline constexpr std::string_view designation_classes = "CPDXIA";
inline constexpr std::string_view numbered_classes = "PDI";
// What every heading of the label reading begins with: a class letter, a
// digit, or a parenthesis.
inline constexpr auto label_heading_first_byte = table_of_bytes({designation_classes, "0123456789("});
inline constexpr std::size_t longest_periodic_number = 4;

// The length a UTF-8 lead byte announces, or 0 for any other byte.
inline std::size_t utf8_announced_length(char byte)
{
    unsigned char lead = static_cast<unsigned char>(byte);
    return lead >= 0xc2 && lead <= 0xdf ? 2 : lead >= 0xe0 && lead <= 0xef ? 3 : lead >= 0xf0 && lead <= 0xf4 ? 4 : 0;
}

// Where an exponent after a number at at ends ("E-08", "e+3"), or at
// where none follows.
inline std::size_t exponent_end(std::string_view text, std::size_t at)
{
    if (at + 1 >= text.size() || (text[at] != 'E' && text[at] != 'e'))
        return at;
    std::size_t digits = at + 1 + (text[at + 1] == '+' || text[at + 1] == '-');
    std::size_t end = digits;
    while (end < text.size() && is_digit(text[end]))
        ++end;
    return end > digits ? end : at;
}

// The leading number of a printed value: an optional sign, digits, and a
// point and more digits; found is false when the text begins otherwise.
// Ranges need only its whole part and, at their ends, whether a fraction
// follows.
struct leading_number {
    bool found = false;
    bool minus = false;
    std::uint64_t whole = 0;   // at most a billion: larger is as out of range
    std::string_view after;    // the text after the whole part
};

// What is wrong with the printed value of an element, if anything: q,
// e, Peri., Node and Incl. begin with a number; Peri. and Node lie in 0 to
// 360, Incl. in 0 to 180, q above 0 and e at least 0, by that number. The
// semimajor axis and the period are not looked at. An empty text is missing.

inline leading_number leading_number_of(std::string_view text)
{
    constexpr std::uint64_t most = 1000 * 1000 * 1000;
    const char* at = text.data();
    const char* end = at + text.size();
    leading_number number;
    if (at < end && (*at == '+' || *at == '-'))
        number.minus = *at++ == '-';
    const char* digits = at;
    for (; at < end && is_digit(*at); ++at)
        number.whole = std::min(number.whole * 10 + static_cast<std::uint64_t>(*at - '0'), most);
    number.after = {at, static_cast<std::size_t>(end - at)};
    number.found = at > digits || (end - at > 1 && at[0] == '.' && is_digit(at[1]));
    return number;
}

inline bool has_fraction(const leading_number& number)
{
    std::string_view after = number.after;
    if (after.empty() || after[0] != '.')
        return false;
    for (std::size_t at = 1; at < after.size() && is_digit(after[at]); ++at)
        if (after[at] != '0')
            return true;
    return false;
}

// A word not zero in the first of its bytes that is no digit, and zero in
// every digit before it, for words of four or eight bytes, the first byte
// lowest. A digit's high nibble is 3, and stays 3 when 6 is added; a carry
// out of a byte above 0xf9 reaches only the bytes after it.
template <typename Word>
constexpr Word non_digit_byte_marks(Word word)
{
    constexpr Word ones = static_cast<Word>(~Word{0}) / 255;
    constexpr Word high_nibbles = ones * 0xf0, threes = ones * 0x30;
    return ((word & high_nibbles) ^ threes) | (((word + ones * 6) & high_nibbles) ^ threes);
}

namespace value_detail {

// Below zero: a minus sign before a number other than 0.
inline bool below_zero(const leading_number& number) { return number.minus && (number.whole > 0 || has_fraction(number)); }

// From 0 to limit, both included.
inline bool within(const leading_number& number, std::uint64_t limit)
{
    if (number.whole < limit && !number.minus)  // nearly always
        return true;
    return !below_zero(number) && (number.whole < limit || (number.whole == limit && !has_fraction(number)));
}

// The first four bytes of text, which has them, the first in the lowest bits.
inline std::uint32_t first_four_bytes(std::string_view text)
{
    std::uint32_t word;
    std::memcpy(&word, text.data(), sizeof word);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    word = __builtin_bswap32(word);
#endif
    return word;
}

constexpr std::uint32_t ascii_zeros = 0x30303030;


// The number printed by the first digits (1 to 4) bytes of word, all
// digits: moved up behind leading zeros, the bytes after them shifted out,
// then read as two pairs at once.
inline unsigned digits_value(std::uint32_t word, unsigned digits)
{
    std::uint32_t values = (word - ascii_zeros) << (8 * (4 - digits));
    values = (values * 10 + (values >> 8)) & 0x00ff00ff;
    return (values & 0xff) * 100 + (values >> 16);
}

}  // namespace value_detail

// The whole part of a text whose first four bytes are one to three digits
// and a byte that is no digit, found from the four at once; its value is
// read only where a range needs it.
struct short_whole {
    unsigned digits = 0;  // 0: the text begins otherwise
    std::uint32_t word = 0;
    unsigned value() const { return value_detail::digits_value(word, digits); }
};

inline short_whole short_whole_part(std::string_view text)
{
    if (text.size() < 4)
        return {};
    std::uint32_t word = value_detail::first_four_bytes(text);
    std::uint32_t non_digits = non_digit_byte_marks(word);
    unsigned digits = non_digits ? static_cast<unsigned>(__builtin_ctz(non_digits)) / 8 : 0;
    return {digits, word};
}

// Whether a year is printed in digits alone: nearly always four, looked at at once.
inline bool is_year(std::string_view text)
{
    if (text.size() == 4)
        return non_digit_byte_marks(value_detail::first_four_bytes(text)) == 0;
    return !text.empty() && is_all_digits(text);
}

inline value_fault check_element(column_label element, std::string_view text)
{
    if (element == column_label::semimajor_axis || element == column_label::period ||
        element == column_label::time)
        return value_fault::none;
    if (text.empty())
        return value_fault::missing;
    // Nearly every value begins with one to three digits and no sign: its
    // range is decided from them.
    // Decided without a branch on the digits: their count is as good as random.
    if (short_whole whole = short_whole_part(text); whole.digits) {
        unsigned value = whole.value();
        bool fraction_begins_above_zero = (text[1] == '.') & (text[2] >= '1') & (text[2] <= '9');
        bool decided = element == column_label::eccentricity ||
                       (element == column_label::distance && ((value > 0) | fraction_begins_above_zero)) ||
                       ((element == column_label::perihelion || element == column_label::node) && value < 360) ||
                       (element == column_label::inclination && value < 180);
        if (decided)
            return value_fault::none;
    }
    leading_number number = leading_number_of(text);
    if (!number.found)
        return value_fault::not_a_number;
    bool in_range = true;
    switch (element) {
    case column_label::distance: in_range = !number.minus && (number.whole > 0 || has_fraction(number)); break;
    case column_label::eccentricity: in_range = !value_detail::below_zero(number); break;
    case column_label::perihelion:
    case column_label::node: in_range = value_detail::within(number, 360); break;
    case column_label::inclination: in_range = value_detail::within(number, 180); break;
    default: break;
    }
    return in_range ? value_fault::none : value_fault::out_of_range;
}


// The same for a date: the year is a number, and the day begins with a
// number from 0 (the astronomers' last day of the month before) to below
// one more than the month's length, when the month is a number from 1 to 12.
value_fault check_date(std::string_view year, std::string_view month_number, std::string_view day);

// The days of a month, from 1 to 12, in the Gregorian calendar.
int days_in_month(int year, int month);

// Whether the printed values of one orbit agree: q = a(1 - e) where q, e
// and a are printed, P = a^1.5 (years, AU) where a and P are, each within
// what the printed decimals allow (and, for P, the few parts in a hundred
// thousand by which the texts' years differ). Texts are as the fields hold
// them, the unit after a blank; an empty text was not printed.
struct agreement {
    value_fault fault = value_fault::none;  // or disagrees
    column_label element{};                 // distance or period
    double expected = 0;                    // what q or P should be
    int decimals = 0;                       // one more than printed
};
agreement check_agreement(std::string_view q, std::string_view e, std::string_view a, std::string_view period);

// Whether a period as a field holds it ("5.89 years", "76.0") is in years:
// its unit is a year's, or there is none.
bool is_in_years(std::string_view period);

// The figure a printed value begins with ("1.2030566", "5.89 years",
// "+1.23E-08"), as strtod reads it; 0 for none.
double value_of(std::string_view text);

// Whether the token is a comet's designation.
bool is_designation(std::string_view token);

// The equinox a word names, as texts print it after a node's value or over
// an angle column: "1950.0", "2000.0", "B1950", "J2000", "J2000.0", each
// also in parentheses. 0 for any other word.
int equinox_of(std::string_view word);

// The equinox a heading or sentence names for the elements after it:
// "ecliptic J2000.0", "Equinox B1950.0", "(equinox 2000.0)"; 0 for none.
int equinox_named_in(std::string_view line);

// Orbit software takes the angles of the standard equinox only.
inline constexpr int standard_equinox = 2000;
inline constexpr int older_equinox = 1950;

// The line without white space at either end.
std::string_view trimmed(std::string_view line);

// The designation line of an object other than a comet, alone on a short
// line: a minor planet's provisional designation (1976 UA, 2003 EH1) or a
// number and a name ((2060) Chiron).
bool is_object_designation_line(std::string_view line);
inline constexpr std::size_t longest_object_designation_line = 40;

// The lines that end the scope of the name in force, besides a heading:
// one that opens a new document (a circular's or telegram's number line, a
// circular's title as web copies print it, an electronic circular's number
// line, the publisher's masthead, a mail message's first header) or the
// designation line of another object. Each shape is tight enough that no
// running text takes it: a sentence that mentions IAUC 6328) or begins
// "From the observations" is none. line_kind::unknown for any other line.
// A form feed alone on its line is told by the line reader, which trims it.
line_kind scope_boundary(std::string_view line);
// The same, given the line's text without white space at either end.
line_kind scope_boundary(std::string_view line, std::string_view text);

// Of the lines scope_boundary tells of, only the designation lines begin
// with a digit or a parenthesis; the others begin with a letter.
constexpr bool begins_as_designation(char first) { return is_digit(first) || first == '('; }

// The words that open the other lines that open a new document, and what
// each line is: what follows them is tested by the shape of its kind.
struct document_opener {
    std::string_view words;
    line_kind kind;
};

inline constexpr document_opener document_openers[] = {
    {"Circular No.", line_kind::circular_number},       // "Circular No. 3028", "Circular No.3028"
    {"IAU Circular No.", line_kind::circular_number},   // with the publisher's name before it
    {"Electronic Telegram No.", line_kind::circular_number},
    {"Telegram No.", line_kind::circular_number},
    {"IAUC ", line_kind::circular_title},               // "IAUC 2924: 1976d; 1976c"
    {"M.P.E.C. ", line_kind::electronic_circular_number},  // "M.P.E.C. 2005-G28"
    {"From:", line_kind::mail_header},                  // a mail header, at column 0
    {"From ", line_kind::mail_header},                  // a mailbox's separator, at column 0
};

// A comet note's title: its number, then the designation it is about
// ("NK 2200  P/2031 P1 (Example)").
inline constexpr std::string_view note_title_opener = "NK";

// A line that opens a document, collapsed into a longer one as web copies
// whose line feeds were lost hold it: an opener and the number after it,
// or a masthead in capitals, at the start of text and followed by white
// space or its end. How long it is, or 0 where none stands there.
std::size_t document_opening_at(std::string_view text);

// The byte every mail header begins with.
inline constexpr char mail_header_first = [] {
    char first = 0;
    for (const document_opener& opener : document_openers)
        if (opener.kind == line_kind::mail_header)
            first = first ? first : opener.words[0];
    return first;
}();

static_assert([] {
    for (const document_opener& opener : document_openers)
        if (opener.kind == line_kind::mail_header && opener.words[0] != mail_header_first)
            return false;
    return true;
}(), "every mail header begins with one byte, which the bulk pass stops at");

// The first two bytes of every opener: nearly every line is ruled out by them.
inline constexpr auto document_opener_first_pairs = [] {
    first_pair_table table{};
    for (const document_opener& opener : document_openers)
        add_first_pair(table, opener.words);
    return table;
}();

// The bytes a line that scope_boundary tells of may begin with, after any
// white space: an opener's first byte, a masthead's first letter in either
// case, and a designation's digit or parenthesis.
inline constexpr auto scope_boundary_first_bytes = [] {
    std::array<bool, 256> table{};
    auto add = [&](char byte) { table[static_cast<unsigned char>(byte)] = true; };
    for (const document_opener& opener : document_openers)
        add(opener.words[0]);
    for (std::string_view masthead : mastheads)
        for (char letter : both_cases(masthead[0]))
            add(letter);
    for (int byte = 0; byte < 256; ++byte)
        if (begins_as_designation(static_cast<char>(byte)))
            add(static_cast<char>(byte));
    return table;
}();

// A form feed alone on its line is a page break, which ends a name's
// scope; the line reader trims it with the other control bytes.
inline constexpr char form_feed = '\f';

}  // namespace cometcsv
