// The built program end to end: arguments, files, streams, messages and
// exit statuses.
#include "driver.hpp"
#include "support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace cometcsv {
namespace {

using testing::read_file;
using testing::run_shell;
using testing::write_file;

// In the row below, q = 3 comes first, then a 1 that the block does not print, then the 1 that
// ends the T line, Node 2 and i 4. The elements after q therefore leave in another order than they
// are read.
const std::string one_block = "COMET A\nT = 2000 Jan. 2 = 1\nNode = 2\nq = 3  i = 4\n";
const std::string one_row = "A,2000-1-2,3,1,1,2,4,,Parabolic\n";
// A std::string, so that the cases can build expected output with +, as in header + one_row +
// one_row.
const std::string header(csv_header);
// Values by their labels; the default reading finds no time line here.
const std::string label_block = "COMET L\nT 2031 May 1.5 TT\nq 1.2  w 3.5\nO 4.5  i 5.5\n";
// The values leave in column order, not in the order of the text: q 1.2, a 1 that is not in the
// block, w 3.5, O 4.5, i 5.5. The date 2031 May 1.5 becomes 2031-5-1.5 with its fraction kept.
const std::string label_row = "L,2031-5-1.5,1.2,1,3.5,4.5,5.5,,Parabolic\n";

// These strings are initialised at run time, in the order they are defined, and the table further
// down copies them. A new shared string must therefore stand above every string or table that uses
// it.
const std::string two_blocks = one_block + one_block;
// Follows "cometcsv: " and the refused word, and comes after a "Cannot open input file" line for
// that same word. A refused option thus gives two lines.
const std::string hint = " is not an option; see cometcsv --help\n";
// Begins with a space because the case puts the number of names in front: "cometcsv: 3" +
// several_names.
const std::string several_names =
    " file names given; the second would be the output file. To convert several files, give --output=FILE (or "
    "--output=- for standard output)\n";
// Ends the count line of an orbit format when blocks were left out, so it brings the newline. The
// number and the choice of "names" or "name" stay in the case itself.
const std::string no_equinox = "(give --equinox=1950 or --equinox=2000)\n";

// A file after the run: its bytes, absent (nullopt), or any bytes ("*").
struct file_after {
    // Relative to the directory of the case, with no subdirectory: the scan in expect_files
    // compares it with bare entry names.
    const char* name;
    // With "*" neither the bytes nor the presence of the file is checked; the entry only lets the
    // name pass the directory scan.
    std::optional<std::string> bytes;
};

// Every case starts in a fresh directory holding in.txt (one block),
// two.txt (two blocks), empty.txt and labels.txt (one block for the label
// reading). Afterwards those are as they were unless files names them, and
// no other file exists unless files names it.
struct program_case {
    // Run by a shell inside the directory of the case, so pipes, redirections and preparing
    // commands such as ln or chmod can stand in it. $COMETCSV is the path of the program, as the
    // case that copies it to prog relies on.
    const char* script;
    // The status of the whole script, not always that of the program. Where a script ends in "||
    // echo status $?", the echo succeeds and gives 0, while the program's own 2 appears as text in
    // out.
    int status;
    std::string out;
    std::string err;
    // The default lets a case leave the list out, which is itself a claim: the run made no file
    // and changed none of the four it was given.
    std::vector<file_after> files = {};
};

// Rows and count travel apart: with an output file out is empty, yet err still holds the count. A
// refused command line leaves out empty, but an input that fails while being read leaves the
// header, and the rows of earlier inputs, already written beside status 2. In the long line case
// the length is 1 + 200 + 16 = 217 bytes, and the T stands at byte 202 counted from 0. The bare
// $COMETCSV case needs a standard input that is empty.
const std::vector<program_case> program_cases = {
    {"$COMETCSV < in.txt", 0, header + one_row, "1 record written.\n"},
    {"cat in.txt | $COMETCSV", 0, header + one_row, "1 record written.\n"},
    {"$COMETCSV in.txt", 0, header + one_row, "1 record written.\n"},
    {"$COMETCSV two.txt", 0, header + one_row + one_row, "2 records written.\n"},
    {"$COMETCSV empty.txt", 0, header, "0 records written.\n"},
    {"$COMETCSV", 0, header, "0 records written.\n"},
    {"$COMETCSV in.txt out.csv", 0, "", "1 record written.\n", {{"out.csv", header + one_row}}},
    // Three names or more: the second would be written over, so nothing is touched.
    {"$COMETCSV in.txt out.csv third", 2, "", "cometcsv: 3" + several_names},
    {"$COMETCSV in.txt two.txt labels.txt", 2, "", "cometcsv: 3" + several_names},
    {"$COMETCSV --labels in.txt two.txt labels.txt empty.txt", 2, "", "cometcsv: 4" + several_names},
    {"$COMETCSV --labels -- labels.txt out.csv third", 2, "", "cometcsv: 3" + several_names},
    // With --output every name is an input, each its own document.
    {"$COMETCSV -o out.csv in.txt two.txt", 0, "", "3 records written.\n",
     {{"out.csv", header + one_row + one_row + one_row}}},
    {"$COMETCSV --output=out.csv two.txt in.txt empty.txt", 0, "", "3 records written.\n",
     {{"out.csv", header + one_row + one_row + one_row}}},
    {"$COMETCSV --output=- in.txt two.txt", 0, header + one_row + one_row + one_row, "3 records written.\n"},
    {"$COMETCSV -o - in.txt in.txt", 0, header + one_row + one_row, "2 records written.\n"},
    {"$COMETCSV -oout.csv in.txt", 0, "", "1 record written.\n", {{"out.csv", header + one_row}}},
    {"$COMETCSV -o out.csv < in.txt", 0, "", "1 record written.\n", {{"out.csv", header + one_row}}},
    {"$COMETCSV --output=out.csv", 0, "", "0 records written.\n", {{"out.csv", header}}},
    {"$COMETCSV -o out.csv --labels in.txt labels.txt", 0, "", "1 record written.\n",
     {{"out.csv", header + label_row}}},
    {"cp in.txt ./- && $COMETCSV -o - - two.txt", 0, header + one_row + one_row + one_row, "3 records written.\n",
     {{"-", one_block}}},
    {"$COMETCSV -o out.csv in.txt missing.txt", 2, "",
     "Cannot open input file missing.txt\ncometcsv: missing.txt: No such file or directory\n"},
    {"$COMETCSV -o in.txt two.txt in.txt", 2, "", "Cannot open output file in.txt: it is the input file\n"},
    {"ln two.txt hard && $COMETCSV --output=hard in.txt two.txt", 2, "",
     "Cannot open output file hard: it is the input file\n", {{"hard", two_blocks}}},
    // An option in second place is an option, never the output file.
    {"$COMETCSV in.txt -o out.csv", 0, "", "1 record written.\n", {{"out.csv", header + one_row}}},
    {"$COMETCSV in.txt --format=json", 2, "", "cometcsv: --format takes csv, mpc, xephem, table or jsonl\n"},
    {"$COMETCSV in.txt --Labels", 2, "", "Cannot open input file --Labels\ncometcsv: --Labels" + hint},
    {"$COMETCSV in.txt --equinox=J2000 --format=mpc", 2, "", "cometcsv: --equinox takes 1950 or 2000\n"},
    {"$COMETCSV --format mpc labels.txt", 2, "", "cometcsv: --format takes csv, mpc, xephem, table or jsonl\n"},
    {"$COMETCSV --format=XEPHEM labels.txt", 2, "", "cometcsv: --format takes csv, mpc, xephem, table or jsonl\n"},
    {"$COMETCSV --format=mpcx labels.txt", 2, "", "cometcsv: --format takes csv, mpc, xephem, table or jsonl\n"},
    {"$COMETCSV --format=mp labels.txt", 2, "", "cometcsv: --format takes csv, mpc, xephem, table or jsonl\n"},
    {"$COMETCSV --equinox=1975 labels.txt", 2, "", "cometcsv: --equinox takes 1950 or 2000\n"},
    {"$COMETCSV --equinox labels.txt", 2, "", "cometcsv: --equinox takes 1950 or 2000\n"},
    {"$COMETCSV in.txt --output", 2, "",
     "cometcsv: --output takes a file name: --output=FILE, or --output=- for standard output\n"},
    {"$COMETCSV in.txt --output= out.csv", 2, "",
     "cometcsv: --output takes a file name: --output=FILE, or --output=- for standard output\n"},
    {"$COMETCSV in.txt -o", 2, "", "cometcsv: -o takes a file name: -o FILE, or -o - for standard output\n"},
    {"$COMETCSV -o a.csv --output=b.csv in.txt", 2, "", "cometcsv: --output (-o) is given more than once\n"},
    {"$COMETCSV missing.txt out.csv", 2, "",
     "Cannot open input file missing.txt\ncometcsv: missing.txt: No such file or directory\n"},
    {"$COMETCSV .", 2, "", "Cannot open input file .\ncometcsv: .: Is a directory\n"},
    {"$COMETCSV . out.csv", 2, "", "Cannot open input file .\ncometcsv: .: Is a directory\n"},
    {"$COMETCSV in.txt no/such/dir/out.csv", 2, "", "Cannot open output file no/such/dir/out.csv\n"},
    {"$COMETCSV in.txt .", 2, "", "Cannot open output file .\n"},
    {"$COMETCSV in.txt in.txt", 2, "", "Cannot open output file in.txt: it is the input file\n"},
    {"$COMETCSV in.txt ./in.txt", 2, "", "Cannot open output file ./in.txt: it is the input file\n"},
    {"ln in.txt hard && $COMETCSV in.txt hard", 2, "", "Cannot open output file hard: it is the input file\n",
     {{"hard", one_block}}},
    {"ln -s in.txt soft && $COMETCSV soft in.txt", 2, "", "Cannot open output file in.txt: it is the input file\n",
     {{"soft", one_block}}},
    {"chmod a-w in.txt && $COMETCSV in.txt in.txt", 2, "", "Cannot open output file in.txt: it is the input file\n"},
    {"cp \"$COMETCSV\" prog && ./prog prog prog", 2, "", "Cannot open output file prog: it is the input file\n",
     {{"prog", "*"}}},
    // Standard output opened onto an input would write over text not yet read.
    {"$COMETCSV in.txt >> in.txt", 2, "", "Cannot write standard output: it is the input file\n"},
    {"$COMETCSV < in.txt 1<> in.txt", 2, "", "Cannot write standard output: it is the input file\n"},
    {"$COMETCSV -o - two.txt in.txt >> two.txt", 2, "", "Cannot write standard output: it is the input file\n"},
    {"$COMETCSV in.txt /dev/full", 2, "", "Cannot write output file /dev/full\n"},
    // After a failed write of the rows nothing more is explained, on threads (a
    // file of 5 MB) and on one thread (standard input).
    {"yes 'COMET A\nT = 2000 Jan. 2 = 1' | head -c 5000000 > lost.txt && $COMETCSV --explain lost.txt > /dev/full",
     2, "", "Cannot write standard output\n", {{"lost.txt", "*"}}},
    {"yes 'COMET A\nT = 2000 Jan. 2 = 1' | head -c 5000000 > lost.txt && $COMETCSV --explain < lost.txt > /dev/full",
     2, "", "Cannot write standard output\n", {{"lost.txt", "*"}}},
    {"$COMETCSV in.txt > /dev/full", 2, "", "Cannot write standard output\n"},
    {"$COMETCSV in.txt >&-", 2, "", "Cannot write standard output\n"},
    {"$COMETCSV <&-", 2, header, "Cannot read standard input\n"},
    // The count is the run's last word: a full standard error fails the run.
    {"$COMETCSV in.txt 2>/dev/full || echo status $?", 0, header + one_row + "status 2\n", ""},
    {"$COMETCSV in.txt 2>&- || echo status $?", 0, header + one_row + "status 2\n", ""},
    {"$COMETCSV < .", 2, header, "Cannot read standard input\n"},
    {"$COMETCSV /proc/self/mem", 2, header, "Cannot read input file /proc/self/mem\n"},
    {"$COMETCSV -o - in.txt /proc/self/mem two.txt", 2, header + one_row, "Cannot read input file /proc/self/mem\n"},
    // "-" is a file name like any other.
    {"$COMETCSV -", 2, "", "Cannot open input file -\ncometcsv: -: No such file or directory\n"},
    {"cp in.txt ./- && $COMETCSV -", 0, header + one_row, "1 record written.\n", {{"-", one_block}}},
    {"$COMETCSV -- in.txt", 0, header + one_row, "1 record written.\n"},
    {"$COMETCSV -- -- in.txt", 2, "", "Cannot open input file --\ncometcsv: --: No such file or directory\n"},
    {"$COMETCSV -- --labels", 2, "",
     "Cannot open input file --labels\ncometcsv: --labels: No such file or directory\n"},
    {"$COMETCSV -h in.txt", 2, "", "Cannot open input file -h\ncometcsv: -h" + hint},
    {"$COMETCSV in.txt -h", 2, "", "Cannot open input file -h\ncometcsv: -h" + hint},
    {"$COMETCSV nosuch.txt", 2, "", "Cannot open input file nosuch.txt\ncometcsv: nosuch.txt: No such file or directory\n"},
    {"$COMETCSV --foo", 2, "", "Cannot open input file --foo\ncometcsv: --foo" + hint},
    {"$COMETCSV --LABELS in.txt", 2, "", "Cannot open input file --LABELS\ncometcsv: --LABELS" + hint},
    // Near misses of the option words are refused, never taken as names.
    {"$COMETCSV --label labels.txt", 2, "", "Cannot open input file --label\ncometcsv: --label" + hint},
    {"$COMETCSV --labelss labels.txt", 2, "", "Cannot open input file --labelss\ncometcsv: --labelss" + hint},
    {"$COMETCSV -labels labels.txt", 2, "", "Cannot open input file -labels\ncometcsv: -labels" + hint},
    {"$COMETCSV --labels= labels.txt", 2, "", "Cannot open input file --labels=\ncometcsv: --labels=" + hint},
    {"$COMETCSV --explai in.txt", 2, "", "Cannot open input file --explai\ncometcsv: --explai" + hint},
    {"$COMETCSV --Explain in.txt", 2, "", "Cannot open input file --Explain\ncometcsv: --Explain" + hint},
    {"$COMETCSV --hel", 2, "", "Cannot open input file --hel\ncometcsv: --hel" + hint},
    {"$COMETCSV --helpp", 2, "", "Cannot open input file --helpp\ncometcsv: --helpp" + hint},
    {"$COMETCSV -version", 2, "", "Cannot open input file -version\ncometcsv: -version" + hint},
    {"$COMETCSV ---", 2, "", "Cannot open input file ---\ncometcsv: ---" + hint},
    {"cp labels.txt ./--label && $COMETCSV -- --label", 0, header, "0 records written.\n", {{"--label", label_block}}},
    {"$COMETCSV --labels labels.txt", 0, header + label_row, "1 record written.\n"},
    {"$COMETCSV labels.txt --labels", 0, header + label_row, "1 record written.\n"},
    {"$COMETCSV labels.txt -- --labels && cat ./--labels", 0, header, "0 records written.\n", {{"--labels", header}}},
    {"$COMETCSV --labels in.txt", 0, header, "0 records written.\n"},
    {"$COMETCSV --labels < in.txt", 0, header, "0 records written.\n"},
    {"$COMETCSV --explain in.txt", 0, header + one_row, "1 record written.\n"},
    {"printf 'x\\nCOMET A\\nT = 2000 Jan. 2 = 1\\n' | $COMETCSV --explain", 0, header,
     "cometcsv: line 3: A: no row: the input ended inside the block\n0 records written.\n"},
    {"printf 'COMET A\\nT 2000 Jan. 2\\n' | $COMETCSV --labels --explain", 0, header,
     "cometcsv: line 2: A: no row: the elements lack q, Peri., Node and Incl.; the block ended at the end of the "
     "input\n0 records written.\n"},
    // With several inputs an explanation names the file, its line counted within it.
    {"printf 'x\\nCOMET A\\nT = 2000 Jan. 2 = 1\\n' > lost.txt && $COMETCSV --explain -o - in.txt lost.txt", 0,
     header + one_row, "cometcsv: lost.txt:3: A: no row: the input ended inside the block\n1 record written.\n",
     {{"lost.txt", "*"}}},
    {"printf 'x%0200d T = 2000 Jan. 2\\n' 0 > long.txt && $COMETCSV --explain -o - long.txt in.txt", 0,
     header + one_row,
     "cometcsv: long.txt:1: a line of 217 bytes is read to byte 131 only; the time label at byte 202 gives no row "
     "(try --labels)\n"
     "1 record written.\n",
     {{"long.txt", "*"}}},
    // A file that ends inside its last line ends the line there: the next file's heading stands alone.
    {"printf 'COMET B\\nT = 2000 Jan. 2 = 1\\nNode = 2\\nq = 3  i = 4' > b.txt && $COMETCSV -o - b.txt in.txt", 0,
     header + "B" + one_row.substr(1) + one_row, "2 records written.\n", {{"b.txt", "*"}}},
    {"printf 'x\\nCOMET A\\nT = 2000 Jan. 2 = 1\\n' > lost.txt && $COMETCSV --explain -o - lost.txt", 0, header,
     "cometcsv: line 3: A: no row: the input ended inside the block\n0 records written.\n", {{"lost.txt", "*"}}},
    {"$COMETCSV --format=xephem --equinox=2000 labels.txt", 0, "L,p,5/1.5/2031,5.5,3.5,1.2,4.5,2000,,\n",
     "1 record written.\n"},
    // The orbit formats say what they left out for want of an equinox.
    {"$COMETCSV --format=mpc labels.txt", 0, "", "0 records written; 1 block names no equinox " + no_equinox},
    {"$COMETCSV --format=xephem -o - labels.txt labels.txt", 0, "",
     "0 records written; 2 blocks name no equinox " + no_equinox},
    {"$COMETCSV --format=mpc --explain labels.txt", 0, "",
     "cometcsv: line 2: L: no row: the equinox is not printed (give --equinox=1950 or --equinox=2000)\n"
     "0 records written; 1 block names no equinox " + no_equinox},
    // A failed write of the explanations fails the run; the rows are all written.
    {"printf 'COMET A\\nT 2000 Jan. 2\\n' | $COMETCSV --labels --explain 2>/dev/full || echo status $?", 0,
     header + "status 2\n", ""},
    {"$COMETCSV --version", 0, "cometcsv " COMETCSV_VERSION "\n", ""},
    {"$COMETCSV in.txt --version out.csv", 0, "cometcsv " COMETCSV_VERSION "\n", ""},
    {"$COMETCSV --version > /dev/full", 2, "", "Cannot write standard output\n"},
    {"$COMETCSV --help > /dev/full", 2, "", "Cannot write standard output\n"},
    {"printf 'COMET A\\r\\nT = 2000 Jan. 2 = 1\\r\\nNode = 2\\r\\nq = 3  i = 4\\r\\n' | $COMETCSV", 0,
     header + one_row, "1 record written.\n"},
};

// Used twice: written before each case, and taken by expect_files as what must still be there
// afterwards. Each entry needs real bytes, since the test dereferences them without asking whether
// they are set.
const std::vector<file_after> files_at_start = {
    {"in.txt", one_block}, {"two.txt", two_blocks}, {"empty.txt", ""}, {"labels.txt", label_block}};

// Which files a case leaves, and with what bytes, as it expects.
void expect_files(const std::string& directory, const program_case& c)
{
    // The case's own entries go in first, so that they take precedence over the starting files. A
    // case naming only out.csv ends up with five expected files.
    std::vector<file_after> expected = c.files;
    // Both names are const char*, and == on those would compare addresses; turning one into a
    // std::string makes it a comparison of text.
    for (const file_after& start : files_at_start)
        if (std::none_of(expected.begin(), expected.end(), [&](const file_after& f) { return f.name == std::string(start.name); }))
            expected.push_back(start);
    // This pass finds files that are wrong, or that should not exist; it cannot notice a file
    // nobody named, which is left to the directory scan below.
    for (const file_after& file : expected) {
        std::string path = directory + "/" + file.name;
        // The test for nullopt has to come first, because the next branch dereferences bytes.
        if (!file.bytes) {
            EXPECT_FALSE(std::filesystem::exists(path)) << c.script << ": " << file.name << " exists";
        } else if (*file.bytes != "*") {
            EXPECT_EQ(read_file(path), *file.bytes) << c.script << ": " << file.name;
        }
    }
    // Catches stray output, such as an out.csv created before the command line was refused. It
    // looks at the top level only and does not descend into subdirectories.
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        std::string name = entry.path().filename().string();
        EXPECT_TRUE(std::any_of(expected.begin(), expected.end(), [&](const file_after& f) { return f.name == name; }))
            << c.script << ": made " << name;
    }
}

