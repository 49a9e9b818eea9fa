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

const std::string one_block = "COMET A\nT = 2000 Jan. 2 = 1\nNode = 2\nq = 3  i = 4\n";
const std::string one_row = "A,2000-1-2,3,1,1,2,4,,Parabolic\n";
const std::string header(csv_header);

// Every case starts in a fresh directory holding in.txt (one block) and
// two.txt (two blocks).
struct program_case {
    const char* script;
    int status;
    std::string out;
    std::string err;
};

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
    {"$COMETCSV in.txt /dev/full", 2, "", "Cannot write output file /dev/full\n"},
    {"$COMETCSV in.txt > /dev/full", 2, "", "Cannot write standard output\n"},
    {"$COMETCSV in.txt >&-", 2, "", "Cannot write standard output\n"},
    {"$COMETCSV < .", 2, header, "Cannot read standard input\n"},
    {"$COMETCSV /proc/self/mem", 2, header, "Cannot read input file /proc/self/mem\n"},
    {"$COMETCSV -", 2, "", "Cannot open input file -\n"},
    {"cp in.txt ./- && $COMETCSV -", 0, header + one_row, "1 record written.\n"},
    {"printf 'COMET A\\r\\nT = 2000 Jan. 2 = 1\\r\\nNode = 2\\r\\nq = 3  i = 4\\r\\n' | $COMETCSV", 0,
     header + one_row, "1 record written.\n"},
};

TEST(program, runs_as_a_filter)
{
    for (const program_case& c : program_cases) {
        std::string directory = testing::temporary_directory();
        write_file(directory + "/in.txt", one_block);
        write_file(directory + "/two.txt", one_block + one_block);
        write_file(directory + "/empty.txt", "");
        testing::program_run run = run_shell(c.script, directory);
        EXPECT_EQ(run.status, c.status) << c.script;
        EXPECT_EQ(run.out, c.out) << c.script;
        EXPECT_EQ(run.err, c.err) << c.script;
        EXPECT_EQ(read_file(directory + "/in.txt"), one_block) << c.script << ": input changed";
    }
}

TEST(program, writes_the_output_file)
{
    std::string directory = testing::temporary_directory();
    write_file(directory + "/in.txt", one_block);
    write_file(directory + "/out.csv", "old contents that are longer than the new ones\n" + one_block);
    testing::program_run run = run_shell("$COMETCSV in.txt out.csv", directory);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(read_file(directory + "/out.csv"), header + one_row);
}

TEST(program, creates_no_output_when_the_input_fails_to_open)
{
    for (const char* script : {"$COMETCSV missing.txt out.csv", "mkdir d && $COMETCSV d out.csv"}) {
        std::string directory = testing::temporary_directory();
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
    EXPECT_EQ(run.out, read_file(testing::source_path("examples/comets.csv")));
    EXPECT_EQ(run.err, "4 records written.\n");
}

}  // namespace
}  // namespace cometcsv
