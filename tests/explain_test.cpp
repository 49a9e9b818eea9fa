// --explain: one line for every block that gives no row, in both readings,
// while the CSV and the count stay exactly what they are without it.
#include "support.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace cometcsv {
namespace {

// One input, the reading it is run in and the full text that explaining must produce for it. The
// rows are not listed here, because the test compares them with a run that does not explain.
struct explain_case {
    const char* name;
    // The two readings word their reasons differently: by position a message names the line that
    // failed, by labels it lists the missing elements and what ended the block.
    reading chosen;
    std::string input;
    // Complete messages, each with its newline, in the order of the input. Empty means that
    // nothing may be told, either because the block gave its row or because no block was opened.
    std::string explanations;
};

const std::string time_line = "T = 2000 Jan. 2   Peri. = 1\n";
const std::string node_line = "Node = 2\n";
// Since node_line has no e=, a COMET block of the three pieces is complete at this line. A
// PERIODIC block still waits for its period line, so the same pieces then end in a message.
const std::string distance_line = "q = 3   Incl. = 4\n";

const std::vector<explain_case> explain_cases = {
    {"time line without = after its day", reading::by_position,
     "COMET A\nT = 2000 Jan. 2 Peri. 1\n" + node_line + distance_line,
     "cometcsv: line 2: A: no row: the time line has no \"=\" after its day\n"},
    {"node line without its =", reading::by_position, "COMET A\n" + time_line + "e = 0.5 Node 2\n",
     "cometcsv: line 2: A: no row: the node line has no node \"=\"\n"},
    {"distance line with one =", reading::by_position, "COMET A\n" + time_line + node_line + "q = 3\n",
     "cometcsv: line 2: A: no row: the distance line has fewer than two \"=\"\n"},
    {"period line with two =", reading::by_position,
     "PERIODIC COMET P\nprose\n" + time_line + node_line + distance_line + "a = 1  n = 2\n",
     "cometcsv: line 3: P: no row: the period line has fewer than three \"=\"\n"},
    {"heading for the node line", reading::by_position, "COMET A\n" + time_line + "COMET B\n",
     "cometcsv: line 2: A: no row: a heading came where the node line was expected\n"},
    {"heading for the distance line", reading::by_position, "COMET A\n" + time_line + node_line + "COMET B\n",
     "cometcsv: line 2: A: no row: a heading came where the distance line was expected\n"},
    {"heading for a periodic block's period line", reading::by_position,
     "PERIODIC COMET A\n" + time_line + node_line + distance_line + "COMET B\n",
     "cometcsv: line 2: A: no row: a heading came where the period line was expected\n"},
    {"input ends inside a block", reading::by_position, "PERIODIC COMET A\n" + time_line + node_line,
     "cometcsv: line 2: A: no row: the input ended inside the block\n"},
    {"input ends before a periodic block's period line", reading::by_position,
     "PERIODIC COMET A\n" + time_line + node_line + distance_line,
     "cometcsv: line 2: A: no row: the input ended inside the block\n"},
    {"time line before any heading", reading::by_position, "prose\n" + time_line + node_line + distance_line,
     "cometcsv: line 2: (no name): no row: no heading before this time line\n"},
    {"second orbit under one heading", reading::by_position,
     "COMET A\n" + time_line + node_line + distance_line + "\n" + time_line + node_line + distance_line,
     "cometcsv: line 6: A: no row: a second orbit under the same heading is skipped\n"},
    {"empty name", reading::by_position, "COMET \n" + time_line,
     "cometcsv: line 2: (no name): no row: the input ended inside the block\n"},
    {"a COMET block without its optional period line gives its row", reading::by_position,
     "COMET A\n" + time_line + "e = 0.9  Node = 2\n" + distance_line + "COMET B\n", ""},
    {"lines after a give-up are ordinary lines", reading::by_position,
     "COMET A\nT = 2000 Jan. 2\n" + node_line + distance_line + "prose\n",
     "cometcsv: line 2: A: no row: the time line has no \"=\" after its day\n"},
    {"the elements lack labels", reading::by_labels, "COMET A\nprose\nT 2031 May 1.5\nq 1.2  Node 3\n",
     "cometcsv: line 3: A: no row: the elements lack Peri. and Incl.; the block ended at the end of the input\n"},
    {"the elements lack one label", reading::by_labels, "COMET A\nq 1.2  Node 3  Peri. 4\nT 2031 May 1.5\n",
     "cometcsv: line 3: A: no row: the elements lack Incl.; the block ended at the end of the input\n"},
    {"one set of several lacks labels", reading::by_labels,
     "C/2031 K2\n T = 2031 May 1.5   2031 May 2.5\n q = 1.1     1.2\n Peri. = 3  4\n Node = 5\n Incl. = 6  7\n",
     "cometcsv: line 2: C/2031 K2: no row: set 2 of 2 lacks Node; the block ended at the end of the input\n"},
    {"a set without its time", reading::by_labels,
     "COMET A\nq 1          q 2\nT 2031 May 1.5\nPeri. 3\nNode 4\nIncl. 5\n",
     "cometcsv: line 3: A: no row: set 2 of 2 lacks T, Peri., Node and Incl.; the block ended at the end of the input\n"},
    {"no time, no block", reading::by_labels, "COMET A\nq 1.2  Node 3\n", ""},
    {"labels without a heading", reading::by_labels, "T 2031 May 1.5\n",
     "cometcsv: line 1: (no name): no row: the elements lack q, Peri., Node and Incl.; the block ended at the end of the input\n"},
    {"a block ended by a blank line", reading::by_labels, "COMET A\nT 2031 May 1.5\n\nq 1.2\n",
     "cometcsv: line 2: A: no row: the elements lack q, Peri., Node and Incl.; the block ended at line 3, a blank line\n"},
    {"a block ended by a line with no pair", reading::by_labels, "COMET A\nT 2031 May 1.5\nsome words\n",
     "cometcsv: line 2: A: no row: the elements lack q, Peri., Node and Incl.; the block ended at line 3, a line with no pair\n"},
    {"a block ended by a line with digits and no pair", reading::by_labels, "COMET A\nT 2031 May 1.5\nat 1 UT\n",
     "cometcsv: line 2: A: no row: the elements lack q, Peri., Node and Incl.; the block ended at line 3, a line with no pair\n"},
    {"a block ended by a heading", reading::by_labels, "COMET A\nT 2031 May 1.5\nCOMET B\n",
     "cometcsv: line 2: A: no row: the elements lack q, Peri., Node and Incl.; the block ended at line 3, a heading\n"},
    {"a block ended by a second time", reading::by_labels, "COMET A\nT 2031 May 1.5\nT 2031 May 2.5\n",
     "cometcsv: line 2: A: no row: the elements lack q, Peri., Node and Incl.; the block ended at line 3, a second line with a time\n"
     "cometcsv: line 3: A: no row: the elements lack q, Peri., Node and Incl.; the block ended at the end of the input\n"},
    {"a block ended by a new circular", reading::by_labels, "COMET A\nT 2031 May 1.5\n      Circular No. 6198\nq 1.2\n",
     "cometcsv: line 2: A: no row: the elements lack q, Peri., Node and Incl.; the block ended at line 3, a circular's number line\n"},
    // Neither a digit nor a capital C in it, and a heading right after it.
    {"a block ended by a masthead in lower case", reading::by_labels,
     "COMET A\nT 2031 May 1.5\ncentral bureau for astronomical telegrams\nCOMET B\n",
     "cometcsv: line 2: A: no row: the elements lack q, Peri., Node and Incl.; the block ended at line 3, the publisher's masthead\n"},
    {"a block ended by a form feed", reading::by_labels, "COMET A\nT 2031 May 1.5\n\f\n",
     "cometcsv: line 2: A: no row: the elements lack q, Peri., Node and Incl.; the block ended at line 3, a form feed\n"},
    {"a new document ends the heading's scope", reading::by_position,
     "COMET A\nprose\nCircular No. 6198\n" + time_line + node_line + distance_line,
     "cometcsv: line 4: (no name): no row: no heading before this time line; the heading before ended at line 3, a circular's number line\n"},
    {"a number line with the publisher's name ends the heading's scope", reading::by_position,
     "COMET A\nprose\nIAU Circular No.9113\n" + time_line + node_line + distance_line,
     "cometcsv: line 4: (no name): no row: no heading before this time line; the heading before ended at line 3, a circular's number line\n"},
    {"a new document where a block line was expected", reading::by_position,
     "COMET A\n" + time_line + "From: somebody@example.org\n" + time_line + node_line + distance_line,
     "cometcsv: line 2: A: no row: the block ended at line 3, a mail header, where the node line was expected\n"
     "cometcsv: line 4: (no name): no row: no heading before this time line; the heading before ended at line 3, a mail header\n"},
    {"a minor planet's designation ends the scope after a row", reading::by_position,
     "COMET A\n" + time_line + node_line + distance_line + "1976 UA\n" + time_line,
     "cometcsv: line 6: (no name): no row: no heading before this time line; the heading before ended at line 5, another object's designation line\n"},
    {"a time label past the cut of a long line", reading::by_position,
     "COMET A\n" + std::string(400, 'x') + " T = 2000 Jan. 2 = 1\n",
     "cometcsv: line 2: a line of 420 bytes is read to byte 131 only; the time label at byte 401 gives no row "
     "(try --labels)\n"},
    // The label reading reads a long line whole: one without pairs tells of nothing.
    {"a time label in a long line, labels", reading::by_labels,
     "COMET A\n" + std::string(200, 'x') + "  Perihelion   2031 May 1.5\n" + std::string(300, 'y') + " T\n", ""},
    {"a long line without a time label past its cut", reading::by_labels,
     "COMET A\n" + std::string(200, 'x') + " T x 2031 Tq 5 xT 5 T == 5 Perihelionx 5\n", ""},
    // A T and an "=" before no number make no time line, told of nowhere:
    // under a heading, after a block's row, or before any heading.
    {"a time label before words", reading::by_position,
     "T = (see below)\nCOMET A\nT = (see below)\n" + time_line + node_line + distance_line + "T = (see below)\n", ""},
    {"a time label before words, labels", reading::by_labels,
     "T = (see below)\nCOMET A\nT = (see below)\n" + time_line + node_line + distance_line + "T = (see below)\n", ""},
    {"values in two columns", reading::by_position,
     "COMET EXAMPLE (1981x)\n          T = 1981 Mar. 14.250 ET    Peri. = 201.332\n"
     "      Peri. = 201.332                    e =   0.61204\n      Node  = 118.905             a =   3.26110 AU\n",
     "cometcsv: line 2: EXAMPLE (1981x): no row: the node line's first value is labelled Peri., not e or Node; "
     "the text may be in two columns (try --labels)\n"},
};

// Runs each case without and with explaining and compares the two, so explaining is shown to add
// messages and change nothing else. The checks do not stop at a failure, so one run reports all
// cases that differ.
TEST(explain, tells_why_each_block_gave_no_row)
{
    for (const explain_case& c : explain_cases) {
        // run_choice is filled by position: the reading, then whether to explain, then the read
        // size. Leaving out the second must mean no explaining, which the check on
        // quiet.explanations below relies on.
        testing::conversion quiet = testing::convert_text(c.input, testing::run_choice{c.chosen});
        testing::conversion told = testing::convert_text(c.input, testing::run_choice{c.chosen, true});
        // The whole text is compared, so a missing message, an extra one or a changed order fails
        // as well as a wrong word. Several cases expect two messages from one input.
        EXPECT_EQ(told.explanations, c.explanations) << c.name;
        // Lines split across reads are told of as whole ones.
        for (std::size_t chunk : {1, 7})
            EXPECT_EQ(testing::convert_text(c.input, testing::run_choice{c.chosen, true, chunk}).explanations,
                      c.explanations)
                << c.name << ", reads of " << chunk;
        // Holds for the cases with a reason to tell too: without the choice to explain, a lost
        // block stays silent.
        EXPECT_EQ(quiet.explanations, "") << c.name;
        // Compared with the quiet run and not with a written row, so this alone does not show that
        // the row is right. The element parser tests do that for the reading by position.
        EXPECT_EQ(told.output, quiet.output) << c.name;
        // Checked apart from the output because the count is returned beside the text: a message
        // counted as a row would not show in the CSV.
        EXPECT_EQ(told.record_count, quiet.record_count) << c.name;
    }
}

// The fixtures hold blocks of every kind; explaining must not change a byte of their CSV.
TEST(explain, leaves_the_csv_unchanged)
{
    // All texts are joined into one input, so state left by one file meets the start of the next.
    // The order in which the directory is listed does not matter, because both sides of the
    // comparison get the same string. The listing does not go into subdirectories, so fixtures
    // kept deeper are not part of it. No expected CSV is read, so any text can be added here.
    std::string input = testing::read_file(testing::source_path("examples/comets.txt"));
    for (const auto& entry : std::filesystem::directory_iterator(testing::source_path("tests/fixtures")))
        if (entry.path().extension() == ".txt")
            input += testing::read_file(entry.path());
    // Both readings run over the same text, whichever one a fixture was written for, since only
    // equality is asked. Within a pair the runs differ in nothing but the flag to explain, and
    // reads of 7 bytes repeat the comparison with lines split.
    for (reading chosen : {reading::by_position, reading::by_labels})
        for (std::size_t chunk : {0, 7})
            EXPECT_EQ(testing::convert_text(input, testing::run_choice{chosen, true, chunk}).output,
                      testing::convert_text(input, testing::run_choice{chosen, false, chunk}).output)
                << int(chosen) << ", reads of " << chunk;
}

// By position a long line is read to byte 131 only, but the rest of it must not count as further
// lines. The numbers in the messages would otherwise stop matching the lines a user sees in an
// editor.
TEST(explain, counts_physical_lines_past_long_lines)
{
    std::string input = "COMET A\n" + std::string(300, 'x') + "\n" + time_line;
    // The time line opens a block and nothing follows it, which is the shortest way to get a
    // message that carries its number.
    EXPECT_EQ(testing::convert_text(input, testing::run_choice{reading::by_position, true}).explanations,
              "cometcsv: line 3: A: no row: the input ended inside the block\n");
}

}  // namespace
}  // namespace cometcsv
