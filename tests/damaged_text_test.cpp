// Damaged blocks give no row, never a wrong one, in both readings: a value
// taken away, replaced by a word, or an equinox left in a value's place.
#include "support.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace cometcsv {
namespace {

// One damaged input and the rows expected of it. An empty rows string is a real expectation: the
// block must give nothing at all.
struct damage_case {
    const char* name;
    std::string input;
    std::string rows;  // what both readings give
    // A pointer, so that null can mean "the same as rows". An empty string here is different: it
    // says that the label reading gives no row where the default reading gives one.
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
// The fields follow the row's order, not the block's: q, e, Peri., Node, Incl. The last two are
// empty because the block prints neither a nor P.
const std::string good_row = "A,1986-2-9.459,0.587,0.967,111.846,58.145,162.24,,\n";

// For the cases that change only the date; all the other fields stay those of good_row.
std::string row_with(const std::string& date) { return "A," + date + ",0.587,0.967,111.846,58.145,162.24,,\n"; }

// Cases come in pairs around each limit. Node is accepted at 360 and refused at 360.5, inclination
// accepted at 180 and refused at 180.01, so both upper ends are inclusive. A day may run up to,
// but not reach, one past the month's last: December 31.99 gives a row and 32.0 none. Day 0.25 of
// March is accepted and written as 1986-3-0.25, not turned into a February date. An equinox such
// as 1950.0 left in the node's place is caught by the 360 limit.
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
    {"an inclination of 179.5", block(good_time, good_node, "q = 0.587   Incl. = 179.5"),
     "A,1986-2-9.459,0.587,0.967,111.846,58.145,179.5,,\n"},
    {"an inclination of 180", block(good_time, good_node, "q = 0.587   Incl. = 180"),
     "A,1986-2-9.459,0.587,0.967,111.846,58.145,180,,\n"},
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
        // A null label_rows falls back to rows, so a case that sets nothing demands the same
        // result of both readings.
        EXPECT_EQ(testing::label_rows_of(c.input), c.label_rows ? c.label_rows : c.rows) << c.name << ", label reading";
    }
}

// Each label layout, undamaged, and damages to it: every row the damaged
// text gives must be one its sets give undamaged, and the sets that keep
// all their values must still give theirs.
struct layout {
    const char* name;
    std::string text;
    // Indexed by layout_damage::kept, so the order here must be that of the sets from left to
    // right. Each string ends in its newline, which lets the expected output be built by plain
    // joining.
    std::vector<std::string> rows;  // one per set, in order
};

// Only the column tells which date a value belongs to, since each label is printed once for three
// sets. The 2000.0 after the third node is the equinox: it stands to the right of the last set and
// appears in no row.
const layout sets_once = {
    "sets side by side, labels once",
    "COMET THREEWAY (2031c)\n"
    "     T = 2031 Jan. 3.1     2031 Jan. 3.2     2031 Jan. 3.3 TT\n"
    " Peri. = 10.1              10.2              10.3\n"
    " Node  = 20.1              20.2              20.3     2000.0\n"
    " Incl. = 30.1              30.2              30.3\n"
    "     q =  0.41              0.42              0.43 AU\n"
    "     e =  0.91              0.92              0.93\n",
    {"THREEWAY (2031c),2031-1-3.1,0.41,0.91,10.1,20.1,30.1,,\n",
     "THREEWAY (2031c),2031-1-3.2,0.42,0.92,10.2,20.2,30.2,,\n",
     "THREEWAY (2031c),2031-1-3.3,0.43,0.93,10.3,20.3,30.3,,\n"},
};