// One test runs the whole table, so each check carries the script in its message; without it a
// failure would not tell which case it belongs to.
TEST(program, runs_as_a_filter)
{
    for (const program_case& c : program_cases) {
        // A new directory per case, because scripts leave links, copies and a write-protected
        // in.txt behind that would change the outcome of the next one.
        std::string directory = testing::temporary_directory();
        for (const file_after& start : files_at_start)
            write_file(directory + "/" + start.name, *start.bytes);
        // The files must be in place before this call and are inspected only after it has returned
        // with the status and both streams.
        testing::program_run run = run_shell(c.script, directory);
        // EXPECT rather than ASSERT, so that one failing case neither hides its other differences
        // nor stops the cases after it.
        EXPECT_EQ(run.status, c.status) << c.script;
        EXPECT_EQ(run.out, c.out) << c.script;
        EXPECT_EQ(run.err, c.err) << c.script;
        expect_files(directory, c);
    }
}

// Stands in for EXPECT_EQ on large strings, which would print both of them in full when they
// differ.
void expect_same_bytes(const std::string& got, const std::string& expected, const std::string& what)
{
    // The form with four iterators stops at the end of the shorter string. For "abc" against
    // "abcd" it gives at = 3, which is the size of got; substr accepts a start equal to the size
    // and yields an empty string, so the message can still be built.
    auto parted = std::mismatch(got.begin(), got.end(), expected.begin(), expected.end());
    std::size_t at = static_cast<std::size_t>(parted.first - got.begin());
    EXPECT_TRUE(got == expected) << what << ": " << got.size() << " bytes, expected " << expected.size()
                                 << ", first apart at " << at << ": " << got.substr(at, 80) << " | "
                                 << expected.substr(at, 80);
}

