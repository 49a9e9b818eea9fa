/*
 * Runs conversions over in-memory text and checks the CSV that comes out: the header, the quoting
 * of fields, and how a failed read or write ends the run. The quoting tests compare exact rows
 * through the string helpers in testing. The failure tests need the state itself, so they attach a
 * source and an output to a run_state, call run_conversion and then look at its failed flags.
 */
#include "driver.hpp"
#include "support.hpp"

#include <gtest/gtest.h>

#include <string>

namespace cometcsv {
namespace {

const std::string elements = "T = 2000 Jan. 2 = 1\nNode = 2\nq = 3  i = 4\n";
// After the name come date, q, eccentricity, Peri., Node and inclination, then a and P. The
// elements print no eccentricity, so the row has 1 for it and ends in Parabolic.
const std::string row_rest = ",2000-1-2,3,1,1,2,4,,Parabolic\n";

TEST(csv_output, header_comes_first_even_for_empty_input)
{
    EXPECT_EQ(testing::convert_text("").output, csv_header);
}

TEST(csv_output, quotes_only_fields_a_reader_would_split)
{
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
    // An inner quote is doubled and the field wrapped in quotes, so a heading of one quote is
    // written as four.
    for (const auto& c : cases)
        EXPECT_EQ(testing::rows_of("COMET " + c.heading_name + "\n" + elements), c.written + row_rest)
            << c.heading_name;
}

TEST(csv_output, quotes_values_as_well_as_names)
{
    EXPECT_EQ(testing::rows_of("COMET A\nT = 2000 Jan. 2 = 1,5\nNode = \"2\"\nq = 3  i = 4\n"),
              "A,2000-1-2,3,1,\"1,5\",\"\"\"2\"\"\",4,,Parabolic\n");
}

TEST(csv_output, failed_write_is_never_success)
{
    // Fail every write in turn; each run must end failed, whatever it wrote.
    std::string input;
    // Enough blocks for more than two writes, so the loop below also fails writes in mid-run.
    for (int i = 0; i < 10000; ++i)
        input += "COMET Number " + std::to_string(i) + "\n" + elements;
    testing::memory_output reference;
    {
        testing::memory_input source{input};
        auto state = std::make_unique<run_state>();
        testing::attach(*state, source, reference);
        run_conversion(*state);
        ASSERT_FALSE(state->output.failed);
        ASSERT_GT(reference.writes, 2);
    }
    for (int failing = 1; failing <= reference.writes; ++failing) {
        testing::memory_input source{input};
        testing::memory_output output{{}, 0, failing};
        auto state = std::make_unique<run_state>();
        testing::attach(*state, source, output);
        run_conversion(*state);
        EXPECT_TRUE(state->output.failed) << "write " << failing;
        EXPECT_EQ(output.writes, failing) << "no write is tried after a failure";
    }
}

TEST(csv_output, read_error_stops_the_run)
{
    std::string input = "COMET A\n" + elements;
    testing::memory_input source{input, 5, 0, true};
    testing::memory_output output;
    auto state = std::make_unique<run_state>();
    testing::attach(*state, source, output);
    run_conversion(*state);
    EXPECT_TRUE(state->input.failed);
    // The block read before the error still gives its row.
    EXPECT_EQ(output.bytes, std::string(csv_header) + "A" + row_rest);
}

}  // namespace
}  // namespace cometcsv
