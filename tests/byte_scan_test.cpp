// The vector scans against their portable twins, on the same bytes: every
// length around the 16-, 32- and 64-byte steps, with the bytes each scan
// looks for at every place.
#include "byte_scan.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace cometcsv {
namespace {

using namespace std::literals;

// Bytes drawn mostly from those the scans look for.
std::string random_bytes(std::uint64_t& state, std::size_t length, std::string_view alphabet)
{
    std::string bytes(length, ' ');
    for (char& byte : bytes) {
        state = state * 6364136223846793005u + 1442695040888963407u;
        byte = alphabet[(state >> 33) % alphabet.size()];
    }
    return bytes;
}

constexpr std::string_view alphabet = "aaaaaaaaaaaaaaaa       \n\n\n19CCPP,,\"\r\0\x80\xff";
constexpr int rounds = 40;

TEST(byte_scan, line_ends_match_the_portable_scan)
{
    std::uint64_t state = 1;
    for (std::size_t length = 0; length <= 100; ++length)
        for (int round = 0; round < rounds; ++round) {
            std::string bytes = random_bytes(state, length, alphabet);
            const char* begin = bytes.data();
            EXPECT_EQ(find_line_end_or_zero(begin, begin + length),
                      find_line_end_or_zero_portable(begin, begin + length))
                << "length " << length;
        }
}

TEST(byte_scan, line_end_marks_match_the_portable_marks)
{
    std::uint64_t state = 5;
    for (int round = 0; round < 50 * rounds; ++round) {
        std::string bytes = random_bytes(state, 64, alphabet);
        EXPECT_EQ(line_end_marks(bytes.data()), line_end_marks_portable(bytes.data())) << "round " << round;
    }
}

const std::string every_byte = [] {
    std::string bytes;
    for (int byte = 0; byte < 256; ++byte)
        bytes += static_cast<char>(byte);
    return bytes;
}();

// Every white-space byte, the bytes either side of the white range and of
// "=", which must not count, digits and the line ends.
constexpr std::string_view line_bytes = "\t\n\v\f\r \x08\x0e\x1f!/0123456789:<=>Tex\0\x80\xff"sv;

void expect_same_marks(const line_marks& vector, const line_marks& portable, std::size_t length)
{
    EXPECT_EQ(vector.equals, portable.equals) << "length " << length;
    EXPECT_EQ(vector.text, portable.text) << "length " << length;
}

TEST(byte_scan, line_marks_match_the_portable_marks)
{
    std::uint64_t state = 6;
    for (std::size_t length = 0; length <= 64 * marked_words; ++length)
        for (int round = 0; round < rounds; ++round) {
            // Marked bytes after the end must stay unmarked. Every byte
            // value comes up too, for the lookups by low four bits.
            std::string bytes = random_bytes(state, length + 64, round % 2 ? every_byte : line_bytes);
            line_marks vector, portable;
            mark_line(bytes.data(), length, vector);
            mark_line_portable(bytes.data(), length, portable);
            expect_same_marks(vector, portable, length);
        }
}

// Every byte a CSV field is quoted for, and the bytes that share their low
// four bits, with the line bytes above and the bytes around the digits.
constexpr std::string_view word_bytes = "\t\n\v\f\r =,\"\x1c\x1a\x1d\x02\x12\x2d\x3c\x4a\xac\0ab/019:\x80\xff"sv;

TEST(byte_scan, window_marks_match_the_portable_marks)
{
    std::uint64_t state = 9;
    for (int round = 0; round < 20 * rounds; ++round) {
        std::size_t count = static_cast<std::size_t>(round) % (window_words + 1);
        std::string bytes = random_bytes(state, 64 * window_words, round % 3 ? word_bytes : every_byte);
        window_marks portable{};
        mark_window_portable(bytes.data(), count, portable);
        for (std::size_t version = 0; version < window_mark_versions().size(); ++version) {
            window_marks vector{};
            window_mark_versions()[version](bytes.data(), count, vector);
            EXPECT_EQ(vector.ends, portable.ends) << "round " << round << ", version " << version;
            EXPECT_EQ(vector.equals, portable.equals) << "round " << round << ", version " << version;
            if (count > 0) {
                EXPECT_EQ(vector.first_digits, portable.first_digits) << "round " << round << ", version " << version;
            }
            EXPECT_EQ(vector.text, portable.text) << "round " << round << ", version " << version;
            EXPECT_EQ(vector.quoted, portable.quoted) << "round " << round << ", version " << version;
        }
        // Each word agrees with the marks of a line of its 64 bytes.
        for (std::size_t word = 0; word < count; ++word) {
            line_marks line;
            mark_line_portable(bytes.data() + 64 * word, 64, line);
            EXPECT_EQ(portable.equals[word], line.equals[0]) << "round " << round;
            EXPECT_EQ(portable.text[word], line.text[0]) << "round " << round;
        }
    }
}

TEST(byte_scan, csv_specials_are_found_as_the_portable_scan_finds_them)
{
    std::uint64_t state = 10;
    for (std::size_t length = 0; length <= 100; ++length)
        for (int round = 0; round < rounds; ++round) {
            // Mostly plain bytes, so that a lone special byte anywhere decides.
            std::string bytes = random_bytes(state, length, round % 2 ? "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa,\"\r\n\x1c\x02"sv
                                                                      : word_bytes);
            EXPECT_EQ(holds_csv_special(bytes), holds_csv_special_portable(bytes)) << "length " << length;
        }
}

TEST(byte_scan, leading_blanks_are_counted_as_the_portable_scan_counts_them)
{
    // Bytes near a blank or a tab in value or in bits, which are not blanks.
    constexpr std::string_view others = "T\v\r\n\0\x08\x1f!\xa0\x89\x29"sv;
    std::uint64_t state = 11;
    for (std::size_t blanks = 0; blanks <= 64; ++blanks)
        for (char other : others) {
            std::string bytes = random_bytes(state, blanks, " \t") + other + std::string(80, ' ');
            EXPECT_EQ(leading_blanks_portable(bytes.data()), blanks) << "blanks " << blanks;
            EXPECT_EQ(leading_blanks(bytes.data()), blanks) << "blanks " << blanks << ", then " << int(other);
        }
}

TEST(byte_scan, funnel_shifts_match_the_portable_shift)
{
    std::uint64_t state = 13;
    for (unsigned shift = 0; shift < 64; ++shift)
        for (int round = 0; round < rounds; ++round) {
            std::uint64_t low = state = state * 6364136223846793005u + 1442695040888963407u;
            std::uint64_t high = state = state * 6364136223846793005u + 1442695040888963407u;
            unsigned __int128 both = static_cast<unsigned __int128>(high) << 64 | low;
            EXPECT_EQ(funnel_shift_portable(low, high, shift), static_cast<std::uint64_t>(both >> shift)) << shift;
            EXPECT_EQ(funnel_shift(low, high, shift), funnel_shift_portable(low, high, shift)) << shift;
        }
}

TEST(byte_scan, line_starts_match_the_portable_scans)
{
    std::uint64_t state = 2;
    // Prose lines as well, so that blanks and line feeds fill whole steps.
    constexpr std::string_view lines = "aaaaaaaaaaaaaaaaaaaa\n\n\n\nTCP \t\x01\x80";
    for (std::size_t length = 0; length <= 200; ++length)
        for (int round = 0; round < rounds; ++round) {
            std::string bytes = "\n" + random_bytes(state, length, round % 2 ? lines : alphabet);
            const char* from = bytes.data() + 1;
            EXPECT_EQ(find_line_starting_with(from, from + length, 'C', 'P'),
                      find_line_starting_with_portable(from, from + length, 'C', 'P'))
                << "length " << length;
            EXPECT_EQ(find_line_starting_low_or(from, from + length, 'C', 'P', 'T'),
                      find_line_starting_low_or_portable(from, from + length, 'C', 'P', 'T'))
                << "length " << length;
        }
}

TEST(byte_scan, skipped_lines_match_the_portable_scan)
{
    std::uint64_t state = 3;
    // Mostly prose, so that runs of lines are skipped across many steps.
    constexpr std::string_view prose = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa       \n\n\n\n1C\0\x80";
    for (std::size_t length = 0; length <= 300; ++length)
        for (int round = 0; round < rounds; ++round) {
            std::string bytes = random_bytes(state, length, round % 2 ? prose : alphabet);
            const char* from = bytes.data();
            skipped_lines vector = skip_lines_without_digit_or(from, from + length, 'C');
            skipped_lines portable = skip_lines_without_digit_or_portable(from, from + length, 'C');
            EXPECT_EQ(vector.next, portable.next) << "length " << length;
            EXPECT_EQ(vector.count, portable.count) << "length " << length;
        }
}

TEST(byte_scan, row_checks_match_the_portable_check)
{
    std::uint64_t state = 4;
    for (std::size_t length = 9; length <= 120; ++length)
        for (int round = 0; round < rounds; ++round) {
            // Nine separators, and now and then a byte that needs quoting.
            std::string row = random_bytes(state, length - 9, round % 3 ? "abc12. " : "abc,\"\r\n");
            for (int comma = 0; comma < 9; ++comma)
                row.insert(row.size() * static_cast<std::size_t>(comma) / 9, 1, ',');
            EXPECT_EQ(row_reads_back_unquoted(row), row_reads_back_unquoted_portable(row)) << row;
        }
}

}  // namespace
}  // namespace cometcsv