// The output and standard error of one run, without the header and the count.
struct run_parts {
    // What follows the CSV header, or the whole output when it does not begin with that header, as
    // with the xephem format.
    std::string rows;
    std::string explanations;  // with every "line N:" told as "NAME:N:"
    // The last line of standard error with its newline. Its leading number is what the caller adds
    // up.
    std::string count;
};

// Brings the output of a run on a single file into the form it takes within a run on several, so
// that the parts can be joined and compared byte for byte. An empty name leaves the "line N:"
// prefixes as they are.
run_parts parts_of(const testing::program_run& run, const std::string& name = {})
{
    EXPECT_EQ(run.status, 0) << run.err;
    run_parts parts;
    parts.rows = run.out.starts_with(header) ? run.out.substr(header.size()) : run.out;
    // The search starts at the last but one character, to step over the newline that ends the
    // count. For "a\n1 record written.\n", 20 bytes long, it starts at 18, finds the newline at 1
    // and gives last = 2.
    std::size_t last = run.err.rfind('\n', run.err.size() - 2) + 1;  // wraps to 0 for one line
    parts.count = run.err.substr(last);
    std::string lines = run.err.substr(0, last);
    for (std::size_t at = 0; !name.empty() && (at = lines.find("cometcsv: line ", at)) != std::string::npos;)
        lines.replace(at, 15, "cometcsv: " + name + ":");
    parts.explanations = lines;
    return parts;
}

