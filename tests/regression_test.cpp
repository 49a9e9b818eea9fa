// Every input the fuzzer ever broke the program with is kept in
// fuzz/regressions, and the inputs that reach every path it has found so
// far in fuzz/corpus: each must convert with every invariant holding.
#include "conversion_invariants.hpp"
#include "support.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace cometcsv {
namespace {

void expect_every_invariant_holds(const char* directory)
{
    int replayed = 0;
    for (const auto& entry : std::filesystem::directory_iterator(testing::source_path(directory))) {
        std::string input = testing::read_file(entry.path());
        for (reading chosen : {reading::by_position, reading::by_labels}) {
            const char* invariant = fuzzing::broken_invariant(input, chosen);
            EXPECT_EQ(invariant, nullptr) << entry.path().filename() << ": " << invariant;
        }
        ++replayed;
    }
    EXPECT_GT(replayed, 0) << directory;
}

TEST(fuzz_regressions, convert_with_every_invariant_holding) { expect_every_invariant_holds("fuzz/regressions"); }

TEST(fuzz_corpus, converts_with_every_invariant_holding) { expect_every_invariant_holds("fuzz/corpus"); }

}  // namespace
}  // namespace cometcsv
