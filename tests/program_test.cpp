// The built program end to end: arguments, files, streams, messages and
// exit statuses.
#include "driver.hpp"
#include "support.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace cometcsv {
namespace {

using testing::read_file;
using testing::run_shell;
using testing::write_file;

// Input for the default reading, which needs no label for the perihelion: it is the 1 behind the
// second = of the time line. The label reading gets no row from this block, which lets the table
// tell the two readings apart.
const std::string one_block = "COMET A\nT = 2000 Jan. 2 = 1\nNode = 2\nq = 3  i = 4\n";
// Behind the date stand q 3, e 1, perihelion 1, node 2 and inclination 4. The block prints no e;
// the 1 and the word Parabolic follow from its absence.
const std::string one_row = "A,2000-1-2,3,1,1,2,4,,Parabolic\n";
// This string and the rows have to stay above program_cases, which copies them while it is
// initialised. Objects in one source file are constructed in the order of their definitions, so
// further down they would not exist yet when the table is built.
const std::string header(csv_header);
// Values by their labels; the default reading finds no time line here.
const std::string label_block = "COMET L\nT 2031 May 1.5 TT\nq 1.2  w 3.5\nO 4.5  i 5.5\n";
// The w of the block fills the perihelion column with 3.5 and its O the node column with 4.5.
const std::string label_row = "L,2031-5-1.5,1.2,1,3.5,4.5,5.5,,Parabolic\n";

// Every case starts in a fresh directory holding in.txt (one block),
// two.txt (two blocks) and labels.txt (one block for the label reading).
struct program_case {
    // A shell command line, not just arguments, so that a case can build links, pipes and
    // redirections around the program, which it calls as $COMETCSV.
    const char* script;
    // The status of the whole script. Where the script ends in an echo of the program's own
    // status, this is 0 and the program's 2 appears in out.
    int status;
    // Standard output of the whole script, including what a closing cat prints of a file the
    // program wrote.
    std::string out;
    // Messages and the record count go to standard error, which keeps standard output pure CSV for
    // the next program in a pipe.
    std::string err;
};

// A word that is no option is tried as a file name first, and the hint about options follows only
// when that file cannot be opened: once a file named --label exists, it is converted. A lone --
// makes each later word a file name. An output that is the input is named as such even where it
// could not be opened for writing, as with a read-only file or the running program. A directory as
// standard input opens but cannot be read, so the header is already out when the message comes.
const program_case program_cases[] = {
    {"$COMETCSV < in.txt", 0, header + one_row, "1 record written.\n"},
    {"cat in.txt | $COMETCSV", 0, header + one_row, "1 record written.\n"},
    {"$COMETCSV in.txt", 0, header + one_row, "1 record written.\n"},
    {"$COMETCSV two.txt", 0, header + one_row + one_row, "2 records written.\n"},
    {"$COMETCSV empty.txt", 0, header, "0 records written.\n"},
    {"$COMETCSV", 0, header, "0 records written.\n"},
    {"$COMETCSV in.txt out.csv", 0, "", "1 record written.\n"},
    {"$COMETCSV in.txt out.csv third", 0, "", "1 record written.\n"},
    {"$COMETCSV missing.txt out.csv", 2, "", "Cannot open input file missing.txt\n"},
    {"$COMETCSV .", 2, "", "Cannot open input file .\n"},
    {"$COMETCSV . out.csv", 2, "", "Cannot open input file .\n"},
    {"$COMETCSV in.txt no/such/dir/out.csv", 2, "", "Cannot open output file no/such/dir/out.csv\n"},
    {"$COMETCSV in.txt .", 2, "", "Cannot open output file .\n"},
    {"$COMETCSV in.txt in.txt", 2, "", "Cannot open output file in.txt: it is the input file\n"},
    {"$COMETCSV in.txt ./in.txt", 2, "", "Cannot open output file ./in.txt: it is the input file\n"},
    {"ln in.txt hard && $COMETCSV in.txt hard", 2, "",
     "Cannot open output file hard: it is the input file\n"},
    {"ln -s in.txt soft && $COMETCSV soft in.txt", 2, "",
     "Cannot open output file in.txt: it is the input file\n"},
    {"chmod a-w in.txt && $COMETCSV in.txt in.txt", 2, "", "Cannot open output file in.txt: it is the input file\n"},
    {"cp \"$COMETCSV\" prog && ./prog prog prog", 2, "", "Cannot open output file prog: it is the input file\n"},
    {"$COMETCSV in.txt /dev/full", 2, "", "Cannot write output file /dev/full\n"},
    {"$COMETCSV in.txt > /dev/full", 2, "", "Cannot write standard output\n"},
    {"$COMETCSV in.txt >&-", 2, "", "Cannot write standard output\n"},
    {"$COMETCSV < .", 2, header, "Cannot read standard input\n"},
    {"$COMETCSV /proc/self/mem", 2, header, "Cannot read input file /proc/self/mem\n"},
    {"$COMETCSV -", 2, "", "Cannot open input file -\ncometcsv: - is not an option; see cometcsv --help\n"},
    {"cp in.txt ./- && $COMETCSV -", 0, header + one_row, "1 record written.\n"},
    {"$COMETCSV -- in.txt", 0, header + one_row, "1 record written.\n"},
    {"$COMETCSV -- -- in.txt", 2, "", "Cannot open input file --\n"},
    {"$COMETCSV -- --labels", 2, "", "Cannot open input file --labels\n"},
    {"$COMETCSV -h in.txt", 2, "", "Cannot open input file -h\ncometcsv: -h is not an option; see cometcsv --help\n"},
    {"$COMETCSV in.txt -h && cat ./-h", 0, header + one_row, "1 record written.\n"},
    {"$COMETCSV nosuch.txt", 2, "", "Cannot open input file nosuch.txt\n"},
    {"$COMETCSV --foo", 2, "", "Cannot open input file --foo\ncometcsv: --foo is not an option; see cometcsv --help\n"},
    {"$COMETCSV -o in.txt", 2, "", "Cannot open input file -o\ncometcsv: -o is not an option; see cometcsv --help\n"},
    {"$COMETCSV --LABELS in.txt", 2, "", "Cannot open input file --LABELS\ncometcsv: --LABELS is not an option; see cometcsv --help\n"},
    // Near misses of the option words are file names too.
    {"$COMETCSV --label labels.txt", 2, "", "Cannot open input file --label\ncometcsv: --label is not an option; see cometcsv --help\n"},
    {"$COMETCSV --labelss labels.txt", 2, "", "Cannot open input file --labelss\ncometcsv: --labelss is not an option; see cometcsv --help\n"},
    {"$COMETCSV -labels labels.txt", 2, "", "Cannot open input file -labels\ncometcsv: -labels is not an option; see cometcsv --help\n"},
    {"$COMETCSV --labels= labels.txt", 2, "", "Cannot open input file --labels=\ncometcsv: --labels= is not an option; see cometcsv --help\n"},
    {"$COMETCSV --explai in.txt", 2, "", "Cannot open input file --explai\ncometcsv: --explai is not an option; see cometcsv --help\n"},
    {"$COMETCSV --Explain in.txt", 2, "", "Cannot open input file --Explain\ncometcsv: --Explain is not an option; see cometcsv --help\n"},
    {"$COMETCSV --hel", 2, "", "Cannot open input file --hel\ncometcsv: --hel is not an option; see cometcsv --help\n"},
    {"$COMETCSV --helpp", 2, "", "Cannot open input file --helpp\ncometcsv: --helpp is not an option; see cometcsv --help\n"},
    {"$COMETCSV -version", 2, "", "Cannot open input file -version\ncometcsv: -version is not an option; see cometcsv --help\n"},
    {"$COMETCSV ---", 2, "", "Cannot open input file ---\ncometcsv: --- is not an option; see cometcsv --help\n"},
    {"cp labels.txt ./--label && $COMETCSV --label", 0, header, "0 records written.\n"},
    {"$COMETCSV --labels labels.txt", 0, header + label_row, "1 record written.\n"},
    {"$COMETCSV labels.txt --labels", 0, header + label_row, "1 record written.\n"},
    {"$COMETCSV labels.txt -- --labels && cat ./--labels", 0, header, "0 records written.\n"},
    {"$COMETCSV --labels -- labels.txt out.csv third", 0, "", "1 record written.\n"},
    {"$COMETCSV --labels in.txt", 0, header, "0 records written.\n"},
    {"$COMETCSV --labels < in.txt", 0, header, "0 records written.\n"},
    {"$COMETCSV --explain in.txt", 0, header + one_row, "1 record written.\n"},
    {"printf 'x\\nCOMET A\\nT = 2000 Jan. 2 = 1\\n' | $COMETCSV --explain", 0, header,
     "cometcsv: line 3: A: no row: the input ended inside the block\n0 records written.\n"},
    {"printf 'COMET A\\nT 2000 Jan. 2\\n' | $COMETCSV --labels --explain", 0, header,
     "cometcsv: line 2: A: no row: the elements lack q, Peri., Node and Incl.; the block ended at the end of the "
     "input\n0 records written.\n"},
    {"$COMETCSV --format=xephem --equinox=2000 labels.txt", 0, "L,p,5/1.5/2031,5.5,3.5,1.2,4.5,2000,,\n",
     "1 record written.\n"},
    {"$COMETCSV --format=mpc --explain labels.txt", 0, "",
     "cometcsv: line 2: L: no row: the equinox is not printed (give --equinox=1950 or --equinox=2000)\n"
     "0 records written.\n"},
    {"$COMETCSV --format=XEPHEM labels.txt", 2, "",
     "Cannot open input file --format=XEPHEM\ncometcsv: --format=XEPHEM is not an option; see cometcsv --help\n"},
    {"$COMETCSV --equinox=1975 labels.txt", 2, "",
     "Cannot open input file --equinox=1975\ncometcsv: --equinox=1975 is not an option; see cometcsv --help\n"},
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

TEST(program, runs_as_a_filter)
{
    for (const program_case& c : program_cases) {
        // A directory for each case, since the scripts leave things behind: one makes in.txt
        // read-only, and others create files named - or --label that would turn the expected
        // failure of another case into a success.
        std::string directory = testing::temporary_directory();
        write_file(directory + "/in.txt", one_block);
        write_file(directory + "/two.txt", one_block + one_block);
        write_file(directory + "/empty.txt", "");
        write_file(directory + "/labels.txt", label_block);
        // Two runs of the table should never depend on each other, so the files are all written
        // before the script starts and the results are read only after it has ended.
        testing::program_run run = run_shell(c.script, directory);
        EXPECT_EQ(run.status, c.status) << c.script;
        EXPECT_EQ(run.out, c.out) << c.script;
        EXPECT_EQ(run.err, c.err) << c.script;
        // Matters most for the cases that name the input as the output, directly or through a
        // link: opening it for writing with truncation would destroy the block before it is read.
        EXPECT_EQ(read_file(directory + "/in.txt"), one_block) << c.script << ": input changed";
    }
}

TEST(program, prints_its_usage)
{
    // Help wins wherever it stands, behind two file names as well as behind --version.
    for (const char* script : {"$COMETCSV --help", "$COMETCSV in.txt --help out.csv", "$COMETCSV --version --help"}) {
        // The directory stays empty, so in.txt does not exist here. A status of 0 shows that the
        // option is acted on before any file is opened.
        std::string directory = testing::temporary_directory();
        testing::program_run run = run_shell(script, directory);
        EXPECT_EQ(run.status, 0) << script;
        EXPECT_TRUE(run.out.starts_with("Usage: cometcsv [--labels] [--format=F] [--equinox=E] [--explain] [--] [input [output]]\n"))
            << script << ": " << run.out;
        // The bare -- is searched for with blanks around it, because without them it would match
        // the start of every long option.
        for (const char* option : {"--labels", "--explain", "--help", "--version", "  --  "})
            EXPECT_NE(run.out.find(option), std::string::npos) << script << ": " << option;
        EXPECT_EQ(run.err, "") << script;
        // The second script names out.csv as its output; asking for help must not create it.
        EXPECT_FALSE(std::filesystem::exists(directory + "/out.csv")) << script;
    }
}

TEST(program, waits_for_a_non_blocking_input)
{
    // A read from an empty non-blocking pipe fails with EAGAIN although more bytes may follow.
    // Taken as an error it would give status 2, and taken as the end it would lose rows, so both
    // rows and a status of 0 are required.
    testing::program_run run = testing::run_through_pipe(one_block + one_block, 7, true);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, header + one_row + one_row);
    EXPECT_EQ(run.err, "2 records written.\n");
}

TEST(program, writes_the_output_file)
{
    std::string directory = testing::temporary_directory();
    write_file(directory + "/in.txt", one_block);
    // The file exists before the run and must be replaced as a whole: the comparison below fails
    // if any byte of the old text is left in front of or behind the new rows.
    write_file(directory + "/out.csv", "old contents that are longer than the new ones\n" + one_block);
    testing::program_run run = run_shell("$COMETCSV in.txt out.csv", directory);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(read_file(directory + "/out.csv"), header + one_row);
}

TEST(program, creates_no_output_when_the_input_fails_to_open)
{
    // The second script matters because a directory can be opened for reading on POSIX systems. It
    // has to be refused as input before the output is created, not at the first read.
    for (const char* script : {"$COMETCSV missing.txt out.csv", "mkdir d && $COMETCSV d out.csv"}) {
        std::string directory = testing::temporary_directory();
        // The result is dropped on purpose, as program_cases already checks the status and
        // messages of such runs; only the file system is of interest here.
        run_shell(script, directory);
        EXPECT_FALSE(std::filesystem::exists(directory + "/out.csv")) << script;
    }
}

TEST(program, converts_the_bundled_example)
{
    std::string directory = testing::temporary_directory();
    testing::program_run run =
        run_shell("$COMETCSV '" + testing::source_path("examples/comets.txt") + "'", directory);
    EXPECT_EQ(run.status, 0);
    // The expected rows are the file shipped beside the example, compared byte for byte. A change
    // to the header or to the form of a value therefore needs a new examples/comets.csv as well.
    EXPECT_EQ(run.out, read_file(testing::source_path("examples/comets.csv")));
    EXPECT_EQ(run.err, "4 records written.\n");
}

// One inode number can stand on two devices: a file is the input only when
// both agree.
TEST(program, the_same_file_is_the_same_inode_on_the_same_device)
{
    struct case_of_files {
        dev_t device;
        ino_t inode;
        bool same;
    };
    // The input is device 1, inode 10. The other rows differ from it in the device, in the inode
    // and in both, so a comparison that looks at one number alone fails on the second or the third
    // row.
    const case_of_files cases[] = {{1, 10, true}, {2, 10, false}, {1, 11, false}, {2, 11, false}};
    // The word struct is needed because stat is also the name of a function. The braces set every
    // field to zero, so only the device and inode assigned below can make two files differ.
    struct stat input {};
    input.st_dev = 1;
    input.st_ino = 10;
    for (const case_of_files& c : cases) {
        struct stat output {};
        output.st_dev = c.device;
        output.st_ino = c.inode;
        EXPECT_EQ(same_file(input, output), c.same) << "device " << c.device << ", inode " << c.inode;
        // The same pair the other way round: the answer must not depend on which file is passed
        // first.
        EXPECT_EQ(same_file(output, input), c.same) << "device " << c.device << ", inode " << c.inode;
    }
}

}  // namespace
}  // namespace cometcsv