// Several files in one run give, in the order named, exactly the rows and
// explanations each gives alone: no name, block or set reaches from one
// into the next, and a file that ends inside its last line ends it there.
// The large one is converted on threads.
TEST(program, converts_several_files_as_each_alone)
{
    // One directory serves all the runs here: they write to standard output, so the inputs stay
    // the same throughout.
    std::string directory = testing::temporary_directory();
    std::vector<std::string> names;
    for (const char* fixtures : {"tests/fixtures/several_files", "tests/fixtures/documents"})
        for (const auto& entry : std::filesystem::directory_iterator(testing::source_path(fixtures)))
            if (entry.path().extension() == ".txt") {
                // Only the base name is kept, and both fixture directories land in this one. A
                // name present in both would be listed twice, with the later file's bytes for both
                // entries, so base names have to differ between them.
                names.push_back(entry.path().filename().string());
                write_file(directory + "/" + names.back(), read_file(entry.path()));
            }
    // A directory iterator gives entries in no specified order; sorting makes the joins between
    // files the same on every machine.
    std::sort(names.begin(), names.end());
    std::string generate = std::string("'") + COMETCSV_GENERATOR + "' 7 5000000 typical > large.txt";
    // ASSERT, because without large.txt the comparisons that follow would mean nothing.
    ASSERT_EQ(run_shell(generate, directory).status, 0);
    // Inserted after the sort, so it stands third whatever its name, with files before it in the
    // first order. This needs at least two fixtures, or the iterator would pass the end.
    names.insert(names.begin() + 2, "large.txt");
    for (const char* options : {"", "--labels", "--explain", "--labels --explain",
                                "--format=xephem --equinox=1950 --explain"}) {
        // The expected result comes from the program itself: each file is run alone under the same
        // options, and alone[k] belongs to names[k]. The test thus shows that joining changes
        // nothing, not that the rows are right.
        std::vector<run_parts> alone;
        for (const std::string& name : names)
            alone.push_back(parts_of(run_shell("$COMETCSV " + std::string(options) + " " + name, directory), name));
        // Three orders give a file different neighbours. With five names they are 0 1 2 3 4, then
        // 4 3 2 1 0, then 3 4 0 1 2. Since large.txt has index 2, the last order puts it at the
        // very end, the first has it after two other files.
        for (int order = 0; order < 3; ++order) {
            std::vector<std::size_t> picked(names.size());
            for (std::size_t k = 0; k < names.size(); ++k)
                picked[k] = order == 0 ? k : order == 1 ? names.size() - 1 - k : (k + 3) % names.size();
            // Without "-o -" a second name would be taken as the output file, and three or more
            // would be refused.
            std::string command = "$COMETCSV " + std::string(options) + " -o -";
            std::string rows, explanations;
            std::int64_t count = 0;
            // Rows, explanations and counts are gathered in the order the names are put on the
            // command line, since the run has to follow that order on both streams.
            for (std::size_t k : picked) {
                command += " " + names[k];
                rows += alone[k].rows;
                explanations += alone[k].explanations;
                // stoll reads the leading digits and stops at the space, so "12 records
                // written.\n" adds 12. It throws if the line does not start with a number, which
                // ends the test.
                count += std::stoll(alone[k].count);
            }
            testing::program_run run = run_shell(command, directory);
            // Only CSV output has a header, and a run on several files prints it once, in front of
            // all rows. It was cut from each part, so it is put back here a single time.
            bool csv = std::string(options).find("--format") == std::string::npos;
            EXPECT_EQ(run.status, 0) << command;
            // A few megabytes each: only where they part is shown.
            expect_same_bytes(run.out, (csv ? header : "") + rows, command);
            // The expected count line is the plain plural form. This fits while the total is not 1
            // and no block is left out for want of an equinox; the xephem options therefore name
            // one.
            expect_same_bytes(run.err, explanations + std::to_string(count) + " records written.\n", command);
        }
    }
}

