// Damaged blocks give no row, never a wrong one, in both readings: a value
// taken away, replaced by a word, or an equinox left in a value's place.
#include "support.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace cometcsv {
namespace {

struct damage_case {
    const char* name;
    std::string input;
    std::string rows;  // what both readings give
    const char* label_rows = nullptr;  // what the label reading gives, where it differs
};

// One block, in the layout both readings read, with each of its lines given.
std::string block(const std::string& time, const std::string& node, const std::string& distance)
{
    return "COMET A\n     T = " + time + "\n     " + node + "\n     " + distance + "\n";
}

const std::string good_time = "1986 Feb. 9.459 ET   Peri. = 111.846";
const std::string good_node = "e = 0.967   Node = 58.145";
const std::string good_distance = "q = 0.587   Incl. = 162.24";
const std::string good_row = "A,1986-2-9.459,0.587,0.967,111.846,58.145,162.24,,\n";

std::string row_with(const std::string& date) { return "A," + date + ",0.587,0.967,111.846,58.145,162.24,,\n"; }

const std::vector<damage_case> damage_cases = {
    {"the undamaged block", block(good_time, good_node, good_distance), good_row},
    {"the node lost its value, the equinox is left",
     block(good_time, "e = 0.967   Node =            1950.0", good_distance), ""},
    {"the node is a word", block(good_time, "e = 0.967   Node = unknown", good_distance), ""},
    {"the node past 360", block(good_time, "e = 0.967   Node = 360.5", good_distance), ""},
    {"the node at 360", block(good_time, "e = 0.967   Node = 360", good_distance),
     "A,1986-2-9.459,0.587,0.967,111.846,360,162.24,,\n"},
    {"a negative perihelion longitude", block("1986 Feb. 9.459 ET   Peri. = -1.5", good_node, good_distance), ""},
    {"the perihelion longitude is a word", block("1986 Feb. 9.459 ET   Peri. = n/a", good_node, good_distance), ""},
    {"an inclination past 180", block(good_time, good_node, "q = 0.587   Incl. = 180.01"), ""},
    {"an inclination lost", block(good_time, good_node, "q = 0.587   Incl. ="), ""},
    {"q lost, its unit left", block(good_time, good_node, "q = AU   Incl. = 162.24"), ""},
    {"q of zero", block(good_time, good_node, "q = 0.000   Incl. = 162.24"), ""},
    {"a negative eccentricity", block(good_time, "e = -0.967   Node = 58.145", good_distance), ""},
    {"the eccentricity is a word", block(good_time, "e = high   Node = 58.145", good_distance), ""},
    {"the day lost", block("1986 Feb.    Peri. = 111.846", good_node, good_distance), ""},
    {"a day past the end of February", block("1999 Feb. 29.5 ET   Peri. = 111.846", good_node, good_distance), ""},
    {"the last day of February in a leap year", block("2000 Feb. 29.5 ET   Peri. = 111.846", good_node, good_distance),
     row_with("2000-2-29.5")},
    {"February 29 in a century that is no leap year",
     block("1900 Feb. 29.5 ET   Peri. = 111.846", good_node, good_distance), ""},
    {"day 0, the last day of the month before", block("1986 Mar. 0.25 ET   Peri. = 111.846", good_node, good_distance),
     row_with("1986-3-0.25")},
    {"the last moment of December", block("1986 Dec. 31.99 ET   Peri. = 111.846", good_node, good_distance),
     row_with("1986-12-31.99")},
    {"day 32", block("1986 Dec. 32.0 ET   Peri. = 111.846", good_node, good_distance), ""},
    {"a year that is no number", block("19x6 Feb. 9.459 ET   Peri. = 111.846", good_node, good_distance), ""},
    {"a value with its uncertainty is copied as printed",
     block("1986 Feb. 9.459 ET   Peri. = 111.846+/-0.002", good_node, good_distance),
     "A,1986-2-9.459,0.587,0.967,111.846+/-0.002,58.145,162.24,,\n",
     // The label reading takes numbers alone: it finds no Peri. there.
     ""},
    {"the eccentricity lost, the next label left", block(good_time, "e =    Node = 58.145", good_distance), ""},
};

TEST(damaged_text, gives_no_row_never_a_wrong_one)
{
    for (const damage_case& c : damage_cases) {
        EXPECT_EQ(testing::rows_of(c.input), c.rows) << c.name << ", default reading";
        EXPECT_EQ(testing::label_rows_of(c.input), c.label_rows ? c.label_rows : c.rows) << c.name << ", label reading";
    }
}

struct told_case {
    const char* name;
    reading chosen;
    std::string input;
    std::string explanation;
};

const std::vector<told_case> told_cases = {
    {"an equinox for a node", reading::by_position, block(good_time, "e = 0.967   Node =     1950.0", good_distance),
     "cometcsv: line 2: A: no row: the node line's Node value 1950.0 lies outside 0 to 360\n"},
    {"a lost node", reading::by_position, block(good_time, "e = 0.967   Node =", good_distance),
     "cometcsv: line 2: A: no row: the node line gives no Node value\n"},
    {"a word for q", reading::by_position, block(good_time, good_node, "q = AU   Incl. = 162.24"),
     "cometcsv: line 2: A: no row: the distance line's q value AU is no number\n"},
    {"a day past its month", reading::by_position, block("1999 Feb. 29.5 ET   Peri. = 111.846", good_node, good_distance),
     "cometcsv: line 2: A: no row: the time line's day 29.5 is past the end of its month\n"},
    {"an equinox for a node, by labels", reading::by_labels,
     block(good_time, "e = 0.967   Node =     1950.0", good_distance),
     "cometcsv: line 2: A: no row: Node 1950.0 lies outside 0 to 360\n"},
    {"a value lost, by labels", reading::by_labels, block(good_time, "e =    Node = 58.145", good_distance),
     "cometcsv: line 2: A: no row: e is printed with its \"=\" and no value\n"},
    {"a day past its month, by labels", reading::by_labels,
     block("1999 Feb. 29.5 ET   Peri. = 111.846", good_node, good_distance),
     "cometcsv: line 2: A: no row: T 1999-2-29.5 has a day past the end of its month\n"},
};

TEST(damaged_text, explains_which_value_and_why)
{
    for (const told_case& c : told_cases)
        EXPECT_EQ(testing::convert_text(c.input, testing::run_choice{c.chosen, true}).explanations, c.explanation)
            << c.name;
}

}  // namespace
}  // namespace cometcsv
