// Sets printed in words: the values they give are those the one-column
// layout gives for the same orbit, a listing's Julian dates become calendar
// dates on their printed digits, and a set in doubt gives no row.
#include "support.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace cometcsv {
namespace {

std::string file_text(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> lines_in(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The fields of a CSV row, quotes taken off.
std::vector<std::string> csv_fields(const std::string& row)
{
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (std::size_t at = 0; at < row.size(); ++at) {
        char byte = row[at];
        if (byte == '"' && quoted && at + 1 < row.size() && row[at + 1] == '"')
            fields.back() += row[++at];
        else if (byte == '"')
            quoted = !quoted;
        else if (byte == ',' && !quoted)
            fields.emplace_back();
        else
            fields.back() += byte;
    }
    return fields;
}

// A value as the one-column layout prints it: a decimal point, and a 0
// before it (".6211804" as a listing prints it is "0.6211804").
std::string with_points(std::string value)
{
    for (char& byte : value)
        if (byte == ',')
            byte = '.';
    return !value.empty() && value[0] == '.' ? "0" + value : value;
}

// The time field "Y-M-D" as the one-column layout prints it, "Y M D", an
// ISO date-time's time of day made a fraction of its day.
std::string one_column_time(const std::string& field)
{
    int year = 0, month = 0, day = 0, hours = 0, minutes = 0;
    double seconds = 0;
    if (std::sscanf(field.c_str(), "%d-%d-%dT%d:%d:%lfZ", &year, &month, &day, &hours, &minutes, &seconds) == 6) {
        char text[64];
        std::snprintf(text, sizeof text, "%d %d %.8f", year, month, day + (hours * 3600 + minutes * 60 + seconds) / 86400);
        return text;
    }
    std::string time = with_points(field);
    for (char& byte : time)
        if (byte == '-')
            byte = ' ';
    return time;
}

std::string one_column_block(const std::vector<std::string>& row)
{
    std::string block = "COMET " + row[0] + "\n   T = " + one_column_time(row[1]) + "\n   q = " + with_points(row[2]) +
                        "\n   e = " + with_points(row[3]) + "\n   Peri. = " + with_points(row[4]) + "\n   Node = " +
                        with_points(row[5]) + "\n   Incl. = " + with_points(row[6]) + "\n";
    return block + "\n";
}

std::vector<std::string> orbit_lines(const std::string& text, output_format format)
{
    testing::run_choice choice{reading::by_labels};
    choice.format = format;
    choice.equinox = 2000;
    return lines_in(testing::convert_text(text, choice).output);
}

// Whether two lines of a format hold the same values: their words split
// at commas and slashes, numbers compared as numbers (XEphem writes a day
// as printed, "07/03.678898" beside "7/3.678898").
bool same_values(const std::string& a, const std::string& b)
{
    auto words = [](const std::string& line) {
        std::vector<std::string> out(1);
        for (char byte : line) {
            if (byte == ',' || byte == '/')
                out.emplace_back();
            else
                out.back().push_back(byte);
        }
        return out;
    };
    std::vector<std::string> left = words(a), right = words(b);
    if (left.size() != right.size())
        return false;
    for (std::size_t k = 0; k < left.size(); ++k) {
        char* left_end = nullptr;
        char* right_end = nullptr;
        double x = std::strtod(left[k].c_str(), &left_end), y = std::strtod(right[k].c_str(), &right_end);
        bool numbers = !left[k].empty() && !right[k].empty() && *left_end == 0 && *right_end == 0;
        if (numbers ? std::fabs(x - y) > 1e-7 : left[k] != right[k])
            return false;
    }
    return true;
}

const std::string worded_fixture = "tests/fixtures/worded/worded_printings.txt";

// Every composed block, its values written again in the one-column layout,
// gives the same orbit in both formats: the words, units, dates and decimal
// commas of the worded printings change nothing of what is read.
TEST(worded_printings, give_the_values_the_one_column_layout_gives)
{
    std::string worded = file_text(testing::source_path(worded_fixture));
    ASSERT_FALSE(worded.empty());
    std::vector<std::string> rows = lines_in(testing::convert_text(worded, {reading::by_labels}).output);
    ASSERT_GT(rows.size(), 10u);
    std::string one_column;
    for (std::size_t k = 1; k < rows.size(); ++k) {
        std::vector<std::string> row = csv_fields(rows[k]);
        ASSERT_EQ(row.size(), 9u) << rows[k];
        if (!row[3].empty())  // a set without e is no orbit the formats write
            one_column += one_column_block(row);
    }
    for (output_format format : {output_format::mpc, output_format::xephem}) {
        std::vector<std::string> from_words = orbit_lines(worded, format);
        std::vector<std::string> from_columns = orbit_lines(one_column, format);
        ASSERT_EQ(from_words.size(), from_columns.size());
        for (std::size_t k = 0; k < from_words.size(); ++k)
            EXPECT_TRUE(same_values(from_words[k], from_columns[k])) << from_words[k] << "\n" << from_columns[k];
    }
}

struct listing_case {
    const char* jd;
    const char* expected_time;  // empty: no row
};

// A listing's TP converts on its digits: JD + 0.5, the Gregorian date of
// its whole part, the fraction with as many decimals as printed.
TEST(worded_printings, convert_a_listings_julian_date_on_its_digits)
{
    const std::vector<listing_case> cases = {
        {"2464522.4876000001", "2035-7-13.9876000001"},
        {"2451545.0", "2000-1-1.5"},
        {"2451545", "2000-1-1.5"},
        {"2451544.5", "2000-1-1.0"},
        {"2460000.75", "2023-2-25.25"},
        {"2299160.5", "1582-10-15.0"},
        {"2299160.4999", ""},  // before the Gregorian calendar
    };
    for (const listing_case& c : cases) {
        std::string listing = "Target body name: C/2041 X1 (Test)\n(au, days, deg., period=Julian yrs)\n  EC= .5 QR= 1.0 TP= " +
                              std::string(c.jd) + "\n  OM= 1.0 W= 2.0 IN= 3.0\n";
        std::string expected = *c.expected_time ? "C/2041 X1 (Test)," + std::string(c.expected_time) + ",1.0,.5,2.0,1.0,3.0,,\n"
                                                : "";
        EXPECT_EQ(testing::label_rows_of(listing), expected) << c.jd;
    }
}

struct refused_case {
    const char* name;
    std::string input;
    std::string explanation;  // what --explain says of the set, after "no row: "
};

std::string worded_set(const std::string& time_line, const std::string& distance_line, const std::string& between = "")
{
    return "COMET C/2041 Z9 (Test)\n" + time_line + "\n" + distance_line + "\n" + between +
           "Eccentricity   0.7412356\nArgument of Perihelion   12.48430 deg.\n"
           "Longitude of Ascending Node   214.70674 deg.\nInclination   41.87869 deg.\n";
}

const std::string time_passage = "Time of Perihelion Passage   2041 Sept.  5.20602 ET";
const std::string distance_in_au = "Perihelion Distance   0.8731204 AU";

// Near misses: each set is one line or one unit from a row, and gives none.
TEST(worded_printings, give_no_row_for_a_set_in_doubt)
{
    const std::vector<refused_case> cases = {
        {"an epoch alone is no time", worded_set("Epoch of Osculation   2041 Oct. 1.0 TT", distance_in_au),
         "the elements lack T"},
        {"a distance in km", worded_set(time_passage, "Perihelion Distance   130600000 km"),
         "a value is in a unit other than AU, years or days"},
        {"an unknown label with a number among the lines",
         worded_set(time_passage, distance_in_au, "Nucleus radius:   2.5\n"),
         "a line with a label that is not known and a number stands among the set's lines"},
        {"decimal commas on a page in English", worded_set(time_passage, "Perihelion Distance   0,8731204 AU"),
         "decimal commas stand beside decimal points, or on a page in English"},
        {"decimal commas beside points",
         "COMET C/2041 Z9 (Test)\nPeriheltermin:  2041 02 09.458\nPerihelargument:  111,8480 \xc2\xb0\n"
         "Knotenl\xc3\xa4nge:  58.1454 \xc2\xb0\nBahnneigung:  162.2422 \xc2\xb0\n"
         "Periheldistanz:  1.2928 AE\n",
         "decimal commas stand beside decimal points, or on a page in English"},
        {"Last P far from its epoch",
         "C/2041 Z9 (Test)\n- Perihelion: 2.1048 AU\n- Eccentricity: 0.3315\n- Inclination: 19.190\xc2\xb0\n"
         "- Asc Node: 329.432\xc2\xb0\n- Arg Peri: 41.479\xc2\xb0\n- Last P: 8 July 2039\n- Epoch: 2041 Aug. 1\n",
         "the elements lack T"},
        {"Last P without an epoch",
         "C/2041 Z9 (Test)\n- Perihelion: 2.1048 AU\n- Eccentricity: 0.3315\n- Inclination: 19.190\xc2\xb0\n"
         "- Asc Node: 329.432\xc2\xb0\n- Arg Peri: 41.479\xc2\xb0\n- Last P: 8 July 2041\n",
         "the elements lack T"},
        {"a listing's two times differ",
         "Target body name: C/2041 Z9 (Test)\n(au, days, deg., period=Julian yrs)\n"
         "  EC= .6211804 QR= 1.2928253 TP= 2464522.4876000001\n  OM= 276.6339 W= 350.6128 IN= 60.6784\n"
         "  TP= 2035-Jul-13.9876000002\n",
         "the listing's Julian date and calendar date of perihelion differ"},
        {"a listing without its units",
         "Target body name: C/2041 Z9 (Test)\n  EC= .6211804 QR= 1.2928253 TP= 2464522.4876000001\n"
         "  OM= 276.6339 W= 350.6128 IN= 60.6784\n",
         "the listing's heading does not say \"(au, ..., period=Julian yrs)\""},
        {"a value that disagrees with the others",
         worded_set(time_passage, distance_in_au, "Semimajor axis   3.5 AU\n"),
         "q 0.8731204 is not a(1 - e)"},
    };
    for (const refused_case& c : cases) {
        testing::conversion done = testing::convert_text(c.input, {reading::by_labels, true});
        EXPECT_EQ(done.record_count, 0) << c.name << "\n" << done.output;
        EXPECT_NE(done.explanations.find("no row: " + c.explanation), std::string::npos)
            << c.name << "\n" << done.explanations;
    }
}

// Prose that names an element in words, and element lines of the other
// layouts that begin with a phrase's word, are not read as worded sets.
TEST(worded_printings, leave_prose_and_the_other_layouts_alone)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"COMET C/2041 Z9 (Test)\nThe perihelion distance 0.87 AU, as the eccentricity 0.74 shows, is small.\n", ""},
        {"COMET X\nPerihelion 2031 May 1.5 TT\nq 1.2   Peri. 10.5\nNode 20.5   Incl. 30.5\n",
         "X,2031-5-1.5,1.2,1,10.5,20.5,30.5,,Parabolic\n"},
        {"COMET X\nEpoch 2031 May 10.0 TT\nT 2031 May 1.5\nq 1.2 Peri. 10.5\nNode 20.5 Incl. 30.5\n",
         "X,2031-5-1.5,1.2,1,10.5,20.5,30.5,,Parabolic\n"},
    };
    for (const auto& [input, rows] : cases)
        EXPECT_EQ(testing::label_rows_of(input), rows) << input;
}

}  // namespace
}  // namespace cometcsv
