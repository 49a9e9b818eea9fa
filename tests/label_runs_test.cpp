// Long lines, as web copies whose line feeds were lost hold whole pages:
// the label reading reads them whole and reads their runs of pairs as sets.
#include "support.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace cometcsv {
namespace {

using testing::label_rows_of;

// One long line and the rows it must give, without the CSV header. No line break separates the
// sets, so where one ends and the next begins has to follow from the pairs themselves. Empty rows
// mean that the line must give none.
struct run_case {
    const char* name;
    std::string line;  // one line, without its line feed
    std::string rows;
};

// Prose of a page around the elements, so that every line is long.
const std::string page_start = "Circular No. 9001 Central Bureau for Astronomical Telegrams ";
// Goes behind the elements so that the line continues after them as a page does. The blank in
// front is needed because the text is joined straight to a value: without it, 164.11The would be
// one word.
const std::string remarks = " The comet is diffuse, with a short tail, and is expected to fade slowly in the coming weeks.";

// Where a set prints e, a, q and P, its figures agree as those of an ellipse do, and a change must
// keep it so, since near_misses has a set refused for figures that disagree. For DOUBLE, 2.8 x (1
// - 0.55) = 1.26, its q, and 2.8 to the power 1.5 is 4.685, its period. For TWINS, the second row
// takes the second member of each group: Oct. 2.58, 147.88, 88.10, 1.4019 and 12.45. A number
// after +/- never reaches a row.
const std::vector<run_case> habit_cases = {
    {"one column, the name from the heading before it in the line",
     page_start + "COMET WANDERER (2031c) Further positions and the elements by A. Person from the above positions: "
                  "T = 2031 Aug. 12.13 ET Peri. = 352.83 Node = 170.57 1950.0 q = 0.2912 AU Incl. = 164.11 2031 ET "
                  "R.A. (1950.0) Decl. m1 2031 Aug. 20 10 12.4 +45 03 14.2 9.5",
     "WANDERER (2031c),2031-8-12.13,0.2912,1,352.83,170.57,164.11,,Parabolic\n"},
    {"two columns collapsed: a T after an epoch alone opens no set",
     page_start + "COMET DOUBLE (2031d) Elements: T = 2031 Mar. 14.250 ET Epoch = 2031 Mar. 21.0 ET "
                  "Peri. = 201.332 e = 0.55 Node = 118.905 1950.0 a = 2.8 AU Incl. = 9.871 n = 0.2103 "
                  "q = 1.26 AU P = 4.685 years" + remarks,
     "DOUBLE (2031d),2031-3-14.250,1.26,0.55,201.332,118.905,9.871,2.8 AU,4.685 years\n"},
    {"an epoch first", page_start + "COMET DOUBLE (2031d) Epoch = 2031 Mar. 21.0 ET T = 2031 Mar. 14.250 ET "
                                    "Peri. = 201.332 e = 0.55 Node = 118.905 1950.0 q = 1.26 AU Incl. = 9.871" + remarks,
     "DOUBLE (2031d),2031-3-14.250,1.26,0.55,201.332,118.905,9.871,,\n"},
    {"sets side by side collapsed: member k of each group to set k",
     page_start + "COMET TWINS (2031e) Two solutions: T = 2031 Oct. 2.61 ET T = 2031 Oct. 2.58 ET Peri. = 147.91 "
                  "Peri. = 147.88 Node = 88.12 Node = 88.10 1950.0 q = 1.4021 q = 1.4019 Incl. = 12.44 "
                  "Incl. = 12.45" + remarks,
     "TWINS (2031e),2031-10-2.61,1.4021,1,147.91,88.12,12.44,,Parabolic\n"
     "TWINS (2031e),2031-10-2.58,1.4019,1,147.88,88.10,12.45,,Parabolic\n"},
    {"labels printed once, their values in order",
     page_start + "COMET TWINS (2031e) T = 2031 Oct. 2.61 2031 Oct. 2.58 ET Peri. = 147.91 147.88 Node = 88.12 "
                  "88.10 1950.0 q = 1.4021 1.4019 AU Incl. = 12.44 12.45" + remarks,
     "TWINS (2031e),2031-10-2.61,1.4021,1,147.91,88.12,12.44,,Parabolic\n"
     "TWINS (2031e),2031-10-2.58,1.4019,1,147.88,88.10,12.45,,Parabolic\n"},
    {"the minor-planet layout collapsed: pairs without = after Orbital elements, vector components no values",
     "M.P.E.C. 2031-K21 Issued 2031 May 30, 12:00 UT Orbital elements: P/2030 B4 T 2030 May 17.40213 TT MPC "
     "q 1.2928253 (2000.0) P Q z +0.2930212 Peri. 122.40113 +0.11834227 -0.94381216 Node 41.80822 -0.80291132 "
     "+0.02315021 e 0.6211804 Incl. 71.22540 -0.58431810 -0.32963404 From 40 observations 2030 Jan. 2-May 28.",
     "P/2030 B4,2030-5-17.40213,1.2928253,0.6211804,122.40113,41.80822,71.22540,,\n"},
    {"a note's sets with their errors, the note's title naming them",
     "NK 3001  P/2031 P1 (Example) A note on the orbit from 120 observations. Epoch = 2032 Mar. 14.0 TT "
     "T = 2031 July 17.83010 +/- 0.05663 (m.e.) TT Peri. = 344.70452 +/- 0.00782 Node = 7.47274 +/- 0.00157 "
     "(2000.0) Inc. = 5.83908 +/- 0.00028 q = 2.714 +/- 0.0001918 AU e = 0.41 +/- 0.0000579 a = 4.6 +/- 0.0000961 "
     "AU n' = 0.0991 +/- 0.00000090 P = 9.866 +/- 0.0004 years (+/- 0.14 day) The earlier return: "
     "T = 2017 June 19.21710 TT Epoch = 2017 June 12.0 TT Peri. = 338.90704 e = 0.37 Node = 201.05112 (2000.0) "
     "a = 3.9 AU Inc. = 8.13045 n'= 0.1283 q = 2.457 AU P = 7.702 years" + remarks,
     // A unit after an error is its value's no more than on lines of their own.
     "P/2031 P1 (Example),2031-7-17.83010,2.714,0.41,344.70452,7.47274,5.83908,4.6,9.866\n"
     "P/2031 P1 (Example),2017-6-19.21710,2.457,0.37,338.90704,201.05112,8.13045,3.9 AU,7.702 years\n"},
    {"sets in brackets, one each",
     page_start + "COMET RETURNING (2031f) [ T = 2040 Jan. 5.5 TT Peri. = 10.5 Node = 20.5 Incl. = 30.5 q = 1.5 AU ] "
                  "[ T = 2047 Feb. 6.5 TT Peri. = 11.5 Node = 21.5 Incl. = 31.5 q = 1.6 AU ]" + remarks,
     "RETURNING (2031f),2040-1-5.5,1.5,1,10.5,20.5,30.5,,Parabolic\n"
     "RETURNING (2031f),2047-2-6.5,1.6,1,11.5,21.5,31.5,,Parabolic\n"},
    {"a prediction", page_start + "COMET RETURNING (2031f) The predicted orbit for the 2040 return is as follows: "
                                  "T = 2040 Jan. 5.5 TT Peri. = 10.5 Node = 20.5 Incl. = 30.5 q = 1.5 AU" + remarks,
     "RETURNING (2031f),2040-1-5.5,1.5,1,10.5,20.5,30.5,,Parabolic\n"},
    {"elements in a sentence, their commas left out",
     page_start + "COMET QUICK (2031g) T = 2031 July 3.7, q = 0.2947 AU, e = 0.9991, Peri. = 37.28, Node = 61.01, "
                  "Incl. = 128.94 were given in the first announcement." + remarks,
     "QUICK (2031g),2031-7-3.7,0.2947,0.9991,37.28,61.01,128.94,,\n"},
    {"word-processor codes that recur are no words",
     page_start + "COMET CODED (2031h) 13K1-2240 T = 2031 Aug. 12.13 ET 13K1-2240 Peri. = 352.83 Node = 170.57 "
                  "13K1-2240 q = 0.2912 AU Incl. = 164.11 13K1-2240" + remarks,
     "CODED (2031h),2031-8-12.13,0.2912,1,352.83,170.57,164.11,,Parabolic\n"},
};

// A COMET heading goes before the short name in a title: after IAUC 9001: 2031c the row still says
// WANDERER (2031c). A title names the sets after it where no heading follows, as 2031f does. Past
// a document's number or a masthead the old name no longer holds, and the row begins with a comma,
// because an empty name is better than another comet's.
const std::vector<run_case> name_cases = {
    {"a web copy's title names its item where no heading does",
     "IAUC 9001: 2031c Circular No. 9001 Central Bureau for Astronomical Telegrams Elements: "
     "T = 2031 Aug. 12.13 ET Peri. = 352.83 Node = 170.57 q = 0.2912 AU Incl. = 164.11" + remarks,
     "2031c,2031-8-12.13,0.2912,1,352.83,170.57,164.11,,Parabolic\n"},
    {"circulars collapsed one after another: each title names its own",
     "IAUC 9001: 2031c COMET WANDERER (2031c) T = 2031 Aug. 12.13 ET Peri. = 352.83 Node = 170.57 q = 0.2912 "
     "Incl. = 164.11 IAUC 9002: 2031f Further elements: T = 2031 Sept. 1.5 ET Peri. = 10.5 Node = 20.5 q = 1.5 "
     "Incl. = 30.5" + remarks,
     "WANDERER (2031c),2031-8-12.13,0.2912,1,352.83,170.57,164.11,,Parabolic\n"
     "2031f,2031-9-1.5,1.5,1,10.5,20.5,30.5,,Parabolic\n"},
    {"a document's number inside the line ends the name",
     "COMET WANDERER (2031c) T = 2031 Aug. 12.13 ET Peri. = 352.83 Node = 170.57 q = 0.2912 Incl. = 164.11 "
     "IAU Circular No.9002 Further elements: T = 2031 Sept. 1.5 ET Peri. = 10.5 Node = 20.5 q = 1.5 "
     "Incl. = 30.5" + remarks,
     "WANDERER (2031c),2031-8-12.13,0.2912,1,352.83,170.57,164.11,,Parabolic\n"
     ",2031-9-1.5,1.5,1,10.5,20.5,30.5,,Parabolic\n"},
    {"a masthead inside the line ends the name",
     "COMET WANDERER (2031c) T = 2031 Aug. 12.13 ET Peri. = 352.83 Node = 170.57 q = 0.2912 Incl. = 164.11 "
     "INTERNATIONAL ASTRONOMICAL UNION Further elements: T = 2031 Sept. 1.5 ET Peri. = 10.5 Node = 20.5 q = 1.5 "
     "Incl. = 30.5" + remarks,
     "WANDERER (2031c),2031-8-12.13,0.2912,1,352.83,170.57,164.11,,Parabolic\n"
     ",2031-9-1.5,1.5,1,10.5,20.5,30.5,,Parabolic\n"},
    {"a heading's name without a parenthesis is its first word",
     page_start + "COMET BRIGHTER than expected: T = 2031 Aug. 12.13 ET Peri. = 352.83 Node = 170.57 q = 0.2912 "
                  "Incl. = 164.11" + remarks,
     "BRIGHTER,2031-8-12.13,0.2912,1,352.83,170.57,164.11,,Parabolic\n"},
};

// When in doubt, no row.
const std::string good_pairs = "T = 2031 Aug. 12.13 ET Peri. = 352.83 Node = 170.57 q = 0.2912 AU Incl. = 164.11";
const std::vector<run_case> near_misses = {
    {"a run ended by an unknown word = loses its last set", page_start + "COMET A (2031c) " + good_pairs +
                                                                   " Mag = 9.5" + remarks, ""},
    {"a run ended by a label without a number loses its last set",
     page_start + "COMET A (2031c) " + good_pairs + " e = unknown" + remarks, ""},
    {"a value with its error run on is no number",
     page_start + "COMET A (2031c) T = 2031 Aug. 12.13 ET Peri. = 352.83+/-0.02 Node = 170.57 q = 0.2912 AU "
                  "Incl. = 164.11" + remarks,
     ""},
    {"a unit other than AU refuses the set",
     page_start + "COMET A (2031c) T = 2031 Aug. 12.13 ET Peri. = 352.83 Node = 170.57 q = 43560000 km "
                  "Incl. = 164.11" + remarks,
     ""},
    {"groups of unequal size refuse the run",
     page_start + "COMET TWINS (2031e) T = 2031 Oct. 2.61 ET T = 2031 Oct. 2.58 ET Peri. = 147.91 Peri. = 147.88 "
                  "Node = 88.12 Node = 88.10 q = 1.4021 Incl. = 12.44 Incl. = 12.45" + remarks,
     ""},
    {"a lone code-shaped word ends the run",
     page_start + "COMET A (2031c) T = 2031 Aug. 12.13 ET Peri. = 352.83 13K1-2240 Node = 170.57 q = 0.2912 "
                  "Incl. = 164.11" + remarks,
     ""},
    {"figures that disagree", page_start + "COMET A (2031c) " + good_pairs + " e = 0.5 a = 3.0 AU" + remarks, ""},
    {"pairs without = before Orbital elements are no pairs",
     page_start + "COMET A (2031c) T 2031 Aug. 12.13 ET Peri. 352.83 Node 170.57 q 0.2912 Incl. 164.11" + remarks,
     ""},
};

// Has to return void, because ASSERT_GT leaves the function with a plain return when it fails.
void expect_rows(const std::vector<run_case>& cases)
{
    for (const run_case& c : cases) {
        // A line of 131 bytes or fewer fits the default reading's limit and would say nothing
        // about long lines, so a case that is too short stops its table here.
        ASSERT_GT(c.line.size(), 131u) << c.name;
        EXPECT_EQ(label_rows_of(c.line + "\n"), c.rows) << c.name;
        // The run must end with its line: lines that follow may neither add a row nor spoil the
        // ones found.
        EXPECT_EQ(label_rows_of(testing::followed_by_window(c.line)), c.rows) << c.name << ", with lines after it";
    }
}

TEST(label_runs, read_the_habits_of_web_copies) { expect_rows(habit_cases); }
TEST(label_runs, name_the_sets_as_the_line_names_them) { expect_rows(name_cases); }
TEST(label_runs, give_no_row_where_in_doubt) { expect_rows(near_misses); }

// Each near miss says why, on a line of the long line's number.
TEST(label_runs, tell_why_a_run_gives_no_row)
{
    for (const run_case& c : near_misses) {
        std::string explained =
            testing::convert_text("prose\n" + c.line + "\n", testing::run_choice{reading::by_labels, true}).explanations;
        // This case is left out of the check, and is known by the start of its name, so renaming
        // it in near_misses would bring it back in.
        if (std::string(c.name).starts_with("pairs without"))
            continue;
        // Only the start of the text is fixed, so the reasons may be reworded freely; a failure
        // prints the whole explanation.
        EXPECT_TRUE(explained.starts_with("cometcsv: line 2: ")) << c.name << ": " << explained;
    }
}

// A line is read whole up to a mebibyte; past it, --explain says so, and
// the next line is read as it stands.
TEST(label_runs, read_a_line_to_its_bound)
{
    // The blank at the end closes the value of Incl., so that the filler added next does not run
    // on to 164.11.
    std::string within = page_start + "COMET A (2031c) " + good_pairs + " ";
    std::string bytes = within + std::string(1024 * 1024 - within.size() + 100, 'x') + " T = 2031 Aug. 1.5\n" +
                        "COMET B (2031d)\n" + good_pairs + "\n";
    testing::conversion done = testing::convert_text(bytes, testing::run_choice{reading::by_labels, true});
    // The first row shows that a line cut at the bound still gives the set before it, the second
    // that reading starts afresh after the line feed, with a heading and elements on lines of
    // their own.
    EXPECT_EQ(done.output, std::string(csv_header) + "A (2031c),2031-8-12.13,0.2912,1,352.83,170.57,164.11,,Parabolic\n"
                                                      "B (2031d),2031-8-12.13,0.2912,1,352.83,170.57,164.11,,Parabolic\n");
    // The length told is that of the whole line, so the bytes past the bound are counted although
    // they are not read. As the text must be equal, no other message may appear, not even for the
    // T beyond the bound.
    EXPECT_EQ(done.explanations, "cometcsv: line 1: a line of " + std::to_string(bytes.find('\n')) +
                                     " bytes is read to byte 1048576 only\n");
    // 65536 goes into 1048576 sixteen times, so one read ends exactly at the bound, while with
    // 1000 the bound falls inside a read.
    for (std::size_t chunk : {1000, 65536})
        EXPECT_EQ(testing::convert_text(bytes, testing::run_choice{reading::by_labels, true, chunk}).output, done.output)
            << "reads of " << chunk;
}

// The default reading keeps its limit of 131 bytes, and says what would read more.
TEST(label_runs, leave_the_default_reading_its_limit)
{
    // In the first habit case 157 bytes stand before the T, so the time label lies past the limit
    // of 131 and the message about it is due. A case put in front of it would have to keep that
    // distance.
    std::string line = habit_cases[0].line;
    testing::conversion done = testing::convert_text(line + "\n", testing::run_choice{reading::by_position, true});
    // The header is written even when no row follows it.
    EXPECT_EQ(done.output, csv_header);
    // The message is looked for in two pieces, because the byte's number stands between them and
    // is not fixed here.
    EXPECT_NE(done.explanations.find("is read to byte 131 only; the time label at byte "), std::string::npos);
    EXPECT_NE(done.explanations.find(" gives no row (try --labels)\n"), std::string::npos);
}

// The layouts' fixtures, their lines joined with blanks as web pages join
// them, give the rows the lines give, but where the joined text cannot be
// read so, for the reason told.
TEST(label_runs, read_every_layout_joined_into_one_line)
{
    // Keyed by file name: the start of the rows that the joined text does not give, and the
    // reason, which is used only in the failure message. The other rows of these files are still
    // expected.
    const std::map<std::string, std::pair<std::string, const char*>> not_read_so = {
        {"one_label_per_line.txt",
         {"SHORT LABELS (C/2031 M1)", "pairs without \"=\" are read in a long line only after Orbital elements:"}},
        {"three_sets.txt",
         {"THREEWAY REPEATED (2031d)",
          "a cell left out of sets side by side cannot be placed without its column: the run is refused"}},
    };
    int joined = 0;
    // The files come in no fixed order, which does not matter, as each is read and judged by
    // itself.
    for (const auto& entry : std::filesystem::directory_iterator(testing::source_path("tests/fixtures/labels"))) {
        if (entry.path().extension() != ".txt")
            continue;
        std::string text = testing::read_file(entry.path());
        std::string line;
        for (char byte : text) {
            bool blank = byte == '\n' || byte == ' ';
            // Makes any run of blanks and line feeds into one blank and drops those at the start:
            // two words with a line feed and three blanks between them end up one blank apart. The
            // columns are lost this way, which is why a cell left out in three_sets.txt cannot be
            // placed any more.
            if (!blank || (!line.empty() && line.back() != ' '))
                line += blank ? ' ' : byte;
        }
        std::string expected;
        // The rows of the text read line by line are the standard for the joined text, so a new
        // fixture needs no rows written out here.
        std::string rows = label_rows_of(text);
        auto except = not_read_so.find(entry.path().filename().string());
        for (std::size_t at = 0; at < rows.size();) {
            // One past the line feed, so that the row keeps it and at moves on to the next row.
            // This relies on every row ending in a line feed.
            std::size_t end = rows.find('\n', at) + 1;
            std::string row = rows.substr(at, end - at);
            // Leaves out just the rows whose name begins as the table says; a file that is not in
            // the table keeps them all.
            if (except == not_read_so.end() || !row.starts_with(except->second.first))
                expected += row;
            at = end;
        }
        EXPECT_EQ(label_rows_of(line + "\n"), expected)
            << entry.path().filename() << (except != not_read_so.end() ? std::string(", but ") + except->second.second : "");
        ++joined;
    }
    // Without this count the test would pass on a folder with no .txt files, since the loop would
    // then compare nothing.
    EXPECT_GE(joined, 5);
}

}  // namespace
}  // namespace cometcsv
