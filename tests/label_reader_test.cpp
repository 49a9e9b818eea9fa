/*
 * Feeds made-up orbit listings, in which a printed label stands beside each element, to the label
 * reading and compares the CSV rows with expected ones. The tables pair an input with its rows,
 * and expect_rows reads each case three times, in different surroundings. Inputs are composed from
 * core and named, and rows from core_row, so that a case shows little more than what it varies.
 * Later tests hold the reader's own word lists against lists written here, in both directions. The
 * shared strings are built before main in the order they stand, so each must be defined above the
 * tables that use it.
 */
#include "label_reader.hpp"
#include "support.hpp"
#include "vocabulary.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

namespace cometcsv {
namespace {

using testing::label_rows_of;

// One input and all the rows it must give, without the CSV header. An empty expected_rows demands
// that no row comes out, which is as much a check as a row is.
struct label_case {
    const char* name;
    // The complete listing with its line feeds, since the lines decide which pairs belong to one
    // block.
    std::string input;
    std::string expected_rows;
};

// A line of prose between a heading and its block: the block's first line
// is then looked at for a pair before it is split, as lines between blocks are.
std::string with_prose_after_heading(const std::string& input)
{
    const std::string heading = "COMET X\n";
    // Searching backwards from position 0 can match at the start alone, so this is a test for a
    // prefix: a COMET X further down does not count. An input with another heading, or with none,
    // comes back unchanged, and the third check of expect_rows then repeats the first.
    if (input.rfind(heading, 0) != 0)
        return input;
    // The heading stays above the prose, because the name must still reach the block: COMET X,
    // then the sentence, then T 2031 May 1.5.
    return heading + "The orbit below is new.\n" + input.substr(heading.size());
}

void expect_rows(const std::vector<label_case>& cases)
{
    for (const label_case& c : cases) {
        // EXPECT does not leave the function, so one failing case hides none of the others. The
        // name and the words after it tell which case failed and in which of the three readings.
        EXPECT_EQ(label_rows_of(c.input), c.expected_rows) << c.name << "\n" << c.input;
        EXPECT_EQ(label_rows_of(testing::followed_by_window(c.input)), c.expected_rows) << c.name << ", with text after it";
        EXPECT_EQ(label_rows_of(with_prose_after_heading(c.input)), c.expected_rows) << c.name << ", after prose";
    }
}

// The five labels every row needs, for cases that vary the rest.
const std::string core = "T 2031 May 1.5 TT\nq 1.2   Peri. 10.5\nNode 20.5   Incl. 30.5\n";
// The fields are name, time, q, e, Peri., Node, Incl., a and P. As core prints neither e nor P,
// the row gets 1 for e and the word Parabolic for the period, and the field of a stays empty. The
// month word May becomes 5, and the time scale TT is left out.
const std::string core_row = "X,2031-5-1.5,1.2,1,10.5,20.5,30.5,,Parabolic\n";
// Puts the heading above the elements that gives core_row its name X. Cases that bring their own
// heading, or want an empty name, use core directly.
std::string named(const std::string& elements) { return "COMET X\n" + elements; }

// core.substr(18) drops the time line, 17 characters and a line feed, so that a case can print its
// own. core_row.size() - 11 cuts off the comma, Parabolic and the line feed, so that an axis can
// be put in before them. Numbers are copied as printed: +1.2 keeps its sign and 05 its zero. A
// line without a pair costs the row when it stands inside a block: A1 1.2E has no digits after its
// E, so the block ends there, before Node and Incl. are reached.
const std::vector<label_case> pair_cases = {
    {"label and value apart, with or without =",
     named("T = 2031 May 1.5\nq=1.2 Peri. =10.5\nNode= 20.5 Incl.   30.5\n"), core_row},
    {"labels with their values run on, alone on their lines",
     named("T 2031 May 1.5\nq=1.2\nPeri.=10.5\nNode=20.5 Incl.=30.5\n"), core_row},
    {"a label far out in a long line",
     named("T 2031 May 1.5\nPeri. 10.5\nNode 20.5  Incl. 30.5\n" + std::string(70, ' ') + "q 1.2\n"), core_row},
    {"short labels and Greek letters",
     named("T 2031 May 1.5\nq 1.2  \xcf\x89 10.5\n\xce\xa9 20.5  i 30.5\n"), core_row},
    {"labels without their points", named("T 2031 May 1.5\nq 1.2 Peri 10.5\nO 20.5 Incl 30.5\n"), core_row},
    {"Perihelion followed by a date is the time", named("Perihelion 2031 May 1.5 TT\n" + core.substr(18)),
     core_row},
    {"day run on to the month word", named("T 2031 May1.5\n" + core.substr(18)), core_row},
    {"numeric month", named("T 2031 05 1.5\n" + core.substr(18)),
     "X,2031-05-1.5,1.2,1,10.5,20.5,30.5,,Parabolic\n"},
    {"a label with its = and without its value gives no row: the next label is not its value",
     named("T 2031 May 1.5\nq 1.2 Peri. 10.5\ne =   Node = 20.5  Incl. 30.5\n"), ""},
    {"a label without = or value is a word", named("T 2031 May 1.5\nq 1.2 Peri. 10.5\ne   Node = 20.5  Incl. 30.5\n"),
     core_row},
    {"labels are whole tokens and case matters",
     named(core + "Q 9.9  z 0.1  Ecc. 0.5  E 0.5  eq 0.5  Node2 7\n"), core_row},
    {"values are numbers: signs and points, nothing else",
     named("T 2031 May 1.5\nq +1.2 Peri. +10.5\nNode 20.5  Incl. 30.5  a 3x  P 4.5.6\n"),
     "X,2031-5-1.5,+1.2,1,+10.5,20.5,30.5,,Parabolic\n"},
    {"the first pair of a label counts", named(core + "q 9.9 Peri. 9.9\n"), core_row},
    {"a one-digit value in a sentence loses its comma too",
     named("T = 2031 May 1.5 TT, q = 5, Peri. = 10.5;\nNode = 20.5, Incl. = 30.5 and so on\n"),
     "X,2031-5-1.5,5,1,10.5,20.5,30.5,,Parabolic\n"},
    {"elements in a sentence lose the comma or semicolon after them",
     named("T = 2031 May 1.5 TT, q = 1.2 AU, Peri. = 10.5;\nNode = 20.5, Incl. = 30.5 and so on\n"), core_row},
    {"numbers with exponents, as nongravitational parameters are printed, keep the block whole",
     named("T 2031 May 1.5\nq 1.2 Peri. 10.5\nA1 +1.23E-08  A2 -4.56e+10\nA3 7E5\nNode 20.5 Incl. 30.5\n"), core_row},
    {"an exponent after a small e keeps its line in the block",
     named("T 2031 May 1.5\nq 1.2 Peri. 10.5\nA2 -4.56e+10\nNode 20.5 Incl. 30.5\n"), core_row},
    {"an exponent needs its digits", named("T 2031 May 1.5\nq 1.2 Peri. 10.5\nA1 1.2E\nNode 20.5 Incl. 30.5\n"), ""},
    {"labels that fill no column still join the block",
     named("T 2031 May 1.5\nEpoch 2031 May 10.0 TT\nn 0.2 M 12.5 H 10.0 G 0.15\n"
           "A1 0.1 A2 0.2 A3 0.3 1/a 0.00001\nq 1.2 Peri. 10.5\nNode 20.5 Incl. 30.5\n"),
     core_row},
    {"a second line with a time starts the next orbit, printed right after",
     named(core + "e 0.5\n" + core + "a 3.1 AU\n"),
     "X,2031-5-1.5,1.2,0.5,10.5,20.5,30.5,,\n" + core_row.substr(0, core_row.size() - 11) + "3.1 AU,Parabolic\n"},
    {"a block ends at a line without a pair",
     named("T 2031 May 1.5\nq 1.2 Peri. 10.5\nNode 20.5 Incl. 30.5\n\nT 2032 June 2.5\nq 2.2 Peri. 11.5\n"
           "Node 21.5  Incl. 31.5\n"),
     core_row + "X,2032-6-2.5,2.2,1,11.5,21.5,31.5,,Parabolic\n"},
};

// The minor-planet layout's vector components follow its angles alone:
// a value under its Q column on a later line is a value.
const std::string minor_planet_late_q =
    "C/2031 K2 (EXAMPLE)\n"
    "T 2031 May 17.40213 TT                                  MPC\n"
    "n   0.0240571            (2000.0)            P               Q\n"
    "z  -0.0004211      Peri.  122.40113     +0.11834227     -0.94381216\n"
    "a   11.8             Node    41.80822     -0.80291132     +0.02315021\n"
    "e   0.8330000      Incl.   71.22540     -0.58431810     -0.32963404\n"
    "P   40.5   H   14.9   G   0.15                             q 1.9706\n";

// The fields of e and P depend on each other. With e alone the period stays empty, since an orbit
// with a printed e is not called Parabolic; with P alone e is written as 1. A known unit word
// stays with the values of a and P, while q is written without its AU. A word that is no unit
// costs only itself: a 3.1 km still gives 3.1.
const std::vector<label_case> column_cases = {
    {"a q under the Q column after the vector rows", minor_planet_late_q,
     "C/2031 K2 (EXAMPLE),2031-5-17.40213,1.9706,0.8330000,122.40113,41.80822,71.22540,11.8,40.5\n"},
    {"e without P: empty period", named(core + "e 0.99\n"), "X,2031-5-1.5,1.2,0.99,10.5,20.5,30.5,,\n"},
    {"P without e: eccentricity 1", named(core + "P 5.5\n"), "X,2031-5-1.5,1.2,1,10.5,20.5,30.5,,5.5\n"},
    {"unit words", named(core + "a 3.1 AU  P 5.5 years\n"),
     "X,2031-5-1.5,1.2,1,10.5,20.5,30.5,3.1 AU,5.5 years\n"},
    {"other unit words", named(core + "a 3.1 A.U.  P 2000 days\n"),
     "X,2031-5-1.5,1.2,1,10.5,20.5,30.5,3.1 A.U.,2000 days\n"},
    {"short unit words", named(core + "a 3.1 au  P 5.5 yr\n"),
     "X,2031-5-1.5,1.2,1,10.5,20.5,30.5,3.1 au,5.5 yr\n"},
    {"one-letter unit words", named(core + "a 3.1 au  P 5.5 y\nn 0.1 d\n"),
     "X,2031-5-1.5,1.2,1,10.5,20.5,30.5,3.1 au,5.5 y\n"},
    {"a word that is no unit is left out", named(core + "a 3.1 km  P 5.5 (approx.)\n"),
     "X,2031-5-1.5,1.2,1,10.5,20.5,30.5,3.1,5.5\n"},
    {"a unit after the last of several values belongs to each",
     named("T 2031 May 1.5   2031 May 2.5\nq 1.2 1.3\nPeri. 10.5 10.6\nNode 20.5 20.6\nIncl. 30.5 30.6\n"
           "a 3.1 3.2 AU\n"),
     "X,2031-5-1.5,1.2,1,10.5,20.5,30.5,3.1 AU,Parabolic\nX,2031-5-2.5,1.3,1,10.6,20.6,30.6,3.2 AU,Parabolic\n"},
    {"a unit written after one value of several is that value's alone",
     named("T 2031 May 1.5   2031 May 2.5\nq 1.2 1.3\nPeri. 10.5 10.6\nNode 20.5 20.6\nIncl. 30.5 30.6\n"
           "a 3.1 AU 3.2\n"),
     "X,2031-5-1.5,1.2,1,10.5,20.5,30.5,3.1 AU,Parabolic\nX,2031-5-2.5,1.3,1,10.6,20.6,30.6,3.2,Parabolic\n"},
};

// A block's first line, each way a pair may begin it: a look at the
// line's words that wrongly found no pair would lose the row.
const std::string after_q = "T 2031 May 1.5\nPeri. 10.5\nNode 20.5 Incl. 30.5\n";
// In the first four cases q opens the block and the time comes second, so a block has to start
// before its time is known; after_q brings the other labels. In the next three the time line
// itself comes first, with its date or label printed differently. The last is the counter-case: T
// 2031 lacks month and day, so the set has no time and gives no row.
const std::vector<label_case> first_line_cases = {
    {"value run on after =", named("q=1.2\n" + after_q), core_row},
    {"= alone", named("q = 1.2\n" + after_q), core_row},
    {"= run on to the value", named("q =1.2\n" + after_q), core_row},
    {"a signed value", named("q +1.2\n" + after_q), "X,2031-5-1.5,+1.2,1,10.5,20.5,30.5,,Parabolic\n"},
    {"a date of two words", named("T 2031 May1.5\n" + core.substr(18)), core_row},
    {"a date after =", named("T= 2031 May 1.5\n" + core.substr(18)), core_row},
    {"a label after words", named("from this T 2031 May 1.5\n" + core.substr(18)), core_row},
    {"a date of one word is none", named("T 2031\n" + core.substr(18)), ""},
};

// A row needs time, q, Peri., Node and Incl. from one block, and nothing is carried over from a
// block that ended early. In the second case the empty line closes the block while Incl. is
// missing, and the Incl. after it has none of the others, so neither part gives a row.
const std::vector<label_case> no_row_cases = {
    {"a time line alone", named("T 2031 May 1.5 TT\n"), ""},
    {"a block cut before Incl.", named("T 2031 May 1.5\nq 1.2 Peri. 10.5\nNode 20.5\n\nIncl. 30.5\n"), ""},
    {"no time", named("q 1.2 Peri. 10.5\nNode 20.5  Incl. 30.5\n"), ""},
    {"T before a word is no pair", named("T Tuttle\nq 1.2 Peri. 10.5\nNode 20.5  Incl. 30.5\n"), ""},
    {"T before a half date is no pair", named("T 2031 May\nq 1.2 Peri. 10.5\nNode 20.5  Incl. 30.5\n"), ""},
    {"a month word must name a month",
     named("T 2031 Mai 1.5\nq 1.2 Peri. 10.5\nNode 20.5  Incl. 30.5\n"), ""},
    {"the P and Q titles are no pairs, and a title line alone ends a block",
     named("T 2031 May 1.5\nq 1.2 Peri. 10.5\n       P               Q\nNode 20.5  Incl. 30.5\n"), ""},
};

// core_row.substr(1) is the row with an empty name, and text put before it takes the place of X.
// Where a heading-like line follows COMET X and core_row is still expected, the line was not
// taken, as it would have changed the name. A name with a comma is quoted, as CSV needs. The
// masthead and document cases print COMET X again before each new line they try, so that each has
// a name to end. In the last case the 75 letters kept follow the six bytes of COMET and its blank.
const std::vector<label_case> heading_cases = {
    {"no heading: empty name", core, core_row.substr(1)},
    {"COMET heading after leading blanks", "   COMET  X  \n" + core, core_row},
    {"PERIODIC COMET heading", "PERIODIC COMET X\n" + core, core_row},
    {"COMETS heading", "COMETS X\n" + core, core_row},
    {"PERIODIC COMETS heading", "PERIODIC COMETS X\n" + core, core_row},
    {"designation line", "  C/2031 K2 (EXAMPLE)\n" + core, "C/2031 K2 (EXAMPLE)" + core_row.substr(1)},
    {"designation of a short-period comet", "P/2030 B4\n" + core, "P/2030 B4" + core_row.substr(1)},
    {"numbered designation", "141P/Machholz 2\n" + core, "141P/Machholz 2" + core_row.substr(1)},
    {"numbered interstellar object", "2I/Borisov\n" + core, "2I/Borisov" + core_row.substr(1)},
    {"a heading stays in force for every block after it",
     "COMET X\n" + core + "\nprose between\n" + core, core_row + core_row},
    {"mixed-case title is no heading", "COMET X\nComet Y\n" + core, core_row},
    {"prose starting with a designation is no heading", "COMET X\nC/2031 K2 was bright tonight.\n" + core,
     core_row},
    {"a designation line holds no =", "COMET X\nC/2031 K2 = 1\n" + core, core_row},
    {"a designation line of 60 bytes names its comet",
     "C/2031 K2 (SMITH-JONES-BROWN, FROM THE OBSERVATORY OF X)\n" + core,
     "\"C/2031 K2 (SMITH-JONES-BROWN, FROM THE OBSERVATORY OF X)\"" + core_row.substr(1)},
    {"a long line is no designation line",
     "COMET X\nC/2031 K2 " + std::string(60, 'X') + "\n" + core, core_row},
    {"a class letter without a year is no designation", "COMET X\nC/K2\n" + core, core_row},
    {"COMET without a blank is no heading", "COMET X\nCOMETARY NOTES\n" + core, core_row},
    {"a heading ends the block before it",
     "COMET X\nT 2031 May 1.5\nq 1.2 Peri. 10.5\nCOMET Y\nNode 20.5  Incl. 30.5\n", ""},
    // Without a digit or a capital C, as mastheads in title or lower case are.
    {"a masthead ends the name's scope in any case",
     "COMET X\n" + core + "\nInternational Astronomical Union\n" + core + "COMET X\n" + core +
         "\n  minor planet electronic circular\n" + core,
     core_row + core_row.substr(1) + core_row + core_row.substr(1)},
    {"a new document's first line ends the name's scope",
     "COMET X\n" + core + "\nIAUC 2924: 1976d; 1976c\n" + core + "COMET X\n" + core + "\nCircular No. 2924\n" + core +
         "COMET X\n" + core + "\nM.P.E.C. 2005-G28\n" + core + "COMET X\n" + core + "\nTelegram No. 12\n" + core +
         "COMET X\n" + core + "\nElectronic Telegram No. 12\n" + core + "COMET X\n" + core +
         "\nFrom: bureau@example.org\n" + core,
     core_row + core_row.substr(1) + core_row + core_row.substr(1) + core_row + core_row.substr(1) + core_row +
         core_row.substr(1) + core_row + core_row.substr(1) + core_row + core_row.substr(1)},
    {"a circular's number line with its publisher's name ends the name's scope",
     "COMET X\n" + core + "\nIAU Circular No. 9113\n" + core + "COMET X\n" + core + "\n   IAU Circular No.9113\n" + core,
     core_row + core_row.substr(1) + core_row + core_row.substr(1)},
    {"name ends at column 80", "COMET " + std::string(90, 'N') + "\n" + core,
     std::string(75, 'N') + core_row.substr(1)},
};

TEST(label_reader, reads_pairs) { expect_rows(pair_cases); }
TEST(label_reader, reads_every_way_a_block_begins) { expect_rows(first_line_cases); }
TEST(label_reader, fills_columns) { expect_rows(column_cases); }
TEST(label_reader, gives_no_row_for_incomplete_sets) { expect_rows(no_row_cases); }
TEST(label_reader, takes_names_from_headings) { expect_rows(heading_cases); }

// The block for one word of the reader's label list, where its label
// belongs, and the row it must give. A word dropped from the list, or read
// as another label, changes the row.
label_case case_for_label(const label_word& entry)
{
    std::string word(entry.word);
    std::string name = "label " + word;
    const std::string distance_and_angles = "q 1.2 Peri. 10.5\nNode 20.5 Incl. 30.5\n";
    // Two kinds of label meet in this switch: those that fill a column, which as_id makes
    // comparable with entry.label, and those such as epoch that fill none. Each column's case
    // prints the word where its label belongs and leaves out the usual word for it, so the field
    // can be filled from this word alone.
    switch (entry.label) {
    case as_id(column_label::time):
        return {"", named(word + " 2031 May 1.5\n" + distance_and_angles), core_row};
    case as_id(column_label::distance):
        return {"", named("T 2031 May 1.5\n" + word + " 1.2 Peri. 10.5\nNode 20.5 Incl. 30.5\n"), core_row};
    case as_id(column_label::perihelion):
        return {"", named("T 2031 May 1.5\nq 1.2 " + word + " 10.5\nNode 20.5 Incl. 30.5\n"), core_row};
    case as_id(column_label::node):
        return {"", named("T 2031 May 1.5\nq 1.2 Peri. 10.5\n" + word + " 20.5 Incl. 30.5\n"), core_row};
    case as_id(column_label::inclination):
        return {"", named("T 2031 May 1.5\nq 1.2 Peri. 10.5\nNode 20.5 " + word + " 30.5\n"), core_row};
    // Two fields change together: 0.5 stands where core_row has 1, and the period is empty instead
    // of Parabolic, so the row ends in two commas.
    case as_id(column_label::eccentricity):
        return {"", named(core + word + " 0.5\n"), "X,2031-5-1.5,1.2,0.5,10.5,20.5,30.5,,\n"};
    case as_id(column_label::semimajor_axis):
        return {"", named(core + word + " 3.1\n"), "X,2031-5-1.5,1.2,1,10.5,20.5,30.5,3.1,Parabolic\n"};
    case as_id(column_label::period):
        return {"", named(core + word + " 5.5\n"), "X,2031-5-1.5,1.2,1,10.5,20.5,30.5,,5.5\n"};
    case epoch:
        // A label that fills no column keeps its line in the block; any
        // other line would end the block after its time.
        return {"", named("T 2031 May 1.5\n" + word + " 2031 May 10.0\n" + distance_and_angles), core_row};
    // The word's line stands between the time and the rest. If the word were unknown, the line
    // would hold no pair and end the block with only its time, and no row would come out. If it
    // were taken for a column's label, 0.5 would turn up in the row or the row would be lost.
    default:
        return {"", named("T 2031 May 1.5\n" + word + " 0.5\n" + distance_and_angles), core_row};
    }
}

// The words texts print, written out here rather than taken from the
// reader's lists, so that a word dropped from a list fails; and every word
// of the lists is among them.
const label_word printed_labels[] = {
    {"T", as_id(column_label::time)},         {"Perihelion", as_id(column_label::time)},
    {"q", as_id(column_label::distance)},     {"e", as_id(column_label::eccentricity)},
    {"a", as_id(column_label::semimajor_axis)}, {"P", as_id(column_label::period)},
    {"Peri.", as_id(column_label::perihelion)}, {"Peri", as_id(column_label::perihelion)},
    {"w", as_id(column_label::perihelion)},   {"\xcf\x89", as_id(column_label::perihelion)},
    {"Node", as_id(column_label::node)},      {"O", as_id(column_label::node)},
    {"\xce\xa9", as_id(column_label::node)},   {"Incl.", as_id(column_label::inclination)},
    {"Incl", as_id(column_label::inclination)}, {"Inc.", as_id(column_label::inclination)},
    {"i", as_id(column_label::inclination)},
    {"Epoch", epoch},  {"n", mean_motion},  {"n'", mean_motion},  {"n\xc3\x9f", mean_motion},  {"n\xdf", mean_motion},
    {"Q", aphelion},  {"z", reciprocal_axis},  {"1/a", reciprocal_axis},  {"M", mean_anomaly},  {"H", magnitude},
    {"G", slope},  {"A1", nongravity_1},  {"A2", nongravity_2},  {"A3", nongravity_3},  {"DT", time_shift},
    {"M1", total_magnitude},  {"K1", magnitude_slope},
};
// The unit test below uses this list both ways: a unit the reader keeps must be here, and each
// word here must be kept after a and after P.
const std::string_view printed_units[] = {"AU", "A.U.", "au", "years", "year", "yr", "y", "days", "d"};
const std::string_view printed_time_scales[] = {"ET", "TT", "UT", "UTC", "TDB", "TDT"};

TEST(label_reader, reads_every_printed_label_word)
{
    // The row depends on the label as well as on the word: if O were read as the inclination, the
    // block would have no node and give no row. For a word that fills no column, the row shows
    // that its line stayed in the block.
    for (const label_word& entry : printed_labels) {
        label_case c = case_for_label(entry);
        EXPECT_EQ(label_rows_of(c.input), c.expected_rows) << "label " << entry.word << "\n" << c.input;
    }
    // The other direction: a word added to the reader's list fails here until it is entered in
    // printed_labels, and the loop above then builds a block for it. Comparing the words is
    // enough, since the label beside each word decides which block it gets.
    for (const label_word& entry : label_words)
        EXPECT_TRUE(std::any_of(std::begin(printed_labels), std::end(printed_labels),
                                [&](const label_word& printed) { return printed.word == entry.word; }))
            << entry.word << " is read but not tested";
}

TEST(label_reader, keeps_every_printed_unit_word)
{
    // The views are compared by their characters, not by address, so the reader's list and the one
    // written here can be separate arrays.
    for (std::string_view unit : unit_words)
        EXPECT_NE(std::find(std::begin(printed_units), std::end(printed_units), unit), std::end(printed_units))
            << unit << " is kept but not tested";
    for (std::string_view unit : printed_units) {
        std::string word(unit);
        // The same word is put after both values, although AU measures no period and years no
        // axis, because the reading keeps a known unit word without matching it to the column. For
        // yr the row ends in 3.1 yr,5.5 yr.
        EXPECT_EQ(label_rows_of(named(core + "a 3.1 " + word + "  P 5.5 " + word + "\n")),
                  "X,2031-5-1.5,1.2,1,10.5,20.5,30.5,3.1 " + word + ",5.5 " + word + "\n")
            << "unit " << word;
    }
}

// A time scale after a date ends no run of dates: each set of a line of
// dates keeps its own.
TEST(label_reader, passes_every_printed_time_scale)
{
    // A scale that the reader passes over but that is not in the list above fails here, so that
    // the loop below tries every one of them.
    for (std::string_view scale : time_scale_words)
        EXPECT_NE(std::find(std::begin(printed_time_scales), std::end(printed_time_scales), scale),
                  std::end(printed_time_scales))
            << scale << " is passed but not tested";
    for (std::string_view scale : printed_time_scales) {
        std::string word(scale);
        // Two dates, each followed by the scale, and then two values for every other label. If the
        // scale stopped the reading of dates, the second set would have no time. The scale itself
        // does not reach the rows, which hold 2031-5-1.5 and 2031-5-2.5 whatever the word is.
        std::string input = named("T 2031 May 1.5 " + word + "   2031 May 2.5 " + word +
                                  "\nq 1.2 1.3\nPeri. 10.5 10.6\nNode 20.5 20.6\nIncl. 30.5 30.6\n");
        EXPECT_EQ(label_rows_of(input), core_row + "X,2031-5-2.5,1.3,1,10.6,20.6,30.6,,Parabolic\n")
            << "time scale " << word;
    }
}

// Puts the name in place of the X of core_row. With an empty name the row begins with a comma,
// which is how the next test sees that a line was not taken as a heading.
std::string row_named(const std::string& name) { return name + core_row.substr(1); }

TEST(label_reader, takes_every_designation_shape_as_a_name)
{
    // The letters come from the reader's own list, so a class added there is tested at once. The
    // two inputs mark a limit: after a designation with a year, small letters are accepted inside
    // a parenthesis, while the same word without one makes the line no heading.
    for (char designation_class : designation_classes) {
        std::string designation = std::string(1, designation_class) + "/2030 B4 (Smith)";
        EXPECT_EQ(label_rows_of(designation + "\n" + core), row_named(designation)) << designation;
        std::string lower_case = std::string(1, designation_class) + "/2030 B4 Smith";
        EXPECT_EQ(label_rows_of(lower_case + "\n" + core), row_named("")) << lower_case;
    }
    for (char numbered_class : numbered_classes) {
        // longest_periodic_number counts digits, so this is the longest number still accepted. If
        // it were 3, 1P/Example and 111P/Example would be names, and 1111P/Example, one digit
        // longer, would not.
        std::string number(longest_periodic_number, '1');
        for (std::string digits : {std::string("1"), number}) {
            std::string designation = digits + numbered_class + "/Example";
            EXPECT_EQ(label_rows_of(designation + "\n" + core), row_named(designation)) << designation;
        }
        std::string too_long = number + "1" + numbered_class + "/Example";
        EXPECT_EQ(label_rows_of(too_long + "\n" + core), row_named("")) << too_long;
    }
    // In turn: a letter that is no class, a class that takes no number, a hyphen in place of the
    // slash, and a class with neither year nor number. No other heading stands above these lines,
    // so a refusal shows as an empty name.
    for (std::string other : {"Z/2030 B4", "1C/Example", "C-2030 B4", "P/Example"})
        EXPECT_EQ(label_rows_of(other + "\n" + core), row_named("")) << other;
}

TEST(label_reader, never_writes_a_value_of_another_set)
{
    // Set B lacks its e and set C its P: each keeps to its own column.
    const std::string input =
        "COMET X\n"
        "     T = 2032 Feb. 1.5 TT     T = 2032 Feb. 2.5 TT     T = 2032 Feb. 3.5 TT\n"
        "     q = 1.1                  q = 1.2                  q = 1.3\n"
        " Peri. = 40.1             Peri. = 40.2             Peri. = 40.3\n"
        "  Node = 50.1              Node = 50.2              Node = 50.3\n"
        " Incl. = 60.1             Incl. = 60.2             Incl. = 60.3\n"
        "     e = 0.91                                      e = 0.93\n"
        "     P = 7.1                  P = 7.2\n";
    // Counting the e values from the left would give 0.93 to the second set; the gap in the line
    // is what keeps it with the third. So the second row has 1 for e beside its printed period
    // 7.2, and the third has 0.93 and an empty period.
    EXPECT_EQ(label_rows_of(input),
              "X,2032-2-1.5,1.1,0.91,40.1,50.1,60.1,,7.1\n"
              "X,2032-2-2.5,1.2,1,40.2,50.2,60.2,,7.2\n"
              "X,2032-2-3.5,1.3,0.93,40.3,50.3,60.3,,\n");
}

// The expected text is the converter's own output at the default read size, so this test proves
// sameness and leaves the rightness of the rows to the other tests.
TEST(label_reader, reads_the_same_whatever_the_read_sizes)
{
    std::string input = testing::read_file(testing::source_path("tests/fixtures/labels/three_sets.txt"));
    std::string whole = testing::convert_text(input, testing::run_choice{reading::by_labels}).output;
    // Reads of one byte put a boundary inside every label, number and line; 7 and 131 make the
    // boundaries fall at shifting places. A reader that took the end of a read for the end of a
    // word or a line would give other rows.
    for (std::size_t chunk : {1, 7, 131})
        EXPECT_EQ(testing::convert_text(input, testing::run_choice{reading::by_labels, false, chunk}).output,
                  whole)
            << "reads of " << chunk;
}

}  // namespace
}  // namespace cometcsv