TEST(program, prints_its_usage)
{
    // --help wins over file names before and after it, and over --version even when that comes
    // first.
    for (const char* script : {"$COMETCSV --help", "$COMETCSV in.txt --help out.csv", "$COMETCSV --version --help"}) {
        std::string directory = testing::temporary_directory();
        testing::program_run run = run_shell(script, directory);
        EXPECT_EQ(run.status, 0) << script;
        // Only the opening lines are compared exactly, so the descriptions below them can be
        // reworded without touching this test.
        EXPECT_TRUE(run.out.starts_with("Usage: cometcsv [OPTION]... [INPUT [OUTPUT]]\n"
                                        "  or:  cometcsv [OPTION]... --output=FILE [INPUT]...\n"))
            << script << ": " << run.out;
        // "--" is searched with spaces around it, because bare it would be found inside any long
        // option. The format entry is only the start of the list and also matches when further
        // formats follow.
        for (const char* option : {"--labels", "--explain", "--help", "--version", "  --  ", "-o, --output=FILE",
                                   "--format=csv|mpc|xephem", "--equinox=1950|2000"})
            EXPECT_NE(run.out.find(option), std::string::npos) << script << ": " << option;
        // Not even a count line: asking for help converts nothing, although in.txt is named in one
        // of the scripts.
        EXPECT_EQ(run.err, "") << script;
        EXPECT_FALSE(std::filesystem::exists(directory + "/out.csv")) << script;
    }
}

