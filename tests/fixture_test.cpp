// Each fixture tests/fixtures/NAME.txt converts to exactly NAME.csv.
#include "support.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace cometcsv {
namespace {

TEST(fixtures, convert_to_their_expected_csv)
{
    int checked = 0;
    for (const auto& entry : std::filesystem::directory_iterator(testing::source_path("tests/fixtures"))) {
        if (entry.path().extension() != ".txt")
            continue;
        std::filesystem::path expected = entry.path();
        expected.replace_extension(".csv");
        EXPECT_EQ(testing::convert_text(testing::read_file(entry.path())).output,
                  testing::read_file(expected))
            << entry.path().filename();
        ++checked;
    }
    EXPECT_GT(checked, 0);
}

}  // namespace
}  // namespace cometcsv
