/*
 * Feeds short texts of comet elements through the conversion to CSV and compares the rows with
 * rows written out by hand. The cases stand in tables of block_case, built from a few shared
 * pieces of text and their matching rows, and expect_rows runs one table at a time through
 * rows_of. Each case is a whole input, so the tables also pin what passes from one block to the
 * next: a heading's name and the need for a period line may, values may not. month_number is
 * tested directly at the end. The shared strings are globals that the tables copy at start-up, so
 * they must stay defined above the tables.
 */
#include "element_parser.hpp"
#include "support.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace cometcsv {
namespace {

using testing::rows_of;

// One whole input and the rows it must give. The fields of a row are, in order: name, date, q, e,
// Peri., Node, Incl., then the a and P values of the period line. The n value is read past and has
// no field.
struct block_case {
    const char* name;
    // Kept as std::string because many inputs are joined from shared pieces or padded with
    // std::string(n, c) to put a byte at an exact column.
    std::string input;
    // Data rows only, each with its newline. An empty string is a real expectation: the input must
    // give no row at all.
    std::string expected_rows;
};

// The four element lines of one block, for cases that vary only the rest.
const std::string halley_elements =
    "   T = 1986 Feb. 9.459 ET   Peri. = 111.846\n"
    "   e = 0.967   Node = 58.145\n"
    "   q = 0.587   Incl. = 162.24\n"
    "   a = 17.9 AU   n = 0.05   P = 76.0 years\n";
// Starts at the q field, because the cases write the name and the date 1986-2-9.459 in front of
// it. The order differs from the text: q comes from the third line and e from the second, and n =
// 0.05 is left out.
const std::string halley_row = "0.587,0.967,111.846,58.145,162.24,17.9 AU,76.0 years\n";

// Has neither an e= nor a period line, so under a COMET heading the block is complete after its
// distance line. Under a PERIODIC heading the same lines would still wait for a period line.
const std::string parabolic_elements =
    "T = 2025 Dec. 29.533 TT   Peri. = 37.861\n"
    "Node = 257.725\n"
    "q = 0.1424    Incl. = 14.304\n";
// Unlike halley_row this one includes the date, so a case adds just the name and a comma. The 1
// after 0.1424 is the eccentricity given to a block without e=, and the empty field before
// Parabolic is the missing a value.
const std::string parabolic_row = "2025-12-29.533,0.1424,1,37.861,257.725,14.304,,Parabolic\n";

// The date is put in as written, so a case can vary its month word or spacing. The "=" behind
// Peri. is what the parser needs after the day: the value 1.5 is taken from there.
std::string time_line(const std::string& date) { return "T = " + date + "   Peri. = 1.5\n"; }
// Completes a block opened by time_line. With 1.5 there, the values 2.5, 3.5 and 4.5 are all
// different, so a value that lands in the wrong field shows in the row.
const std::string node_and_distance = "Node = 2.5\nq = 3.5   Incl. = 4.5\n";
// The row for a block made of time_line and node_and_distance. The date here is the expected
// output form, such as 1997-12-29.5 for the printed 1997 Dec. 29.5.
std::string dated_row(const std::string& name, const std::string& date)
{
    // The order is q, e, Peri., Node, Incl., so 3.5 from the last line comes first. The 1 is no
    // printed value: the block has no e=.
    return name + "," + date + ",3.5,1,1.5,2.5,4.5,,Parabolic\n";
}

// Columns in these tables count from 0, and column 80 is still read. In the trimmed name case 8
// bytes stand before the name and 16 make up its visible words, so 81 - 24 = 57 of the 80 x's
// remain. A hex escape takes in all hex digits that follow it: \x01T works because T is none, but
// a byte before a letter from A to F would need the literal split in two.
const std::vector<block_case> main_cases = {
    {"periodic block with units", "PERIODIC COMET HALLEY\n" + halley_elements,
     "HALLEY,1986-2-9.459," + halley_row},
    {"parabolic block ignores the line after its distance line",
     "COMET K1\n" + parabolic_elements + "a = 9 AU   n = 1   P = 9 years\n",
     "K1," + parabolic_row},
    {"prose around blocks is skipped",
     "Circular 1\nObservers note T = soon.\nCOMET A\nthe nucleus\nEpoch = 2025 Dec. 1\n" +
         parabolic_elements + "More prose.\nT = 1999 Jan. 1 = 5\n",
     "A," + parabolic_row},
    {"rows keep input order", "COMET A\n" + parabolic_elements + "PERIODIC COMET B\n" + halley_elements,
     "A," + parabolic_row + "B,1986-2-9.459," + halley_row},
    {"periodic block without e= gets eccentricity 1 and still needs its period line",
     "PERIODIC COMET P\nT = 2000 Mar. 1 = 7\nNode = 8\nq = 9   i = 10\n"
     "a = 3 AU   n = 1   P = 5 years\n",
     "P,2000-3-1,9,1,7,8,10,3 AU,5 years\n"},
    {"COMET block with e= takes its period line",
     "COMET E\nT = 2000 Mar. 1 = 7\ne = 0.5  Node = 8\nq = 9   i = 10\na = 3 AU  n = 1  P = 5 years\n",
     "E,2000-3-1,9,0.5,7,8,10,3 AU,5 years\n"},
    {"only the first time line under a heading is used",
     "COMET A\n" + parabolic_elements + "T = 1999 Jan. 1 = 5\nNode = 1\nq = 1 i = 1\n",
     "A," + parabolic_row},
    {"headings must start at column 0 with the exact prefix",
     " COMET A\nCOMETB\ncomet c\nPERIODIC COMETD\n" + parabolic_elements, ""},
    {"a periodic block under a heading without its last blank gives no row",
     "PERIODIC COMETD\n" + halley_elements + "COMETB\n" + halley_elements, ""},
    {"empty name", "COMET \n" + parabolic_elements, "," + parabolic_row},
    {"name is trimmed and ends at column 80",
     "COMET  \tName  with  gaps" + std::string(80, 'x') + "\n" + parabolic_elements,
     "Name  with  gaps" + std::string(57, 'x') + "," + parabolic_row},
    {"text up to column 80 behind the perihelion value is run together",
     "COMET A\nT = 2000 Jan. 2 TT  Peri. = 11.5 (2000.0) J2000" + std::string(40, ' ') +
         "beyond\n" + node_and_distance,
     "A,2000-1-2,3.5,1,11.5(2000.0)J2000,2.5,4.5,,Parabolic\n"},
    {"a missing value gives no row, never the next label as its value",
     "PERIODIC COMET L\nT = 2000 Jan. 2 = 1\ne =      Node = 5\nq = 1   i = 2\na = 1  n = 2  P = 3\n", ""},
    {"capital E= is a node line without eccentricity",
     "COMET U\nT = 2000 Jan. 2 = 1\nE = 0.5   Node = 5\nq = 1   i = 2\n",
     "U,2000-1-2,1,1,1,0.5,2,,Parabolic\n"},
    {"under a heading, lines of every first byte before the time line",
     "COMET F\nxT = 1999 Jan. 1 = 5\n\x01T = 1999 Jan. 1 = 5\n\xe9T = 1999 Jan. 1 = 5\n\n"
     "Tx = 1999 Jan. 1 = 5\n\f\vT = 2000 Jan. 2 = 1\nNode = 5\nq = 1   i = 2\n",
     "F,2000-1-2,1,1,1,5,2,,Parabolic\n"},
    {"tab separated and CRLF lines",
     "COMET TAB\r\n\tT\t=\t2001\tApr.\t3.25\tPeri.\t=\t4.5\r\n\tNode\t=\t6\r\n\tq\t=\t7\tIncl.\t=\t8\r\n",
     "TAB,2001-4-3.25,7,1,4.5,6,8,,Parabolic\n"},
};

// The padding counts in the column cases are exact. With 76 blanks, T stands at column 76, "=" at
// 78 and the first digit at 80, which still makes a time line and uses up the block; with 77 the
// digit is at 81 and the line is passed over. In the longitude case 17 bytes and 62 blanks put
// "12" at columns 79 and 80, so the 3 at 81 is lost. Changing a label or a blank in these lines
// means counting again.
const std::vector<block_case> date_cases = {
    {"month word DEC", "COMET A\n" + time_line("1997 DEC 29.5") + node_and_distance,
     dated_row("A", "1997-12-29.5")},
    {"month word Dec.", "COMET A\n" + time_line("1997 Dec. 29.5") + node_and_distance,
     dated_row("A", "1997-12-29.5")},
    {"month word dec", "COMET A\n" + time_line("1997 dec 29.5") + node_and_distance,
     dated_row("A", "1997-12-29.5")},
    {"month word December", "COMET A\n" + time_line("1997 December 29.5") + node_and_distance,
     dated_row("A", "1997-12-29.5")},
    {"month word Sept.", "COMET A\n" + time_line("1997 Sept. 1") + node_and_distance,
     dated_row("A", "1997-9-1")},
    {"day run on to the month word", "COMET A\n" + time_line("1997 Dec.29.5") + node_and_distance,
     dated_row("A", "1997-12-29.5")},
    {"unknown month word stays as written", "COMET A\n" + time_line("1997 Dez. 29.5") + node_and_distance,
     dated_row("A", "1997-Dez.-29.5")},
    {"two letters are no month", "COMET A\n" + time_line("1997 De 29.5") + node_and_distance,
     dated_row("A", "1997-De-29.5")},
    {"numeric month 12", "COMET A\n" + time_line("1997 12 29.5") + node_and_distance,
     dated_row("A", "1997-12-29.5")},
    {"numeric month 01", "COMET A\n" + time_line("1997 01 3.5") + node_and_distance,
     dated_row("A", "1997-01-3.5")},
    {"numeric month 3 with a day after a word", "COMET A\n" + time_line("1997 3 day 3.5") + node_and_distance,
     dated_row("A", "1997-3-3.5")},
    {"13 is no month: the day comes from it", "COMET A\n" + time_line("1997 13 29.5") + node_and_distance,
     dated_row("A", "1997-13-13")},
    {"0 is no month", "COMET A\n" + time_line("1997 0 29.5") + node_and_distance,
     dated_row("A", "1997-0-0")},
    {"date without a month word", "COMET A\n" + time_line("1997 29.5") + node_and_distance,
     dated_row("A", "1997-29.5-29.5")},
    {"time line with T and = after column 80",
     "COMET A\n" + std::string(79, ' ') + "T = 1997 Dec. 1 = 5\n" + time_line("1998 Jan. 2") +
         node_and_distance,
     dated_row("A", "1998-1-2")},
    {"a time line whose digit stands at column 80 has its perihelion past column 80: no row",
     "COMET A\n" + std::string(76, ' ') + "T = 1997 Dec. 1 = 5\n" + node_and_distance, ""},
    {"a digit at column 81 makes no time line",
     "COMET A\n" + std::string(77, ' ') + "T = 1997 Dec. 1 = 5\n" + time_line("1998 Jan. 2") +
         node_and_distance,
     dated_row("A", "1998-1-2")},
    {"the perihelion longitude keeps column 80 and nothing after it",
     "COMET A\nT = 1997 Dec. 1 =" + std::string(62, ' ') + "12" + "3\n" + node_and_distance,
     "A,1997-12-1,3.5,1,12,2.5,4.5,,Parabolic\n"},
    {"an e= whose = stands at column 80 opens a node line",
     "PERIODIC COMET A\n" + time_line("1997 Dec. 1") + std::string(79, ' ') + "e= 0.5  Node = 2.5\n"
     "q = 3.5   Incl. = 4.5\na = 1 AU  n = 1  P = 1 y\n",
     "A,1997-12-1,3.5,0.5,1.5,2.5,4.5,1 AU,1 y\n"},
    {"an e= whose = stands at column 81 is a node line without eccentricity",
     "COMET A\n" + time_line("1997 Dec. 1") + std::string(80, ' ') + "e= 2.5  Node = 0.5\n" +
         "q = 3.5   Incl. = 4.5\n",
     dated_row("A", "1997-12-1")},
    {"T = followed by a letter is no time line",
     "COMET A\nT = Dec. 1997 = 5\n" + time_line("1998 Jan. 2") + node_and_distance,
     dated_row("A", "1998-1-2")},
};

// Blocks that end without a row, and what follows them.
const std::vector<block_case> give_up_cases = {
    {"time line without = after the day: its element lines are skipped",
     "COMET A\nT = 2000 Jan. 2\nNode = 1\nq = 1   i = 1\n" + time_line("2001 Feb. 3") + node_and_distance,
     dated_row("A", "2001-2-3")},
    {"time line with year only", "COMET A\nT = 2000\nNode = 1\nq = 1 i = 1\n", ""},
    {"node line without =: dropped, the next time line is used",
     "COMET A\n" + time_line("2000 Jan. 2") + "Node 1\n" + time_line("2001 Feb. 3") + node_and_distance,
     dated_row("A", "2001-2-3")},
    {"distance line with one =",
     "COMET A\n" + time_line("2000 Jan. 2") + "Node = 1\nq = 1\n" + time_line("2001 Feb. 3") +
         node_and_distance,
     dated_row("A", "2001-2-3")},
    {"periodic block with a short period line gives no row",
     "PERIODIC COMET P\n" + halley_elements.substr(0, halley_elements.rfind("   a")) +
         "   a = 17.9 AU   P = 76.0 years\n",
     ""},
    {"periodic block: end of input after the distance line",
     "PERIODIC COMET P\n" + halley_elements.substr(0, halley_elements.rfind("   a")), ""},
    {"end of input after the time line", "COMET A\n" + time_line("2000 Jan. 2"), ""},
    {"end of input after the node line", "COMET A\n" + time_line("2000 Jan. 2") + "Node = 1\n", ""},
    {"an e= line under a given-up block still asks the next block for a period line",
     "COMET A\n" + time_line("2000 Jan. 2") + "e = 0.5  Node = 1\nq = 1\n" + time_line("2001 Feb. 3") +
         node_and_distance + "a = 9 AU  n = 1  P = 27 years\n",
     "A,2001-2-3,3.5,1,1.5,2.5,4.5,9 AU,27 years\n"},
};

// Values that are missing or long never carry over or get cut.
const std::vector<block_case> value_cases = {
    {"missing node and inclination give no row, never the earlier comet's",
     "COMET A\n" + parabolic_elements + "COMET B\nT = 2001 Feb. 3 = 1\nNode =\nq = 2  Incl. = 3\n"
     "COMET C\nT = 2001 Feb. 3 = 1\nNode = 2\nq = 2  Incl. =  \n",
     "A," + parabolic_row},
    {"period line with missing units and a missing period",
     "PERIODIC COMET A\nT = 2000 Jan. 2 = 1\ne = 0.5 Node = 2\nq = 3  i = 4\na=5=6=7\n"
     "PERIODIC COMET B\nT = 2000 Jan. 2 = 1\ne = 0.5 Node = 2\nq = 3  i = 4\na = 5 AU  n = 6  P =\n",
     "A,2000-1-2,3,0.5,1,2,4,5=6=7,7\nB,2000-1-2,3,0.5,1,2,4,5 AU,\n"},
    {"a 120-byte node value is kept whole",
     "COMET A\nT = 2000 Jan. 2 = 1\nNode = 0." + std::string(118, '9') + "\nq = 3  i = 4\n",
     "A,2000-1-2,3,1,1,0." + std::string(118, '9') + ",4,,Parabolic\n"},
    {"the longest date that leaves the perihelion in column 80 is kept whole",
     "COMET A\nT=1 a" + std::string(73, '9') + " =5\nNode = 2\nq = 3  i = 4\n",
     "A,1-a" + std::string(73, '9') + "-" + std::string(73, '9') + ",3,1,5,2,4,,Parabolic\n"},
    {"control bytes that end a line are no part of its last value",
     "COMET A\nT = 2000 Jan. 2 = 1\x01\r\nNode = 5\x1f\nq = 3  i = 4\x02\x03\n",
     "A,2000-1-2,3,1,1,5,4,,Parabolic\n"},
    {"a comma far out in a long line is quoted",
     "COMET A\nT = 2000 Jan. 2 = 1\nNode =" + std::string(62, ' ') + "2,5\nq = 3  i = 4\n",
     "A,2000-1-2,3,1,1,\"2,5\",4,,Parabolic\n"},
    {"a time line longer than 131 bytes is one line",
     "COMET A\nT = 2000 Jan. 2 = 1" + std::string(200, ' ') + "= 99\n" + node_and_distance,
     "A,2000-1-2,3.5,1,1,2.5,4.5,,Parabolic\n"},
};

// A heading always starts a new block; a COMET block may end without a period line.
const std::vector<block_case> heading_cases = {
    {"a new document's title line ends the heading's scope", "COMET A\nIAUC 2990: 1976 UA\n" + parabolic_elements, ""},
    {"an electronic circular's number ends it", "COMET A\nM.P.E.C. 2005-G28\n" + parabolic_elements, ""},
    {"the masthead ends it", "COMET A\nINTERNATIONAL ASTRONOMICAL UNION\n" + parabolic_elements, ""},
    {"the masthead ends it in lower case", "COMET A\ncentral bureau for astronomical telegrams\n" + parabolic_elements,
     ""},
    {"a mail header ends it", "COMET A\nFrom: someone@example.org\n" + parabolic_elements, ""},
    {"a minor planet's designation ends it", "COMET A\n1976 UA\n" + parabolic_elements, ""},
    {"a numbered object's designation ends it", "COMET A\n(2060) Chiron\n" + parabolic_elements, ""},
    {"a form feed alone ends it", "COMET A\n\f\n" + parabolic_elements, ""},
    {"prose that mentions such words ends nothing",
     "COMET A\nFrom the observations; see IAUC 2990) and 1976 UA.\n" + parabolic_elements, "A," + parabolic_row},
    {"heading in place of the node line", "COMET A\n" + time_line("2000 Jan. 2") + "COMET B\n" +
                                              time_line("2001 Feb. 3") + node_and_distance,
     dated_row("B", "2001-2-3")},
    {"heading in place of the distance line",
     "COMET A\n" + time_line("2000 Jan. 2") + "Node = 1\nPERIODIC COMET B\n" + halley_elements,
     "B,1986-2-9.459," + halley_row},
    {"heading in place of a periodic block's period line",
     "PERIODIC COMET A\n" + halley_elements.substr(0, halley_elements.rfind("   a")) + "COMET B\n" +
         parabolic_elements,
     "B," + parabolic_row},
    {"heading in place of a COMET block's optional period line",
     "COMET A\nT = 2000 Jan. 2 = 1\ne = 0.9  Node = 2\nq = 3  i = 4\nCOMET B\n" + parabolic_elements,
     "A,2000-1-2,3,0.9,1,2,4,,\nB," + parabolic_row},
    {"COMET block with e= and a line with fewer than three =",
     "COMET A\nT = 2000 Jan. 2 = 1\ne = 0.9  Node = 2\nq = 3  i = 4\nn = 0.5  P = 3 years\n",
     "A,2000-1-2,3,0.9,1,2,4,,\n"},
    {"COMET block with e= at end of input",
     "COMET A\nT = 2000 Jan. 2 = 1\ne = 0.9  Node = 2\nq = 3  i = 4", "A,2000-1-2,3,0.9,1,2,4,,\n"},
    {"the line after a completed COMET block is handled afresh",
     "COMET A\nT = 2000 Jan. 2 = 1\ne = 0.9  Node = 2\nq = 3  i = 4\nT = 2001 Feb. 3 = 1\n"
     "Node = 2\nq = 3  i = 4\n",
     "A,2000-1-2,3,0.9,1,2,4,,\n"},
    {"a new heading resets the period-line need",
     "COMET A\nT = 2000 Jan. 2 = 1\ne = 0.9  Node = 2\nq = 3  i = 4\nCOMET B\n" + parabolic_elements +
         "a = 9 AU  n = 1  P = 27 years\n",
     "A,2000-1-2,3,0.9,1,2,4,,\nB," + parabolic_row},
    {"a block without e= stays Parabolic after a give-up left a period line expected",
     "COMET A\nT = 2000 Jan. 2 = 1\ne = 0.9  Node = 2\nq = 3\nT = 2001 Feb. 3 = 1\nNode = 2\nq = 3  i = 4\n",
     "A,2001-2-3,3,1,1,2,4,,Parabolic\n"},
};

// A value whose printed label gives it to another element gives no row;
// a label the label reading does not know is never a reason.
const std::vector<block_case> label_guard_cases = {
    {"the time line's second value labelled Epoch", "COMET A\nT = 2000 Jan. 2  Epoch = 5\n" + node_and_distance, ""},
    {"the node line's first value labelled Peri.", "COMET A\n" + time_line("2000 Jan. 2") +
                                                      "Peri. = 2.5\nq = 3.5   Incl. = 4.5\n", ""},
    {"the node line's second value labelled q", "COMET A\n" + time_line("2000 Jan. 2") +
                                                   "e = 0.5  q = 2.5\nq = 3.5   Incl. = 4.5\n", ""},
    {"the distance line's first value labelled Node", "COMET A\n" + time_line("2000 Jan. 2") +
                                                         "Node = 2.5\nNode = 3.5   Incl. = 4.5\n", ""},
    {"the distance line's second value labelled a", "COMET A\n" + time_line("2000 Jan. 2") +
                                                       "Node = 2.5\nq = 3.5   a = 4.5\n", ""},
    {"the period line's first value labelled n", "PERIODIC COMET A\n" + time_line("2000 Jan. 2") +
                                                    "Node = 2.5\nq = 3.5   Incl. = 4.5\nn = 1   a = 2  P = 3\n", ""},
    {"the period line's third value labelled e", "PERIODIC COMET A\n" + time_line("2000 Jan. 2") +
                                                    "Node = 2.5\nq = 3.5   Incl. = 4.5\na = 1   n = 2  e = 0.3\n", ""},
    {"labels it does not know, and labels attached to their =",
     "PERIODIC COMET A\nT = 2000 Jan. 2  omega = 1.5\nLong=2.5\nq=3.5   i=4.5\nA = 1 AU  x = 2  Per. = 3 y\n",
     "A,2000-1-2,3.5,1,1.5,2.5,4.5,1 AU,3 y\n"},
    {"every label where it belongs, each of its words",
     "PERIODIC COMET A\nT = 2000 Jan. 2  w = 1.5\ne = 0.5  O = 2.5\nq = 3.5   i = 4.5\na = 1 AU  n = 2  P = 3 y\n",
     "A,2000-1-2,3.5,0.5,1.5,2.5,4.5,1 AU,3 y\n"},
};

// Each case also in reads of 1 and 7 bytes, so that every line and
// heading starts at a block boundary somewhere; and with text after it,
// so that its lines come from the look-ahead window as a large text's do.
void expect_rows(const std::vector<block_case>& cases)
{
    // EXPECT_EQ does not stop the loop, so one failing case leaves the others of the table still
    // checked, and the name tells which one failed.
    for (const block_case& c : cases) {
        // Reads of 1 byte split every label and number; reads of 7 cut lines of different lengths
        // at shifting places. All sizes must give the same rows as the run with 0.
        for (std::size_t read_size : {0, 1, 7})
            EXPECT_EQ(rows_of(c.input, read_size), c.expected_rows) << c.name << ", reads of " << read_size;
        // The expected rows stay the same, so the text that followed_by_window adds must give no
        // row itself and must not run on into the last line. One case ends in "i = 4" without a
        // newline, where that matters.
        EXPECT_EQ(rows_of(testing::followed_by_window(c.input)), c.expected_rows) << c.name << ", from the window";
    }
}

// In this table e= decides how a COMET block ends. With e = 0.5 it goes on to its period line and
// the row closes with 3 AU,5 years; without it the eccentricity is 1 and the row closes with
// Parabolic. A PERIODIC block needs the period line either way. Only a lower-case e counts: E =
// 0.5 is taken as the node line's first value, so 0.5 lands in the node field.
TEST(element_parser, converts_blocks) { expect_rows(main_cases); }
// A number from 1 to 12 is taken as the month and kept as written, so 01 stays 01, and the day is
// looked for behind it. Other words pass through unchanged, and the day is the first number from
// that word on. So 1997 13 29.5 becomes 1997-13-13: 13 is copied as the month word and then found
// again as the day.
TEST(element_parser, reads_dates) { expect_rows(date_cases); }
// A block that gives up leaves its heading in force, so the next time line opens a new block under
// the same name, while after a finished row it would be ignored. The need for a period line also
// outlasts the give-up: e = 0.5 is dropped and the next row has eccentricity 1, yet it takes 9 AU
// and 27 years. Cutting halley_elements at the last "   a" removes just its period line.
TEST(element_parser, gives_up_incomplete_blocks) { expect_rows(give_up_cases); }
// Only some gaps cost the row. An empty node or inclination does, but an empty P leaves an empty
// last field. In a=5=6=7 the a value runs from the first "=" to the next blank or line end, giving
// 5=6=7, while P is what follows the third "=", giving 7. A value with a comma, such as 2,5, has
// to come out in quotes or it would split into two fields.
TEST(element_parser, keeps_values_whole_and_never_stale) { expect_rows(value_cases); }
// A COMET block with e= whose period line does not come still gives its row, with both last fields
// empty and without the word Parabolic. The line read in search of the period line must not be
// lost: if it is a heading, it has to open the next block. Lines that open a new document work the
// other way and leave no name in force, so the time line after them gives nothing.
TEST(element_parser, starts_a_block_at_every_heading) { expect_rows(heading_cases); }
// Values are taken by their position in the line, and the label is only a check. "Node = 2.5"
// followed by "Node = 3.5" loses the row, because the second stands where q belongs. Words such as
// omega, Long or x are unknown to the check and let the value through.
TEST(element_parser, takes_no_value_labelled_for_another_element) { expect_rows(label_guard_cases); }

TEST(element_parser, counts_rows_it_writes)
{
    // One block of each heading kind, so both ways of finishing a row have to add to the count.
    std::string input = "COMET A\n" + parabolic_elements + "PERIODIC COMET B\n" + halley_elements;
    // The count covers data rows alone. Text without a heading or time line must give 0, although
    // the output may still hold its header line.
    EXPECT_EQ(testing::convert_text(input).record_count, 2);
    EXPECT_EQ(testing::convert_text("prose\n").record_count, 0);
}

// The first three letters decide and the rest is free, so Sept and April match. A word that is no
// month comes back unchanged, which is why the parser can print Dez. in a date. The comparison
// must look at whole bytes: '!' is 0x21 and 'a' is 0x61, so folding case by dropping high bits
// would take j!n for Jan.
TEST(month_number, folds_case_and_needs_three_letters)
{
    const char* const months[] = {"Jan", "FEB", "mar.", "April", "May", "June",
                                  "Jul", "Aug.", "Sept", "oct", "Nov", "Dec"};
    // The array is in calendar order, so index 0 must give "1" and index 11 "12", with no leading
    // zero.
    for (int month = 0; month < 12; ++month)
        EXPECT_EQ(month_number(months[month]), std::to_string(month + 1)) << months[month];
    // Lower case first and capitals after it, the mix that the array above does not hold.
    EXPECT_EQ(month_number("jAN"), "1");
    // Words that share a month's last two letters, or bytes with the low bits of its letters.
    for (std::string_view unmatched : {"Ja", "", "Mär", "12", "Xyz", "Xan", "fan", "j!n", "ja\xee", "J\x01N", "\x0aov"})
        EXPECT_EQ(month_number(unmatched), unmatched);
}

}  // namespace
}  // namespace cometcsv