// Reading a non-blocking pipe whose writer is still at work fails with EAGAIN, which is not the
// end of the input. A reader that stopped there would lose text, so both rows and a count of 2 are
// required.
TEST(program, waits_for_a_non_blocking_input)
{
    testing::program_run run = testing::run_through_pipe(one_block + one_block, 7, true);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, header + one_row + one_row);
    EXPECT_EQ(run.err, "2 records written.\n");
}

TEST(program, writes_the_output_file)
{
    std::string directory = testing::temporary_directory();
    write_file(directory + "/in.txt", one_block);
    // The old file is longer than the new output on purpose: if it were overwritten without being
    // truncated, its tail would remain and the exact comparison below would fail.
    write_file(directory + "/out.csv", "old contents that are longer than the new ones\n" + one_block);
    testing::program_run run = run_shell("$COMETCSV in.txt out.csv", directory);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(read_file(directory + "/out.csv"), header + one_row);
}

TEST(program, creates_no_output_when_the_input_fails_to_open)
{
    // The two failures differ: a missing file cannot be opened at all, while a POSIX open of a
    // directory for reading succeeds and only the read fails. The second must also be noticed
    // before the output file is created.
    for (const char* script : {"$COMETCSV missing.txt out.csv", "mkdir d && $COMETCSV d out.csv"}) {
        std::string directory = testing::temporary_directory();
        // Status and messages are ignored here; the table of cases checks them for a missing input
        // and for a directory.
        run_shell(script, directory);
        EXPECT_FALSE(std::filesystem::exists(directory + "/out.csv")) << script;
    }
}