// Each half of a line has its own label, and each Node its own equinox, so a lost value leaves a
// label or a 1950.0 behind that must not be taken for the value. The rows drop PERIODIC COMET from
// the heading and AU from q.
const layout sets_repeated = {
    "sets side by side, labels repeated",
    "PERIODIC COMET TWOFOLD (998P)\n"
    "         T = 1990 Sept. 27.321 ET        T = 1997 Jan. 30.904 ET\n"
    "     Peri. =  63.114                 Peri. =  63.201\n"
    "     Node  =  80.512   1950.0        Node  =  80.433   1950.0\n"
    "     Incl. =  11.860                 Incl. =  11.842\n"
    "         q =   1.21020 AU                q =   1.21307 AU\n"
    "         e =   0.70104                   e =   0.70233\n",
    {"TWOFOLD (998P),1990-9-27.321,1.21020,0.70104,63.114,80.512,11.860,,\n",
     "TWOFOLD (998P),1997-1-30.904,1.21307,0.70233,63.201,80.433,11.842,,\n"},
};

const layout two_columns = {
    "two columns",
    "COMET OLDFIELD (1981a)\n"
    "          T = 1981 Mar. 14.250 ET    Epoch = 1981 Mar. 21.0 ET\n"
    "      Peri. = 201.332                    e =   0.61204\n"
    "      Node  = 118.905   1950.0           a =   3.26103 AU\n"
    "      Incl. =   9.871                    n =   0.167375\n"
    "          q =   1.26515 AU               P =   5.89 years\n",
    {"OLDFIELD (1981a),1981-3-14.250,1.26515,0.61204,201.332,118.905,9.871,3.26103 AU,5.89 years\n"},
};

// Labels stand here without "=", and vector components follow Peri., Node and Incl. on the same
// line, where they could pass for a lost value. Here too q and P agree with a and e: 3.0301833 *
// 0.3637869 = 1.102341 and 3.0301833^1.5 = 5.27.
const layout minor_planet = {
    "the minor-planet layout",
    "    P/2031 L7 (EXAMPLE)\n"
    "T 2031 Aug. 9.1187 TT                                   MPC\n"
    "q   1.1023410            (2000.0)            P               Q\n"
    "n   0.1868533      Peri.   11.46501     +0.54031181     -0.83010124\n"
    "a   3.0301833      Node   147.11530     +0.77201134     +0.50210317\n"
    "e   0.6362131      Incl.   12.04222     +0.33412032     +0.24120121\n"
    "P   5.27\n",
    {"P/2031 L7 (EXAMPLE),2031-8-9.1187,1.1023410,0.6362131,11.46501,147.11530,12.04222,3.0301833,5.27\n"},
};

// An uncertainty follows each value and is left out of the row. As it stands between a and its AU,
// the row has a without a unit, and with no P line the last field is empty. q again equals a(1 -
// e), 3.3437912 * 0.3597882 = 1.2030566.
const layout one_per_line = {
    "one label per line",
    "    141P/Example 2\n"
    "          T  =  2031 Feb. 27.41002      +/- 0.00077 (m.e.) TT\n"
    "       Peri. =  301.22017                +/- 0.00021\n"
    "       Node  =   77.10452                +/- 0.00008   (2000.0)\n"
    "       Incl. =   10.40118                +/- 0.00002\n"
    "          q  =    1.2030566              +/- 0.0000006 AU\n"
    "          e  =    0.6402118              +/- 0.0000002\n"
    "          a  =    3.3437912              +/- 0.0000006 AU\n",
    {"141P/Example 2,2031-2-27.41002,1.2030566,0.6402118,301.22017,77.10452,10.40118,3.3437912,\n"},
};

struct layout_damage {
    // Points at one of the layouts above, which the test copies before damaging, so cases can
    // share a layout without affecting each other.
    const layout* in;
    const char* name;
    // An empty from leaves the text as it is. Otherwise from must be long enough for its first
    // occurrence to be the intended one, which is why some cases include the "=" or the label.
    std::string from, to;          // the first occurrence of from is replaced
    // Indexes into the layout's rows, in ascending order, since the expected output is joined in
    // this order. An empty list means that no row may come out.
    std::vector<std::size_t> kept; // the sets that still give their rows
};

