// The one-line formats: what each column holds, the designation packed
// from the name, the date's carry, the equinox of every block and the
// reduction of 1950.0 angles.
#include "output_orbits.hpp"
#include "support.hpp"
#include "vocabulary.hpp"

#include <gtest/gtest.h>

#include <string>

namespace cometcsv {
namespace {

// A name and the three parts packed from it. An empty string means that the part stays blank, so a
// case also shows what must not be filled in.
struct designation_case {
    const char* name;
    // Padded with zeros to four digits: 103P gives 0103.
    const char* number;
    char orbit_type;  // 0: by the orbit
    // Either the packed form or, for an old designation such as 1981a or 1976 XV, the text as
    // printed.
    const char* provisional;
};

// In the packed form a letter gives the century (J for 19, K for 20, L for 21), then come two
// digits of the year, the half-month letter, two places for the number and a last place for a
// second letter, a fragment or 0. So 2010 TO20 gives K10T20O, and the fragment B of 2019 Y4 ends
// K19Y04b in lower case. Past 99 the tens become a letter, A for ten: 123 is twelve tens and 3,
// hence C3 in J99SC30.
const designation_case designation_cases[] = {
    {"C/1996 B2 (Hyakutake)", "", 'C', "J96B020"},
    {"P/2010 TO20", "", 'P', "K10T20O"},
    {"103P/Hartley", "0103", 'P', ""},
    {"HALLEY (1P)", "0001", 'P', ""},
    {"2I/Borisov", "0002", 'I', ""},
    {"EXAMPLE (P/1997 B2)", "", 'P', "J97B020"},
    {"C/2019 Y4-B (ATLAS)", "", 'C', "K19Y04b"},
    {"C/1999 S123", "", 'C', "J99SC30"},
    {"C/2125 B2", "", 'C', "L25B020"},  // the last century the letters reach
    {"C/2231 A1", "", 0, ""},  // past the letters: the class goes with it
    {"C/1799 A1", "", 0, ""},
    {"1001P/Example", "1001", 'P', ""},
    {"EXAMPLE (9999P)", "9999", 'P', ""},
    {"OLDFIELD (1981a)", "", 0, "1981a"},
    {"COMET 1976 XV", "", 0, "1976 XV"},
    {"1969 IV", "", 0, "1969 IV"},
    {"1976 XIII", "", 0, ""},  // too long to stand in the field
    {"NUMBER 67181 (C/2017)", "", 0, ""},
    {"C/2020 B1333333333", "", 0, ""},  // a number no field holds
    {"", "", 0, ""},
};

TEST(orbit_formats, packs_the_designation_of_the_name)
{
    for (const designation_case& c : designation_cases) {
        // All three parts are compared for each name, because a mistaken match can fill one field
        // while the other two still look right.
        packed_designation packed = pack_designation(c.name);
        EXPECT_EQ(packed.number.view(), c.number) << c.name;
        EXPECT_EQ(packed.orbit_type, c.orbit_type) << c.name;
        EXPECT_EQ(packed.provisional.view(), c.provisional) << c.name;
    }
}

struct date_case {
    int year, month;
    double day;
    int rounded_year, rounded_month;
    // The day in units of 0.0001, so 9.459 is 94590. As an integer it can be compared exactly,
    // which a double could not promise.
    std::int64_t ten_thousandths;
};

// The carry works both ways. December 31.99996 rounds to 32.0000, past the end of the month, and
// becomes January 1 of the next year. A day below 1 goes back: 1986 March 0.25 is February 28.25,
// and 2000 January 0.5 is 1999 December 31.5. The two Februaries check the leap year: in 2000 day
// 29 still belongs to the month, in 1999 day 28 is the last.
const date_case date_cases[] = {
    {1986, 2, 9.459, 1986, 2, 94590},
    {1999, 12, 31.99996, 2000, 1, 10000},
    {2000, 2, 29.99999, 2000, 3, 10000},
    {1999, 2, 28.99996, 1999, 3, 10000},
    {1986, 3, 0.25, 1986, 2, 282500},
    {2000, 1, 0.5, 1999, 12, 315000},
    {2031, 5, 17.40213, 2031, 5, 174021},
    {2031, 5, 17.40215, 2031, 5, 174022},  // rounded, never cut
    {2031, 1, 31.5, 2031, 1, 315000},      // a month's last day stays in it
    {2031, 1, 31.99996, 2031, 2, 10000},
    {2031, 4, 30.99994, 2031, 4, 309999},
    {2031, 4, 30.99996, 2031, 5, 10000},
};

TEST(orbit_formats, rounds_the_day_with_its_carry)
{
    for (const date_case& c : date_cases) {
        rounded_date date = round_date(c.year, c.month, c.day);
        EXPECT_EQ(date.year, c.rounded_year) << c.year << " " << c.month << " " << c.day;
        EXPECT_EQ(date.month, c.rounded_month) << c.year << " " << c.month << " " << c.day;
        EXPECT_EQ(date.day_ten_thousandths, c.ten_thousandths) << c.year << " " << c.month << " " << c.day;
    }
}

// The published worked example: comet Encke, B1950.0 to J2000.0.
TEST(orbit_formats, reduces_1950_angles_to_2000)
{
    // The angles go in for B1950.0 and come back for J2000.0 in the same variables. The node moves
    // most, by about 0.709 degrees, while the inclination changes by only 0.006. The tolerance is
    // half a unit of the fifth decimal, the last one given.
    double inclination = 11.93911, node = 334.04096, perihelion = 186.24444;
    reduce_b1950_to_j2000(inclination, node, perihelion);
    EXPECT_NEAR(inclination, 11.94521, 5e-6);
    EXPECT_NEAR(node, 334.75043, 5e-6);
    EXPECT_NEAR(perihelion, 186.23327, 5e-6);
    // A retrograde orbit keeps its quadrant, and angles stay in 0 to 360.
    inclination = 162.24, node = 359.999, perihelion = 359.9999;
    // The node starts just under 360 so that the reduction, which adds about 0.7 degrees to it,
    // must wrap it. The range is half open: 0 may come out, 360 may not.
    reduce_b1950_to_j2000(inclination, node, perihelion);
    EXPECT_GT(inclination, 162.2);
    EXPECT_LT(inclination, 162.3);
    EXPECT_GE(node, 0);
    EXPECT_LT(node, 360);
    EXPECT_GE(perihelion, 0);
    EXPECT_LT(perihelion, 360);
}

// Converts by labels and returns either the output or, with explain, only the explanations. A test
// that wants both for a refused block therefore calls it twice. An equinox of 0 means that none is
// given.
std::string converted(const std::string& text, output_format format, int equinox = 0, bool explain = false)
{
    testing::run_choice choice{reading::by_labels, explain};
    choice.format = format;
    choice.equinox = equinox;
    testing::conversion done = testing::convert_text(text, choice);
    return explain ? done.explanations : done.output;
}

// Prints its equinox as 2000.0, so the angles reach the output unreduced and can be compared digit
// by digit. Both formats are tested on it.
const std::string halley_2000 =
    "PERIODIC COMET HALLEY (1P)\n"
    "     T = 1986 Feb. 9.459 ET   Peri. = 111.846\n"
    "     e = 0.967                Node  =  58.145   (2000.0)\n"
    "     q = 0.587                Incl. = 162.24\n"
    "     M1 = 5.5    K1 = 10.0\n";

TEST(orbit_formats, writes_every_column_of_the_comet_format)
{
    std::string line = converted(halley_2000, output_format::mpc);
    ASSERT_EQ(line.size(), mpc_line_length + 1);
    // The fixed columns end at 102, counted from 0, where the name begins. Its 11 characters are
    // filled up with blanks to 158, and ten more blanks close the line. The 4.0 before the name is
    // K1 divided by 2.5.
    EXPECT_EQ(line,
              "0001P         1986 02  9.4590  0.587000  0.967000  111.8460   58.1450  162.2400             5.5  4.0  "
              "HALLEY (1P)" + std::string(158 - 102 - 11, ' ') + std::string(10, ' ') + "\n");
    std::string parabola = converted("COMET A (C/2025 K1)\nT 2025 Dec. 29.533 TT  Peri. 37.861\n"
                                     "Node 257.725 (2000.0)\nq 0.1424  Incl. 14.304\n", output_format::mpc);
    // A block without an eccentricity is a parabola, so the column holds 1 and is not left blank.
    EXPECT_EQ(parabola.substr(41, 8), "1.000000");
    EXPECT_EQ(parabola.substr(91, 9), std::string(9, ' ')) << "no magnitudes printed";
    std::string long_name = converted("COMET " + std::string(70, 'X') + "   Y\nT 2025 Dec. 29.533  Peri. 37.861\n"
                                      "Node 257.725 2000.0\nq 0.1424  Incl. 14.304\n", output_format::mpc);
    // A name too long for its field is cut to 55 characters, so that it cannot run into what
    // follows.
    EXPECT_EQ(long_name.substr(102, 57), std::string(55, 'X') + "  ");
    // Figures whose leading number passes but whose whole value no column holds.
    for (const char* figures : {"q 0.1424  Incl. 1.3E+148", "q 12345.6  Incl. 14.304", "q 0.1424  Incl. 14.304 e 12.5"}) {
        std::string text = "COMET A\nT 2025 Dec. 29.533  Peri. 37.861\nNode 257.725 2000.0\n" + std::string(figures) + "\n";
        // Such a block gives no line at all, since one figure too wide would shift every column
        // after it: q 12345.6 has five digits before the point where the column holds three. The
        // explanation is checked as well, so the block is not dropped silently.
        EXPECT_EQ(converted(text, output_format::mpc), "") << figures;
        EXPECT_NE(converted(text, output_format::mpc, 0, true).find("no row: the year, q, e or an angle does not fit"),
                  std::string::npos)
            << figures;
    }
}

// The output writes every format from whichever reading finished the
// orbit: each row of the default reading gives its line, and one-column
// blocks that print no equinox give, read by their places, the lines that
// reading them by their labels gives.
TEST(orbit_formats, follow_either_reading)
{
    std::string example = testing::read_file(testing::source_path("examples/comets.txt"));
    // Neither block prints an equinox, so the 1950 given in the choices applies to both under
    // either reading. The first is an ellipse and the second, without e, a parabola.
    const std::string no_equinox_printed =
        "PERIODIC COMET HALLEY (1P)\n"
        "     T = 1986 Feb. 9.459 ET   Peri. = 111.846\n"
        "     e = 0.967                Node  =  58.145\n"
        "     q = 0.587                Incl. = 162.24\n"
        "     a = 17.9 AU   n = 0.05   P = 76.0 years\n"
        "COMET KOHOUTEK (C/2025 K1)\n"
        "     T = 2025 Dec. 29.533 TT   Peri. = 37.861\n"
        "     Node = 257.725\n"
        "     q = 0.1424   Incl. = 14.304\n";
    for (output_format format : {output_format::mpc, output_format::xephem}) {
        testing::run_choice by_position{reading::by_position, false, 0, format, 1950};
        testing::run_choice by_labels{reading::by_labels, false, 0, format, 1950};
        // The row count of the plain CSV conversion is the yardstick: a format that refused one of
        // the example's orbits would come out lower.
        EXPECT_EQ(testing::convert_text(example, by_position).record_count, testing::convert_text(example).record_count);
        testing::conversion positions = testing::convert_text(no_equinox_printed, by_position);
        // Checked before the outputs are compared, because two empty outputs would also be equal.
        EXPECT_EQ(positions.record_count, 2);
        EXPECT_EQ(positions.output, testing::convert_text(no_equinox_printed, by_labels).output) << int(format);
    }
}

// The comet format's columns at the limits of what they hold.
struct column_case {
    const char* name;
    std::string elements;  // after the time line
    std::size_t column;    // from 0
    std::string expected;  // there; empty: no line at all
};

// Shared by all the cases, so each supplies only the node, q, the inclination and what it tests.
const std::string mpc_time = "T 2031 May 17.40213 TT  Peri. 12.5\n";

// Without a class in the name, the period decides: under 200 years is P, over it C. A printed
// period comes first; otherwise it is (q / (1 - e)) to the power 1.5. With q 1.0 and e 0.9 that is
// 10 to the 1.5, or 31.6 years, yet a printed 250 years still gives C. With q 3.0 and e 0.99 it is
// 300 to the 1.5, about 5200 years. Angles are rounded to four decimals before they are wrapped,
// so 359.99996 becomes 0.0000, never 360.0000. K1 25.0 gives G 10.0.
const column_case column_cases[] = {
    {"an ellipse without a class, a period of 31.6 years", "Node 20.5 (2000.0)\nq 1.0  Incl. 5.5  e 0.9\n", 4, "P"},
    {"a printed period under 200 years", "Node 20.5 (2000.0)\nq 1.0  Incl. 5.5  e 0.9\nP 150 years\n", 4, "P"},
    {"a printed period over 200 years", "Node 20.5 (2000.0)\nq 1.0  Incl. 5.5  e 0.9\nP 250 years\n", 4, "C"},
    {"a period over 200 years from q and e", "Node 20.5 (2000.0)\nq 3.0  Incl. 5.5  e 0.99\n", 4, "C"},
    {"a parabola without a class", "Node 20.5 (2000.0)\nq 1.0  Incl. 5.5\n", 4, "C"},
    {"an angle that rounds to 360", "Node 359.99996 (2000.0)\nq 1.0  Incl. 5.5\n", 61, "  0.0000"},
    {"an angle just under", "Node 359.99994 (2000.0)\nq 1.0  Incl. 5.5\n", 61, "359.9999"},
    {"an inclination of 179.5", "Node 20.5 (2000.0)\nq 1.0  Incl. 179.5\n", 71, "179.5000"},
    {"the widest q", "Node 20.5 (2000.0)\nq 999.99  Incl. 5.5\n", 30, "999.990000"},
    {"a q too wide", "Node 20.5 (2000.0)\nq 1000.0  Incl. 5.5\n", 0, ""},
    {"H and G of two digits", "Node 20.5 (2000.0)\nq 1.0  Incl. 5.5\nM1 12.5  K1 25.0\n", 91, "12.5 10.0"},
    {"M1 without K1 gives neither", "Node 20.5 (2000.0)\nq 1.0  Incl. 5.5\nM1 12.5\n", 91, "         "},
};

TEST(orbit_formats, fill_the_columns_to_their_limits)
{
    for (const column_case& c : column_cases) {
        std::string line = converted("COMET EXAMPLE\n" + mpc_time + c.elements, output_format::mpc);
        if (c.expected.empty()) {
            EXPECT_EQ(line, "") << c.name;
            continue;
        }
        // Asserted before the lookup, because substr throws when the column lies past the end of
        // the string.
        ASSERT_EQ(line.size(), mpc_line_length + 1) << c.name;
        EXPECT_EQ(line.substr(c.column, c.expected.size()), c.expected) << c.name << "\n" << line;
    }
}

TEST(orbit_formats, writes_xephem_lines_of_each_kind)
{
    // An ellipse is written with its semimajor axis and daily motion, neither of which the block
    // prints: 0.587 / (1 - 0.967) is 17.7879 AU. The mean anomaly is 0 because the epoch is the
    // perihelion time itself, written as month/day/year.
    EXPECT_EQ(converted(halley_2000, output_format::xephem),
              "HALLEY (1P),e,162.24,58.145,111.846,17.787878787879,0.013137654362,0.967,0,2/9.459/1986,2000,g5.5,4\n");
    // Commas separate the fields, so the one in the name is dropped, and so is the bar. The blanks
    // around the bar stay, which leaves two between B and C. Without magnitudes the last two
    // fields are empty. A parabola puts q before the node.
    EXPECT_EQ(converted("COMET A, B | C\nT 2025 Dec. 29.533  Peri. 37.861\nNode 257.725 2000.0\nq 0.1424  "
                        "Incl. 14.304\n", output_format::xephem),
              "A B  C,p,12/29.533/2025,14.304,37.861,0.1424,257.725,2000,,\n");
    // The opening parenthesis is dropped from the start of the name, but the closing one stays. In
    // a hyperbola the node comes before the perihelion and e before q, unlike in the parabola.
    EXPECT_EQ(converted("COMET (H)\nT 2025 Dec. 29.533  Peri. 37.861\ne 1.2  Node 257.725 2000.0\nq 0.1424  "
                        "Incl. 14.304\n", output_format::xephem),
              "H),h,12/29.533/2025,14.304,257.725,37.861,1.2,0.1424,2000,,\n");
}

// A block in the minor-planet layout, and its XEphem line but for the magnitudes.
const std::string minor_planet_block = "C/2031 K2 (EXAMPLE)\nT 2031 May  17.40213 TT\nq   1.3402117   (2000.0)\n"
                                       "Peri.  122.40113\nNode    41.80822\ne   0.9951532      Incl.   71.22540\n";
// The semimajor axis is 1.3402117 / (1 - 0.9951532), about 276.51 AU. The text stops after the
// equinox so that each test can append the magnitude fields it expects.
const std::string minor_planet_xephem =
    "C/2031 K2 (EXAMPLE),e,71.2254,41.80822,122.40113,276.514752001318,0.000214351544,0.9951532,0,"
    "5/17.40213/2031,2000,";

// The minor-planet layout prints the magnitude parameters on the line
// after the one that ends the block; a row waits for that line only,
// however the reads fall.
struct late_magnitudes_case {
    const char* name;
    const char* after_block;
    bool taken;
};

// Each text stands between the end of the block and the line of magnitudes. One line may come
// between, whether it has digits or not; a second line or a blank one ends the wait, and the row
// goes out without magnitudes.
const late_magnitudes_case late_magnitudes_cases[] = {
    {"under the line of observations", "From 412 observations, mean residual 0\".4.\n", true},
    {"under a line without a digit", "Observations by many observers.\n", true},
    {"two lines without a digit later", "Observations by many\nobservers over the months.\n", false},
    {"a line without a digit after the line of observations",
     "From 412 observations, mean residual 0\".4.\nRemarks by the observers.\n", false},
    {"after a blank line", "\n", false},
};

TEST(orbit_formats, take_magnitudes_from_the_line_after_the_block_only)
{
    for (const late_magnitudes_case& c : late_magnitudes_cases) {
        std::string text = minor_planet_block + c.after_block + "     M1 10.8, K1  5.1\n";
        // Reads of 1 and 7 bytes split the awaited line over several reads, so the wait has to
        // outlast the end of a read.
        for (std::size_t chunk : {0, 1, 7, 64}) {
            testing::run_choice choice{reading::by_labels, false, chunk, output_format::xephem};
            // The second figure is K1 divided by 2.5: 5.1 gives 2.04. When nothing is taken, the
            // comma alone remains between two empty fields.
            EXPECT_EQ(testing::convert_text(text, choice).output,
                      minor_planet_xephem + (c.taken ? "g10.8,2.04\n" : ",\n"))
                << c.name << ", reads of " << chunk;
        }
    }
}

// A line after a block that holds any label besides the magnitude
// parameters, or repeats one, opens a block, as in the CSV: it gives the
// block before it no magnitudes, and the block it opens gives no row here
// either.
struct not_magnitudes_case {
    const char* name;
    const char* line;
};

const not_magnitudes_case not_magnitudes_cases[] = {
    {"a label printed with its = and no value", "     M1 10.8, K1  5.1, q =\n"},
    {"the parameters of two sets side by side", "     M1 10.8  K1 5.1      M1 11.2  K1 4.0\n"},
    {"the heads of the minor-planet layout's vector columns", "     M1 10.8  K1 5.1             P    Q\n"},
};

TEST(orbit_formats, take_no_magnitudes_from_a_line_that_opens_a_block)
{
    // The line of observations is the one that may stand between a block and its magnitudes, so
    // the line tried next is in the very place where plain M1 and K1 would be taken.
    const std::string block = minor_planet_block + "From 412 observations, mean residual 0\".4.\n";
    const std::string next_elements = "T 2031 May 17.4 TT  q 1.34  Peri. 122.4  Node 41.8 (2000.0)  Incl. 71.2\n";
    for (const not_magnitudes_case& c : not_magnitudes_cases) {
        std::string text = block + c.line + next_elements;
        // The CSV is the reference for where blocks begin. It must give the first block's row and
        // no other, and the XEphem output must then give that one line too, with both magnitude
        // fields empty.
        EXPECT_EQ(testing::label_rows_of(text),
                  "C/2031 K2 (EXAMPLE),2031-5-17.40213,1.3402117,0.9951532,122.40113,41.80822,71.22540,,\n")
            << c.name;
        EXPECT_EQ(converted(text, output_format::xephem), minor_planet_xephem + ",\n") << c.name;
    }
}

struct equinox_case {
    const char* name;
    std::string text;
    int given;
    const char* node;  // the node written, or nullptr for no line
};

// Holds everything but the node and names no equinox, so whatever equinox a case finds comes from
// the text around it or from the one given.
const std::string elements_after = "T 1986 Feb. 9.459  Peri. 111.846\nq 0.587  Incl. 162.24\n";

// The node written shows which equinox was used: 58.1450 is the printed value left alone for 2000,
// and 58.8617 is the same node reduced from 1950. What the block itself names, by its node,
// heading or a sentence, outranks the equinox given, which applies only when nothing is named. An
// equinox does not carry over to the next heading: COMET B gets no line although COMET A names
// J2000.
const equinox_case equinox_cases[] = {
    {"a bare equinox after the node", "COMET A\n" + elements_after + "Node 58.145   1950.0\n", 0, "58.8617"},
    {"in parentheses after the node", "COMET A\n" + elements_after + "Node 58.145 (2000.0)\n", 0, "58.1450"},
    {"after an uncertainty", "COMET A\n" + elements_after + "Node 58.145 +/- 0.002 (B1950)\n", 0, "58.8617"},
    {"over the minor-planet layout's angles", "COMET A\nT 1986 Feb. 9.459\nq 0.587   (2000.0)   P   Q\n"
     "Peri. 111.846\nNode 58.145\nIncl. 162.24\n", 0, "58.1450"},
    {"named by the heading", "COMET A (ecliptic J2000.0)\n" + elements_after + "Node 58.145\n", 0, "58.1450"},
    {"named by a sentence", "COMET A\nAngles for equinox 1950.0 follow.\n" + elements_after + "Node 58.145\n", 0,
     "58.8617"},
    // A line of numbers without a label word, which the rows pass over unread.
    {"named by a long sentence with numbers",
     "COMET A\n   Angles referred to the ecliptic and equinox 1950.0, from 412 observations 1985-1986.\n" +
         elements_after + "Node 58.145\n",
     0, "58.8617"},
    // Each way a sentence names it, on a line of numbers without a label word
    // that begins as no heading does.
    {"named as Equinox", "COMET A\nThe angles for Equinox 1950.0 follow.\n" + elements_after + "Node 58.145\n", 0,
     "58.8617"},
    {"named as EQUINOX", "COMET A\nThe angles for EQUINOX 1950.0 follow.\n" + elements_after + "Node 58.145\n", 0,
     "58.8617"},
    {"named as eQuinox", "COMET A\nThe angles for eQuinox 1950.0 follow.\n" + elements_after + "Node 58.145\n", 0,
     "58.8617"},
    {"named in parentheses", "COMET A\nThe angles (equinox 1950.0) follow.\n" + elements_after + "Node 58.145\n", 0,
     "58.8617"},
    {"named in parentheses, capitalized", "COMET A\nThe angles (Equinox 1950.0) follow.\n" + elements_after +
     "Node 58.145\n", 0, "58.8617"},
    {"named as B1950.0", "COMET A\nThe angles for B1950.0 follow.\n" + elements_after + "Node 58.145\n", 0, "58.8617"},
    {"named as (B1950)", "COMET A\nThe angles (B1950) follow.\n" + elements_after + "Node 58.145\n", 0, "58.8617"},
    {"named as J2000.0 before given", "COMET A\nThe angles for J2000.0 follow.\n" + elements_after + "Node 58.145\n",
     1950, "58.1450"},
    {"named as (J2000) before given", "COMET A\nThe angles (J2000) follow.\n" + elements_after + "Node 58.145\n", 1950,
     "58.1450"},
    {"given", "COMET A\n" + elements_after + "Node 58.145\n", 1950, "58.8617"},
    {"printed before given", "COMET A\n" + elements_after + "Node 58.145 2000.0\n", 1950, "58.1450"},
    {"a new heading names none", "COMET A (J2000)\nCOMET B\n" + elements_after + "Node 58.145\n", 0, nullptr},
    {"none", "COMET A\n" + elements_after + "Node 58.145\n", 0, nullptr},
};

TEST(orbit_formats, finds_the_equinox_of_every_block)
{
    for (const equinox_case& c : equinox_cases) {
        std::string line = converted(c.text, output_format::mpc, c.given);
        // With no equinox to be found the angles cannot be placed, so the block is refused and the
        // explanation names the options that would settle it.
        if (!c.node) {
            EXPECT_EQ(line, "") << c.name;
            EXPECT_NE(converted(c.text, output_format::mpc, 0, true)
                          .find("no row: the equinox is not printed (give --equinox=1950 or --equinox=2000)"),
                      std::string::npos)
                << c.name;
            continue;
        }
        ASSERT_EQ(line.size(), mpc_line_length + 1) << c.name;
        // The node's column is eight wide and aligned to the right, so the seven characters of
        // 58.8617 need one blank in front.
        EXPECT_EQ(line.substr(61, 8), std::string(8 - std::string(c.node).size(), ' ') + c.node) << c.name;
    }
}

TEST(vocabulary, names_an_equinox_in_headings_and_sentences)
{
    // The result is the year of the equinox, or 0 for none.
    EXPECT_EQ(equinox_named_in("Elements, ecliptic J2000.0:"), 2000);
    EXPECT_EQ(equinox_named_in("(equinox 1950.0)"), 1950);
    EXPECT_EQ(equinox_named_in("Equinox B1950.0."), 1950);
    // A year with a decimal is not enough in running text. Without a word such as equinox or a B
    // or J before it, it may be a date of observation or, as in the next case, a distance, and
    // taking it would turn the angles wrongly.
    EXPECT_EQ(equinox_named_in("observed in 1950.0 and 2000.0"), 0);
    EXPECT_EQ(equinox_named_in("a = 2000.0 AU"), 0);
}

}  // namespace
}  // namespace cometcsv
