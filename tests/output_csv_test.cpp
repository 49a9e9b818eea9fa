/*
 * Checks the CSV writer through whole conversions: text held in memory is converted, and the bytes
 * that come out are compared with rows spelled out here. The quoting tests share one block of
 * elements and the row tail it gives, so only the name or a single value varies. The failure tests
 * refuse one read or write at a time, then check the reported status and message and that nothing
 * is tried afterwards. Tests that set flags on a run, or make its reads or writes fail, attach the
 * state by hand before running it.
 */
#include "driver.hpp"
#include "support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace cometcsv {
namespace {

const std::string elements = "T = 2000 Jan. 2 = 1\nNode = 2\nq = 3  i = 4\n";
// What follows the name in the row: the date, q 3, an eccentricity of 1 because the block prints
// none, the 1 that ends the time line, Node 2 and i 4. The leading comma lets a test put the name
// in front, quoted or not.
const std::string row_rest = ",2000-1-2,3,1,1,2,4,,Parabolic\n";

TEST(csv_output, header_comes_first_even_for_empty_input)
{
    EXPECT_EQ(testing::convert_text("").output, csv_header);
}

TEST(csv_output, quotes_only_fields_a_reader_would_split)
{
    // The name in the heading, then the field the row must hold. Quotes inside are doubled, so a
    // name of one quote becomes four: the doubled one within its enclosing pair. Semicolons,
    // apostrophes and bytes above 127 must pass unchanged.
    struct {
        std::string heading_name;
        std::string written;
    } const cases[] = {
        {"Plain (C/2020 F3)", "Plain (C/2020 F3)"},
        {"Smith, Jones", "\"Smith, Jones\""},
        {"The \"Great\" Comet", "\"The \"\"Great\"\" Comet\""},
        {"\"", "\"\"\"\""},
        {"Carriage\rReturn", "\"Carriage\rReturn\""},
        {"Semi;colon 'quote'", "Semi;colon 'quote'"},
        {"Ren\xc3\xa9", "Ren\xc3\xa9"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(testing::rows_of("COMET " + c.heading_name + "\n" + elements), c.written + row_rest)
            << c.heading_name;
}

TEST(csv_output, finds_a_byte_to_quote_wherever_it_stands_in_the_row)
{
    // Rows of every length around the 16-byte steps of the check, with the
    // byte at every inner place of the name (its ends are trimmed blanks).
    for (std::size_t length = 3; length <= 60; ++length)
        for (std::size_t at = 1; at + 1 < length; ++at)
            for (char special : {',', '"', '\r', 'x'}) {
                std::string name(length, 'n');
                name[at] = special;
                std::string written = name;
                // Doubled before the outer pair goes on, while at still counts from the start of
                // the name: n"n becomes n""n, then "n""n".
                if (special == '"')
                    written.insert(at, 1, '"');
                // The x is the control: a check that quotes every name would fail on it.
                if (special != 'x')
                    written = "\"" + written + "\"";
                EXPECT_EQ(testing::rows_of("COMET " + name + "\n" + elements), written + row_rest)
                    << "length " << length << ", byte " << int(special) << " at " << at;
            }
}

TEST(csv_output, quotes_values_as_well_as_names)
{
    // A comma that ends a line, where the window's marks are taken.
    EXPECT_EQ(testing::rows_of(testing::followed_by_window("COMET A\nT = 2000 Jan. 2 = 1\nNode = 2,\nq = 3  i = 4\n")),
              "A,2000-1-2,3,1,1,\"2,\",4,,Parabolic\n");
    EXPECT_EQ(testing::rows_of("COMET A\nT = 2000 Jan. 2 = 1,5\nNode = 2\"\"\nq = 3  i = 4\n"),
              "A,2000-1-2,3,1,\"1,5\",\"2\"\"\"\"\",4,,Parabolic\n");
}

struct reported_run {
    int status;
    std::string message;
    // Counts attempts, the refused one included.
    int writes;
};

// One whole run whose write numbered failing_write fails (0: none does),
// reported as the program reports it.
reported_run run_with_failing_write(const std::string& input, int failing_write)
{
    testing::memory_input source{input};
    testing::memory_output output{{}, 0, failing_write};
    auto state = std::make_unique<run_state>();
    testing::attach(*state, source, output);
    run_conversion(*state);
    ::testing::internal::CaptureStderr();
    int status = report_outcome(*state, "in.txt", "out.csv");
    return {status, ::testing::internal::GetCapturedStderr(), output.writes};
}

TEST(csv_output, failed_write_is_never_success)
{
    // Fail each write of a conversion in turn: every run must end failed.
    std::string input;
    for (int i = 0; i < 10000; ++i)
        input += "COMET Number " + std::to_string(i) + "\n" + elements;
    reported_run clean = run_with_failing_write(input, 0);
    ASSERT_EQ(clean.status, 0);
    ASSERT_EQ(clean.message, "10000 records written.\n");
    // The clean run sets the bound of the loop below. More than two writes give a first, a middle
    // and a last one to fail.
    ASSERT_GT(clean.writes, 2);
    for (int failing = 1; failing <= clean.writes; ++failing) {
        reported_run run = run_with_failing_write(input, failing);
        EXPECT_EQ(run.status, 2) << "write " << failing;
        EXPECT_EQ(run.message, "Cannot write output file out.csv\n") << "write " << failing;
        EXPECT_EQ(run.writes, failing) << "no write is tried after a failure";
    }
}

TEST(csv_output, failed_read_is_never_success)
{
    // Fail each read of a conversion in turn: every run must end failed,
    // with exactly the rows of the blocks read whole before the failure.
    constexpr std::size_t read_size = 4096;
    std::string input;
    std::vector<std::size_t> block_ends;
    for (int i = 0; i < 10000; ++i) {
        input += "COMET Number " + std::to_string(i) + "\n" + elements;
        block_ends.push_back(input.size());
    }
    std::string clean = testing::convert_text(input).output;
    // The 598890 bytes take 146 full reads, one of 874 bytes and one that finds the end, 148 in
    // all. A size that read_size divides evenly would need one read fewer, and the last round
    // would then fail no read.
    int reads = static_cast<int>(input.size() / read_size) + 2;  // the last one finds the end
    for (int failing = 1; failing <= reads; ++failing) {
        testing::memory_input source{input, read_size};
        source.fail_on_read = failing;
        testing::memory_output output;
        auto state = std::make_unique<run_state>();
        testing::attach(*state, source, output);
        run_conversion(*state);
        ::testing::internal::CaptureStderr();
        // Odd rounds name a file; even ones pass a null name, which is reported as standard input.
        int status = report_outcome(*state, failing % 2 ? "in.txt" : nullptr, "out.csv");
        std::string message = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(status, 2) << "read " << failing;
        EXPECT_EQ(message, failing % 2 ? "Cannot read input file in.txt\n" : "Cannot read standard input\n")
            << "read " << failing;
        std::size_t bytes_read = static_cast<std::size_t>(failing - 1) * read_size;
        // Counts the blocks that end at or before the last byte delivered. With the second read
        // failing, 4096 bytes arrived: ten blocks of 57 bytes end at 570, and 60 more of 58 bytes
        // fit, so 70 rows are due.
        auto whole = std::upper_bound(block_ends.begin(), block_ends.end(), bytes_read) - block_ends.begin();
        std::string expected = std::string(csv_header);
        // Copies that many rows from the clean output, starting after the header. One newline ends
        // each row, since no name here holds a line break.
        for (std::size_t row = 0, at = expected.size(); row < static_cast<std::size_t>(whole); ++row) {
            std::size_t end = clean.find('\n', at) + 1;
            expected.append(clean, at, end - at);
            at = end;
        }
        EXPECT_EQ(output.bytes, expected) << "read " << failing;
        EXPECT_EQ(source.reads, failing) << "no read is tried after a failure";
    }
}

TEST(csv_output, line_by_line_output_writes_each_line_as_it_is_made)
{
    // As for a terminal: the header before any input is read, then one write a row.
    std::string input = "COMET A\n" + elements + "COMET B\n" + elements;
    testing::memory_input source{input};
    testing::memory_output output;
    auto state = std::make_unique<run_state>();
    testing::attach(*state, source, output);
    // Set before the run, because the header must already go out on its own: the three writes are
    // the header, A and B.
    state->output.flush_every_line = true;
    run_conversion(*state);
    EXPECT_EQ(output.writes, 3);
    EXPECT_EQ(output.bytes, std::string(csv_header) + "A" + row_rest + "B" + row_rest);
}

TEST(csv_output, read_error_stops_the_run)
{
    std::string input = "COMET A\n" + elements;
    testing::memory_input source{input, 5, 0, true};
    testing::memory_output output;
    auto state = std::make_unique<run_state>();
    testing::attach(*state, source, output);
    run_conversion(*state);
    // The failure is told by the flag, while the row of the block completed before it still
    // reaches the output.
    EXPECT_TRUE(state->input.failed);
    EXPECT_EQ(output.bytes, std::string(csv_header) + "A" + row_rest);
}

}  // namespace
}  // namespace cometcsv