TEST(program, converts_the_bundled_example)
{
    std::string directory = testing::temporary_directory();
    // The example is read from the source tree by its full path, in single quotes so that spaces
    // in that path do not split it for the shell.
    testing::program_run run =
        run_shell("$COMETCSV '" + testing::source_path("examples/comets.txt") + "'", directory);
    EXPECT_EQ(run.status, 0);
    // The whole output is compared, header included. A change to the columns or their formatting
    // has to be made in examples/comets.csv too, and a change in the number of comets in the count
    // below.
    EXPECT_EQ(run.out, read_file(testing::source_path("examples/comets.csv")));
    EXPECT_EQ(run.err, "4 records written.\n");
}

// One inode number can stand on two devices: a file is the input only when
// both agree.
TEST(program, the_same_file_is_the_same_inode_on_the_same_device)
{
    // Here same_file is called directly, since two devices sharing an inode number are hard to
    // arrange from a shell script.
    struct case_of_files {
        dev_t device;
        ino_t inode;
        bool same;
    };
    // All four combinations of equal and different against device 1, inode 10. The second row is
    // the one that a comparison of inodes alone would get wrong.
    const case_of_files cases[] = {{1, 10, true}, {2, 10, false}, {1, 11, false}, {2, 11, false}};
    // The braces set the other members to zero in both structures, so only device and inode can
    // differ. The word struct is needed because stat is also the name of a function.
    struct stat input {};
    input.st_dev = 1;
    input.st_ino = 10;
    for (const case_of_files& c : cases) {
        struct stat output {};
        output.st_dev = c.device;
        output.st_ino = c.inode;
        // Asked in both directions, since the answer must not depend on which argument is the
        // input.
        EXPECT_EQ(same_file(input, output), c.same) << "device " << c.device << ", inode " << c.inode;
        EXPECT_EQ(same_file(output, input), c.same) << "device " << c.device << ", inode " << c.inode;
    }
}

}  // namespace
}  // namespace cometcsv
