// Each fixture NAME.txt converts to exactly NAME.csv.
#include "support.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace cometcsv {
namespace {

void expect_fixtures_convert(const std::string& directory, reading chosen)
{
    int checked = 0;
    for (const auto& entry : std::filesystem::directory_iterator(testing::source_path(directory))) {
        if (entry.path().extension() != ".txt")
            continue;
        std::filesystem::path expected = entry.path();
        expected.replace_extension(".csv");
        EXPECT_EQ(testing::convert_text(testing::read_file(entry.path()), testing::run_choice{chosen}).output,
                  testing::read_file(expected))
            << entry.path().filename();
        ++checked;
    }
    EXPECT_GT(checked, 0);
}

TEST(fixtures, convert_to_their_expected_csv)
{
    expect_fixtures_convert("tests/fixtures", reading::by_position);
}

// tests/fixtures/labels: one fixture for each printed layout.
TEST(fixtures, layouts_convert_by_labels_to_their_expected_csv)
{
    expect_fixtures_convert("tests/fixtures/labels", reading::by_labels);
}

}  // namespace
}  // namespace cometcsv
