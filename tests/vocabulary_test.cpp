// The words of the format, entry by entry: the lines that end a name's
// scope and their near misses in running text, the label words, and the
// month numbers.
#include "vocabulary.hpp"

#include <gtest/gtest.h>

#include <string>

namespace cometcsv {
namespace {

// One line of text and the kind scope_boundary must give it; unknown marks a line that must not
// end a name's scope.
struct boundary_case {
    const char* line;
    line_kind kind;
};

// Accepted forms stand next to the smallest changes that spoil them. One blank or none may follow
// "No.", but two make the line unknown. A title needs both number and colon, so "IAUC 2924:"
// passes while "IAUC 6328" and "IAUC : 1976d" do not. An electronic number needs a four-digit
// year, a hyphen and a capital letter, yet may lack the digits after it, as "2005-G" does.
// Indentation is accepted for several kinds but not for a mail header. At the length limit, "1976
// UA" is 7 bytes, so 33 more digits make 40 and pass, and 34 make 41 and fail.
const boundary_case boundary_cases[] = {
    {"Circular No. 3028", line_kind::circular_number},
    {"                                                  Circular No. 6198", line_kind::circular_number},
    {"Electronic Telegram No. 4148", line_kind::circular_number},
    {"Telegram No. 12", line_kind::circular_number},
    {"IAU Circular No. 9113", line_kind::circular_number},
    {"IAU Circular No.9113", line_kind::circular_number},
    {"      IAU Circular No.9113", line_kind::circular_number},
    {"Circular No.3028", line_kind::circular_number},
    {"Circular No.  3028", line_kind::unknown},
    {"IAU Circular No.", line_kind::unknown},
    {"IAU Circulars No. 12", line_kind::unknown},
    {"Circular No. 3028 continued", line_kind::unknown},
    {"Circular No. ", line_kind::unknown},
    {"see Circular No. 3028", line_kind::unknown},
    {"IAUC 2924: 1976d; 1976c; 1975n", line_kind::circular_title},
    {"IAUC 2924:", line_kind::circular_title},
    {"IAUC 6328) and later", line_kind::unknown},
    {"IAUC 6328", line_kind::unknown},
    {"IAUC : 1976d", line_kind::unknown},
    {"M.P.E.C. 2005-G28", line_kind::electronic_circular_number},
    {"M.P.E.C. 2005-G28                                Issued 2005 Apr. 8, 18:24 UT", line_kind::electronic_circular_number},
    {"M.P.E.C. 2005-G", line_kind::electronic_circular_number},
    {"M.P.E.C. 05-G28", line_kind::unknown},
    {"M.P.E.C. 20055-G28", line_kind::unknown},
    {"M.P.E.C. 2005G28", line_kind::unknown},
    {"M.P.E.C. 20a5-G28", line_kind::unknown},
    {"M.P.E.C. 2005-g28", line_kind::unknown},
    {"M.P.E.C. 2005-G28x", line_kind::unknown},
    {"INTERNATIONAL ASTRONOMICAL UNION", line_kind::masthead},
    {"   Central Bureau for Astronomical Telegrams", line_kind::masthead},
    {"CENTRAL BUREAU FOR ASTRONOMICAL TELEGRAMS", line_kind::masthead},
    {"MINOR PLANET ELECTRONIC CIRCULAR", line_kind::masthead},
    {"cENTRAL BUREAU FOR ASTRONOMICAL TELEGRAMS", line_kind::masthead},
    {"international astronomical union", line_kind::masthead},
    {"minor planet electronic circular", line_kind::masthead},
    {"INTERNATIONAL ASTRONOMICAL UNION          Circular No. 3028", line_kind::masthead},
    {"INTERNATIONAL ASTRONOMICAL UNION rules say", line_kind::unknown},
    {"The International Astronomical Union", line_kind::unknown},
    {"From: Minor Planet Center <mpc@example.org>", line_kind::mail_header},
    {"From mpc@example.org Mon Jan  6 10:12:00 1997", line_kind::mail_header},
    {"From MAILER-DAEMON Sun Dec 21 00:00:00 2026", line_kind::mail_header},
    {"From the observations of 1976 Oct. 27", line_kind::unknown},
    {"From 412 observations 2030 Dec. 2-2031 May 30, mean residual 0\".4.", line_kind::unknown},
    {" From: indented", line_kind::unknown},
    {"From x Mondays", line_kind::unknown},
    {"1976 UA", line_kind::designation},
    {"  2003 EH1  ", line_kind::designation},
    {"1989 AC", line_kind::designation},
    {"(2060) Chiron", line_kind::designation},
    {"(433) Eros", line_kind::designation},
    {"(1) Ceres Ferdinandea", line_kind::designation},
    {"1976 Ua", line_kind::unknown},
    {"1976 U", line_kind::unknown},
    {"976 UA", line_kind::unknown},
    {"1976 UA was found", line_kind::unknown},
    {"1976 10 12.5", line_kind::unknown},
    {"2003 EH1x", line_kind::unknown},
    // Forty bytes at most, the blanks around them not counted.
    {"  1976 UA123456789012345678901234567890123  ", line_kind::designation},
    {"1976 UA1234567890123456789012345678901234", line_kind::unknown},
    {"(2060) Chironnnnnnnnnnnnnnnnnnnnnnnnnnnn", line_kind::designation},
    {"(2060) Chironnnnnnnnnnnnnnnnnnnnnnnnnnnnn", line_kind::unknown},
    {"(2060) chiron", line_kind::unknown},
    {"(2060)Chiron", line_kind::unknown},
    {"(2060) Chiron Is Big", line_kind::unknown},
    {"() Chiron", line_kind::unknown},
    {"", line_kind::unknown},
    {"     T = 1986 Feb. 9.459 ET   Peri. = 111.846", line_kind::unknown},
};

// Besides the kind itself, this checks that two quick filters agree with the full decision: the
// table of first bytes and the list of document openers. A line form added to scope_boundary but
// not to the filters would be passed over before it was ever examined, and a case for it here
// shows that.
TEST(vocabulary, tells_the_lines_that_end_a_names_scope)
{
    for (const boundary_case& c : boundary_cases) {
        EXPECT_EQ(scope_boundary(c.line), c.kind) << c.line;
        // Unknown lines are skipped because the filters may let them through, and because the
        // empty one has no first byte to look up.
        if (c.kind != line_kind::unknown && c.kind != line_kind::mail_header) {
            std::string_view text = trimmed(c.line);
            // The cast keeps the index from going negative for bytes above 127 where char is
            // signed. The text is trimmed first, so "  2003 EH1  " is looked up by its "2" and not
            // by a blank.
            EXPECT_TRUE(scope_boundary_first_bytes[static_cast<unsigned char>(text[0])])
                << c.line << ": its first byte must stop the scan under a heading";
        }
        // Designations and mastheads are held to the first-byte table above but not to the opener
        // list.
        if (c.kind != line_kind::unknown && c.kind != line_kind::designation && c.kind != line_kind::masthead) {
            std::string_view first_pair = trimmed(c.line).substr(0, 2);
            // One opener beginning with the same two bytes is enough. For "      IAU Circular
            // No.9113" the pair is "IA", so some opener must start with "IA".
            EXPECT_TRUE(std::any_of(std::begin(document_openers), std::end(document_openers),
                                    [&](const document_opener& opener) { return opener.words.starts_with(first_pair); }))
                << c.line << ": its first two bytes must stop the pass over lines without a label";
        }
    }
}

TEST(vocabulary, finds_every_label_word_and_no_near_miss)
{
    for (const label_word& entry : label_words) {
        // The view passed on covers just the word, while sixteen blanks follow it in the same
        // string. A lookup that loads a fixed number of bytes, up to sixteen, thus stays inside
        // the string and finds blanks after the word.
        std::string padded = std::string(entry.word) + std::string(16, ' ');
        EXPECT_EQ(find_label(std::string_view(padded).substr(0, entry.word.size())), entry.label) << entry.word;
    }
    // Each entry is off by little: a different case, a doubled or extra mark, a letter or digit
    // too many, or a word cut short. All must give no_label, since a match on a mere prefix would
    // turn running text into a label.
    for (std::string near_miss : {"peri.", "Peri..", "Nodes", "node", "T=", "Perihelio", "Perihelion2", "Incl.,",
                                  "1/", "A4", "E", "", "t"}) {
        // The empty entry is padded too, so its view has length zero but still points at readable
        // blanks.
        std::string padded = near_miss + std::string(16, ' ');
        EXPECT_EQ(find_label(std::string_view(padded).substr(0, near_miss.size())), no_label) << near_miss;
    }
}

// A month number is one or two digits with a value from 1 to 12, and a leading zero is allowed.
// "00" and "13" have the right shape but the wrong value; "123", "+1" and "1." already fail on
// shape.
TEST(vocabulary, tells_month_numbers)
{
    for (std::string number : {"1", "9", "01", "09", "10", "12"})
        EXPECT_TRUE(is_month_number(number)) << number;
    for (std::string other : {"0", "00", "13", "123", "1a", "a1", "", "-1", "+1", "1."})
        EXPECT_FALSE(is_month_number(other)) << other;
}

// Most values are decided from their first four bytes and the rest by
// reading the whole number: both ways must agree at every edge, so the
// cases go round the lengths of the whole part and the ends of each range.
struct value_case {
    // Selects the range: the same text can be valid for one element and out of range for another,
    // as 0.0 would be for a node and for a distance.
    column_label element;
    const char* text;
    value_fault fault;
};

// Node runs from 0 to 360 and inclination from 0 to 180, both ends included; distance must be
// above 0; eccentricity must not be negative, and 1234.5 is still accepted. The length of the
// whole part alone decides nothing: "0359.5" has four digits and passes, "1000.5" has four and
// fails. "-0.0" equals zero and so is a valid node. "0.AU" starts with a number, so as a distance
// it is out of range as a zero, not rejected as no number.
const value_case value_cases[] = {
    {column_label::node, "0.5", value_fault::none},
    {column_label::node, "7.25", value_fault::none},
    {column_label::node, "58.145", value_fault::none},
    {column_label::node, "359.99", value_fault::none},
    {column_label::node, "360", value_fault::none},
    {column_label::node, "360.000", value_fault::none},
    {column_label::node, "360.001", value_fault::out_of_range},
    {column_label::node, "361.5", value_fault::out_of_range},
    {column_label::node, "0359.5", value_fault::none},
    {column_label::node, "1000.5", value_fault::out_of_range},
    {column_label::node, "-0.0", value_fault::none},
    {column_label::node, "-1.5", value_fault::out_of_range},
    {column_label::node, "+12.5", value_fault::none},
    {column_label::node, ".5", value_fault::none},
    {column_label::node, "x12", value_fault::not_a_number},
    {column_label::node, "", value_fault::missing},
    {column_label::inclination, "179.9", value_fault::none},
    {column_label::inclination, "180.0", value_fault::none},
    {column_label::inclination, "180.01", value_fault::out_of_range},
    {column_label::inclination, "99.9", value_fault::none},
    {column_label::distance, "0.587", value_fault::none},
    {column_label::distance, "0.0001", value_fault::none},
    {column_label::distance, "0.000", value_fault::out_of_range},
    {column_label::distance, "0.0", value_fault::out_of_range},
    {column_label::distance, "0", value_fault::out_of_range},
    {column_label::distance, "00.5", value_fault::none},
    {column_label::distance, "4.05", value_fault::none},
    {column_label::distance, "-0.5", value_fault::out_of_range},
    {column_label::distance, "0.AU", value_fault::out_of_range},
    {column_label::eccentricity, "0.967", value_fault::none},
    {column_label::eccentricity, "12.5", value_fault::none},
    {column_label::eccentricity, "1234.5", value_fault::none},
    {column_label::eccentricity, "-0.1", value_fault::out_of_range},
    {column_label::eccentricity, "high", value_fault::not_a_number},
};

TEST(vocabulary, decides_every_value_at_the_ends_of_its_range)
{
    for (const value_case& c : value_cases)
        EXPECT_EQ(check_element(c.element, c.text), c.fault) << c.text;
}

// The three parts of a date as the text gives them, unconverted, and the one fault check_date must
// report for them.
struct date_case {
    const char* year;
    const char* month;
    const char* day;
    value_fault fault;
};

// The whole part of the day is held against the length of the month, so 28.99 fits February 1986
// and 29.5 does not. Leap years follow the Gregorian rule: 2000 and 12000 divide by 400 and have a
// 29th, 1900 does not, and 986 does not divide by 4. Days below 1, such as 0.25, are accepted. A
// year with a stray letter is a fault even when the day would fit any month. With "Feb" in place
// of a month number no length is applied, so 30.5 passes.
const date_case date_cases[] = {
    {"1986", "2", "9.459", value_fault::none},
    {"1986", "2", "28.99", value_fault::none},
    {"1986", "2", "29.5", value_fault::past_month_end},
    {"2000", "2", "29.5", value_fault::none},
    {"1900", "2", "29.5", value_fault::past_month_end},
    {"1986", "12", "31.99", value_fault::none},
    {"1986", "12", "32.0", value_fault::past_month_end},
    {"1986", "12", "031", value_fault::none},
    {"1986", "12", "0.25", value_fault::none},
    {"1986", "4", ".5", value_fault::none},
    {"1986", "4", "x5", value_fault::not_a_number},
    {"1986", "4", "", value_fault::missing},
    {"986", "2", "29.5", value_fault::past_month_end},
    {"12000", "2", "29.5", value_fault::none},
    {"19x6", "2", "9.5", value_fault::year_not_a_number},
    {"198x", "2", "9.5", value_fault::year_not_a_number},
    {"", "2", "9.5", value_fault::year_not_a_number},
    {"1986", "Feb", "30.5", value_fault::none},
};

TEST(vocabulary, decides_every_date_at_the_ends_of_its_month)
{
    for (const date_case& c : date_cases)
        EXPECT_EQ(check_date(c.year, c.month, c.day), c.fault) << c.year << ' ' << c.month << ' ' << c.day;
}

}  // namespace
}  // namespace cometcsv
