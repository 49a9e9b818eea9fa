// Every input the fuzzer ever broke the program with is kept in
// fuzz/regressions and must now convert with every invariant holding.
#include "conversion_invariants.hpp"
#include "support.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace cometcsv {
namespace {

TEST(fuzz_regressions, convert_with_every_invariant_holding)
{
    int replayed = 0;
    for (const auto& entry : std::filesystem::directory_iterator(testing::source_path("fuzz/regressions"))) {
        std::string input = testing::read_file(entry.path());
        for (reading chosen : {reading::by_position, reading::by_labels}) {
            const char* invariant = fuzzing::broken_invariant(input, chosen);
            EXPECT_EQ(invariant, nullptr) << entry.path().filename() << ": " << invariant;
        }
        ++replayed;
    }
    EXPECT_GT(replayed, 0);
}

}  // namespace
}  // namespace cometcsv
