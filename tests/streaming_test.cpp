// Where the reads of the input end must never change the output: the same
// bytes give the same CSV whether they come in one piece or in small,
// odd-sized pieces that split lines anywhere.
#include "support.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace cometcsv {
namespace {

struct named_input {
    std::string name;
    std::string bytes;
};

std::string generated(int seed, std::size_t size, const std::string& mode = "typical")
{
    std::string path = testing::temporary_directory() + "/generated.txt";
    std::string command = std::string("'") + COMETCSV_GENERATOR + "' " + std::to_string(seed) + " " +
                          std::to_string(size) + " " + mode + " > '" + path + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return testing::read_file(path);
}

std::vector<named_input> every_input()
{
    std::vector<named_input> inputs;
    for (int seed = 1; seed <= 3; ++seed)
        inputs.push_back({"generated seed " + std::to_string(seed), generated(seed, 300000)});
    for (const char* mode : {"inner", "dense"})
        inputs.push_back({std::string("generated, ") + mode, generated(4, 300000, mode)});
    inputs.push_back({"bundled example", testing::read_file(testing::source_path("examples/comets.txt"))});
    for (const auto& entry : std::filesystem::directory_iterator(testing::source_path("tests/fixtures")))
        if (entry.path().extension() == ".txt")
            inputs.push_back({entry.path().filename(), testing::read_file(entry.path())});
    return inputs;
}

// Small reads also keep the reader from looking ahead across lines, so the
// blocks are taken line by line where whole reads take most of them at once.
TEST(streaming, read_sizes_never_change_the_output)
{
    for (const named_input& input : every_input()) {
        testing::conversion whole = testing::convert_text(input.bytes, testing::run_choice{.explain = true});
        EXPECT_GT(whole.output.size(), 0u);
        for (std::size_t read_size : {1, 7, 131, 4096, 65537}) {
            testing::conversion pieces =
                testing::convert_text(input.bytes, testing::run_choice{.explain = true, .chunk = read_size});
            EXPECT_EQ(pieces.output, whole.output) << input.name << ", reads of " << read_size;
            EXPECT_EQ(pieces.explanations, whole.explanations) << input.name << ", reads of " << read_size;
        }
    }
}

TEST(streaming, program_output_is_the_same_through_a_pipe)
{
    for (const named_input& input : every_input()) {
        std::string path = testing::temporary_directory() + "/input.txt";
        testing::write_file(path, input.bytes);
        testing::program_run whole = testing::run_shell("$COMETCSV '" + path + "'", ".");
        ASSERT_EQ(whole.status, 0) << input.name;
        for (std::size_t write_size : {1, 7, 131, 4096}) {
            testing::program_run piped = testing::run_through_pipe(input.bytes, write_size);
            EXPECT_EQ(piped.status, 0) << input.name << ", writes of " << write_size;
            EXPECT_EQ(piped.out, whole.out) << input.name << ", writes of " << write_size;
            EXPECT_EQ(piped.err, whole.err) << input.name << ", writes of " << write_size;
        }
    }
}

TEST(streaming, a_large_file_gives_what_its_stream_gives)
{
    // Large enough to be converted on threads; standard input is read on one.
    std::string path = testing::temporary_directory() + "/large.txt";
    testing::write_file(path, generated(7, 6 * 1024 * 1024) + testing::read_file(testing::source_path(
                                                                     "tests/fixtures/heading_after_short_period_line.txt")));
    for (const char* options : {"", "--labels", "--explain", "--labels --explain"}) {
        std::string command = std::string("$COMETCSV ") + options + " '" + path + "'";
        testing::program_run threaded = testing::run_shell(command, ".");
        testing::program_run streamed = testing::run_shell(command.replace(command.find(" '"), 2, " < '"), ".");
        EXPECT_EQ(threaded.status, 0) << options;
        EXPECT_EQ(threaded.out, streamed.out) << options;
        EXPECT_EQ(threaded.err, streamed.err) << options;
        EXPECT_GT(threaded.out.size(), 100000u) << options;
    }
}

TEST(streaming, a_large_file_never_kills_the_program_for_want_of_memory)
{
    // Under every limit the run either gives its whole output or says it
    // ran out of memory: never a signal, never part of a row.
    std::string directory = testing::temporary_directory();
    testing::write_file(directory + "/large.txt", generated(8, 6 * 1024 * 1024));
    if (testing::run_shell("ulimit -v 200000; $COMETCSV --version", directory).status != 0)
        GTEST_SKIP() << "this build cannot start under a memory limit (sanitizers reserve more)";
    testing::program_run unlimited = testing::run_shell("$COMETCSV large.txt", directory);
    ASSERT_EQ(unlimited.status, 0);
    for (int limit = 20000; limit <= 80000; limit += 2000) {
        std::string limited = "ulimit -v " + std::to_string(limit) + "; ";
        if (testing::run_shell(limited + "$COMETCSV --version", directory).status != 0)
            continue;  // too little to start at all on this machine
        testing::program_run run = testing::run_shell(limited + "$COMETCSV large.txt", directory);
        bool whole = run.status == 0 && run.out == unlimited.out && run.err == unlimited.err;
        bool refused = run.status == 2 && run.err == "Cannot allocate memory\n";
        EXPECT_TRUE(whole || refused) << "limit " << limit << " KiB: status " << run.status << ", " << run.err;
    }
}

}  // namespace
}  // namespace cometcsv
