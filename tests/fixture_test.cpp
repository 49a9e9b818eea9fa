// Each fixture NAME.txt converts to exactly NAME.csv.
#include "support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace cometcsv {
namespace {

void expect_fixtures_convert(const std::string& directory, reading chosen, const std::string& csv_extension = ".csv")
{
    int checked = 0;
    for (const auto& entry : std::filesystem::directory_iterator(testing::source_path(directory))) {
        if (entry.path().extension() != ".txt")
            continue;
        std::filesystem::path expected = entry.path();
        expected.replace_extension(csv_extension);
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

// tests/fixtures/worded: catalogue pages, tables, lists, listings and pages
// in other languages, which the label reading reads line by line.
TEST(fixtures, worded_printings_convert_by_labels_to_their_expected_csv)
{
    expect_fixtures_convert("tests/fixtures/worded", reading::by_labels);
}

// tests/fixtures/documents: documents as archives join them, each opening
// as its kind does; NAME.csv by the default reading, NAME.labels.csv by labels.
TEST(fixtures, documents_convert_to_their_expected_csv)
{
    expect_fixtures_convert("tests/fixtures/documents", reading::by_position);
    expect_fixtures_convert("tests/fixtures/documents", reading::by_labels, ".labels.csv");
}

std::vector<std::string> rows_of_run(std::string_view input, reading chosen)
{
    std::string csv = testing::convert_text(input, testing::run_choice{chosen}).output;
    std::vector<std::string> rows;
    for (std::size_t start = csv.find('\n') + 1; start < csv.size();) {
        std::size_t end = csv.find('\n', start);
        rows.push_back(csv.substr(start, end - start));
        start = end + 1;
    }
    return rows;
}

// Joined as archives are, in several orders, the documents give exactly the
// rows each gives alone, with the same names: no name crosses from one
// document into the next, and no row is added or lost.
TEST(fixtures, joined_documents_give_the_rows_each_gives_alone)
{
    std::vector<std::string> documents;
    for (const auto& entry : std::filesystem::directory_iterator(testing::source_path("tests/fixtures/documents")))
        if (entry.path().extension() == ".txt")
            documents.push_back(testing::read_file(entry.path()));
    std::sort(documents.begin(), documents.end());
    ASSERT_GE(documents.size(), 3u);
    for (reading chosen : {reading::by_position, reading::by_labels})
        for (int order = 0; order < 3; ++order) {
            std::string joined;
            std::vector<std::string> alone;
            for (const std::string& document : documents) {
                joined += document;
                for (std::string& row : rows_of_run(document, chosen))
                    alone.push_back(row);
            }
            EXPECT_EQ(rows_of_run(joined, chosen), alone) << "order " << order << ", reading " << int(chosen);
            std::next_permutation(documents.begin(), documents.end());
            if (order == 1)
                std::reverse(documents.begin(), documents.end());
        }
}

}  // namespace
}  // namespace cometcsv