// Blanks as wide as the text they replace. The width matters: a shorter filler would shift the
// rest of the line to the left and move the values of later sets under other dates, which is a
// different damage from the one named.
const std::string lost_cell(std::size_t width) { return std::string(width, ' '); }

const std::vector<layout_damage> layout_damages = {
    {&sets_once, "undamaged", "", "", {0, 1, 2}},
    {&sets_once, "first Peri. cell lost", "= 10.1", "= " + lost_cell(4), {1, 2}},
    {&sets_once, "middle Peri. cell lost", "10.2", lost_cell(4), {0, 2}},
    {&sets_once, "last Peri. cell lost", "10.3", lost_cell(4), {0, 1}},
    {&sets_once, "first node lost before the equinox", "= 20.1", "= " + lost_cell(4), {1, 2}},
    {&sets_once, "last node lost, the equinox left", "20.3", lost_cell(4), {0, 1}},
    {&sets_once, "middle day lost", "Jan. 3.2", "Jan.    ", {0, 2}},
    {&sets_once, "first day lost", "Jan. 3.1", "Jan.    ", {1, 2}},
    {&sets_once, "a value nearly between two dates", "10.1              10.2", "        10.2          ", {}},
    {&sets_once, "a stray value under the first date", "10.1     ", "10.1 9.9 ", {}},
    {&sets_once, "a q replaced by a word", "0.42", "n/a ", {0}},
    {&sets_once, "an inclination past 180", "30.3", "190.", {0, 1}},
    {&sets_repeated, "undamaged", "", "", {0, 1}},
    {&sets_repeated, "the first q's value lost", "=   1.21020 AU", "=             ", {1}},
    {&sets_repeated, "the first q's cell lost", "q =   1.21020 AU", lost_cell(16), {1}},
    {&sets_repeated, "the second Node lost, the equinox left", "=  80.433", "=        ", {0}},
    {&sets_repeated, "the first Incl. a word", "11.860", "none  ", {1}},
    {&two_columns, "undamaged", "", "", {0}},
    {&two_columns, "q lost, its unit left", "1.26515", lost_cell(7), {}},
    {&two_columns, "Peri. lost before the other column's e", "201.332", lost_cell(7), {}},
    {&two_columns, "Node lost, the equinox left", "118.905", lost_cell(7), {}},
    {&two_columns, "q misprinted against a and e", "1.26515", "1.36515", {}},
    {&two_columns, "P misprinted against a", "5.89", "6.89", {}},
    {&minor_planet, "undamaged", "", "", {0}},
    {&minor_planet, "Peri. lost beside its vector components", "11.46501", lost_cell(8), {}},
    {&minor_planet, "Incl. lost beside its vector components", "12.04222", lost_cell(8), {}},
    {&minor_planet, "q a word", "1.1023410", "unknown  ", {}},
    {&minor_planet, "P misprinted against a", "P   5.27", "P   5.72", {}},
    {&one_per_line, "undamaged", "", "", {0}},
    {&one_per_line, "Node lost, its uncertainty left", "77.10452", lost_cell(8), {}},
    {&one_per_line, "the day lost", "27.41002", lost_cell(8), {}},
    {&one_per_line, "Node an equinox", "77.10452", "1950.0  ", {}},
};

TEST(damaged_text, gives_no_wrong_row_in_any_layout)
{
    for (const layout_damage& c : layout_damages) {
        std::string text = c.in->text;
        if (!c.from.empty()) {
            std::size_t at = text.find(c.from);
            // Stops the test if a layout was edited and the pattern no longer occurs; otherwise
            // the case would have no place to apply its damage.
            ASSERT_NE(at, std::string::npos) << c.in->name << ": " << c.name;
            text.replace(at, c.from.size(), c.to);
        }
        // Stays empty when kept is empty, and the comparisons below then demand that no row at all
        // is given.
        std::string expected;
        for (std::size_t set : c.kept)
            expected += c.in->rows[set];
        EXPECT_EQ(testing::label_rows_of(text), expected) << c.in->name << ": " << c.name;
        // The same rows are expected of the text that followed_by_window makes from this one, so
        // each damage is judged twice.
        EXPECT_EQ(testing::label_rows_of(testing::followed_by_window(text)), expected)
            << c.in->name << ": " << c.name << ", from the window";
    }
}

struct told_case {
    const char* name;
    reading chosen;
    std::string input;
    // Compared as a whole, newline included. An empty string expects silence, as for a q that is
    // accepted or not checked.
    std::string explanation;
};

// The line number is that of the T line, 2, even when the fault lies in a line below it. By
// position the message names the line and its value; by labels it names the value alone, and the
// set when several stand side by side. For q, the message shows the product it was held against:
// 2.500 * (1 - 0.500) = 1.2500, too far from 1.300. A q of 3 covers 2.5 to 3.5 and so misses 1.5.
// For P, 2.500^1.5 = 3.95 is set against 3.5.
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
    {"q against a and e, by labels", reading::by_labels,
     "COMET A\nT 2031 May 1.5   Peri. 10\nNode 20   Incl. 30\nq 1.300   e 0.500   a 2.500 AU\n",
     "cometcsv: line 2: A: no row: q 1.300 is not a(1 - e) = 1.2500 from the block's a and e\n"},
    {"q of 18 digits against a and e, by labels", reading::by_labels,
     "COMET A\nT 2031 May 1.5   Peri. 10\nNode 20   Incl. 30\nq 1.30000000000000000   e 0.500   a 2.500 AU\n",
     "cometcsv: line 2: A: no row: q 1.30000000000000000 is not a(1 - e) = 1.250000000000000000 from the block's a "
     "and e\n"},
    // Their whole would overflow: they are not held against a and e.
    {"q of more digits than a whole holds, by labels", reading::by_labels,
     "COMET A\nT 2031 May 1.5   Peri. 10\nNode 20   Incl. 30\nq 1.25000000000000000000   e 0.500   a 2.500 AU\n", ""},
    // Within what the printed decimals allow on the side of q: 3.0 * 0.5
    // is 1.5, and q printed as 2 may be anything from 1.5 to 2.5.
    {"q of no decimals against a and e, by labels", reading::by_labels,
     "COMET A\nT 2031 May 1.5   Peri. 10\nNode 20   Incl. 30\nq 2   e 0.5   a 3.0 AU\n", ""},
    {"q just past what its decimals allow, by labels", reading::by_labels,
     "COMET A\nT 2031 May 1.5   Peri. 10\nNode 20   Incl. 30\nq 3   e 0.5   a 3.0 AU\n",
     "cometcsv: line 2: A: no row: q 3 is not a(1 - e) = 1.5 from the block's a and e\n"},
    {"P against a, by labels", reading::by_labels,
     "COMET A\nT 2031 May 1.5   Peri. 10\nNode 20   Incl. 30\nq 1.250   e 0.500   a 2.500 AU   P 3.5 years\n",
     "cometcsv: line 2: A: no row: P 3.5 years is not a^1.5 = 3.95 from the block's a\n"},
    {"a day lost in sets side by side, by labels", reading::by_labels,
     "COMET A\nT 2031 May      2031 May 2.5\nq 1.2 1.3\nPeri. 10.5 10.6\nNode 20.5 20.6\nIncl. 30.5 30.6\n",
     "cometcsv: line 2: A: no row: set 1 of 2: T 2031-5- has no day\n"},
};

TEST(damaged_text, explains_which_value_and_why)
{
    // Only the explanations are compared here; the rows of such blocks are checked by the tests
    // above. An extra message fails a case just as a missing one does.
    for (const told_case& c : told_cases)
        EXPECT_EQ(testing::convert_text(c.input, testing::run_choice{c.chosen, true}).explanations, c.explanation)
            << c.name;
}

}  // namespace
}  // namespace cometcsv
