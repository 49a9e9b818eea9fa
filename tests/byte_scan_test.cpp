// Every version of the vector scans this processor runs against the
// portable twins, on the same bytes: every length around the 16-, 32- and
// 64-byte steps, with the bytes each scan looks for at every place.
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

const scan_kernels& twin = portable_kernels;

TEST(byte_scan, every_version_is_listed_and_the_chosen_one_first)
{
    ASSERT_FALSE(kernel_versions().empty());
    EXPECT_STREQ(kernel_versions().front().name, chosen_kernels.name);
#if defined(__x86_64__)
    // Every x86-64 processor runs the 16-byte scans: they are held against the twins too.
    EXPECT_STREQ(kernel_versions().back().name, "sse2");
#endif
}

TEST(byte_scan, line_ends_match_the_portable_scan)
{
    std::uint64_t state = 1;
    for (std::size_t length = 0; length <= 100; ++length)
        for (int round = 0; round < rounds; ++round) {
            std::string bytes = random_bytes(state, length, alphabet);
            const char* begin = bytes.data();
            for (const scan_kernels& version : kernel_versions())
                EXPECT_EQ(version.find_line_end_or_zero(begin, begin + length),
                          twin.find_line_end_or_zero(begin, begin + length))
                    << version.name << ", length " << length;
        }
}

TEST(byte_scan, line_end_marks_match_the_portable_marks)
{
    std::uint64_t state = 5;
    for (int round = 0; round < 50 * rounds; ++round) {
        std::string bytes = random_bytes(state, 64, alphabet);
        for (const scan_kernels& version : kernel_versions())
            EXPECT_EQ(version.line_end_marks(bytes.data()), twin.line_end_marks(bytes.data()))
                << version.name << ", round " << round;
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


TEST(byte_scan, line_marks_match_the_portable_marks)
{
    std::uint64_t state = 6;
    for (std::size_t length = 0; length <= 64 * marked_words; ++length)
        for (int round = 0; round < rounds; ++round) {
            // Marked bytes after the end must stay unmarked. Every byte
            // value comes up too, for the lookups by low four bits.
            std::string bytes = random_bytes(state, length + 64, round % 2 ? every_byte : line_bytes);
            line_marks portable;
            twin.mark_line(bytes.data(), length, portable);
            mark_words portable_digits;
            twin.mark_digits(bytes.data(), length, portable_digits);
            for (const scan_kernels& version : kernel_versions()) {
                line_marks vector;
                version.mark_line(bytes.data(), length, vector);
                EXPECT_EQ(vector.equals, portable.equals) << version.name << ", length " << length;
                EXPECT_EQ(vector.text, portable.text) << version.name << ", length " << length;
                mark_words vector_digits;
                version.mark_digits(bytes.data(), length, vector_digits);
                EXPECT_EQ(vector_digits, portable_digits) << version.name << ", length " << length;
            }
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
        twin.mark_window(bytes.data(), count, portable);
        for (const scan_kernels& version : kernel_versions()) {
            window_marks vector{};
            version.mark_window(bytes.data(), count, vector);
            EXPECT_EQ(vector.ends, portable.ends) << "round " << round << ", " << version.name;
            EXPECT_EQ(vector.equals, portable.equals) << "round " << round << ", " << version.name;
            EXPECT_EQ(vector.text, portable.text) << "round " << round << ", " << version.name;
            EXPECT_EQ(vector.quoted, portable.quoted) << "round " << round << ", " << version.name;
        }
        // Each word agrees with the marks of a line of its 64 bytes.
        for (std::size_t word = 0; word < count; ++word) {
            line_marks line;
            twin.mark_line(bytes.data() + 64 * word, 64, line);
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
            for (const scan_kernels& version : kernel_versions())
                EXPECT_EQ(version.holds_csv_special(bytes), twin.holds_csv_special(bytes))
                    << version.name << ", length " << length;
        }
}

// Each byte value at each place of a word, among bytes around the digits
// in value and in bits, with every limit on how many count.
TEST(byte_scan, the_first_digit_is_found_whatever_the_other_bytes)
{
    constexpr std::string_view others = "/:\xb0\xb9\xaf\xba\x10\x19 a\0\xff"sv;
    std::uint64_t state = 12;
    for (int byte = 0; byte < 256; ++byte)
        for (std::size_t place = 0; place < 20; ++place) {
            std::string bytes = random_bytes(state, 20, others);
            bytes[place] = static_cast<char>(byte);
            bytes += std::string(8, '5');  // readable past the end, never counted
            for (std::size_t size = 0; size <= 20; ++size) {
                std::size_t expected = place < size && byte >= '0' && byte <= '9' ? place : size;
                EXPECT_EQ(first_digit(bytes.data(), size), expected) << "byte " << byte << " at " << place;
            }
        }
}

TEST(byte_scan, the_first_byte_after_digits_is_found_whatever_it_is)
{
    // Bytes a carry in the test could cross from, and digits readable past
    // the end, which are never counted.
    constexpr std::string_view tails[] = {"5555555555"sv, "\xff\xfa\xf9\x2f\x3a\x39\x30\x00"sv};
    for (std::string_view tail : tails)
        for (int byte = 0; byte < 256; ++byte)
            for (std::size_t place = 0; place < 20; ++place) {
                std::string bytes = std::string(20, '7') + std::string(tail);
                bytes[place] = static_cast<char>(byte);
                for (std::size_t size = 0; size <= 20; ++size) {
                    std::size_t expected = place < size && !(byte >= '0' && byte <= '9') ? place : size;
                    EXPECT_EQ(first_non_digit(bytes.data(), size), expected) << "byte " << byte << " at " << place;
                }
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

// The bytes a line under a heading may begin with to matter, and a set
// of high bytes, for the lookups of every byte value.
const byte_set wanted_first_bytes = [] {
    byte_set wanted;
    for (char byte : "CPT(1\x80\xff")
        wanted.add(byte);
    for (int byte = 0; byte <= 0x20; ++byte)
        if (byte != '\n')
            wanted.add(static_cast<char>(byte));
    return wanted;
}();

TEST(byte_scan, line_starts_match_the_portable_scans)
{
    std::uint64_t state = 2;
    // Prose lines as well, so that blanks and line feeds fill whole steps.
    constexpr std::string_view lines = "aaaaaaaaaaaaaaaaaaaa\n\n\n\nTCP( \t\x01\x80\xff" "1";
    for (std::size_t length = 0; length <= 200; ++length)
        for (int round = 0; round < rounds; ++round) {
            std::string bytes = "\n" + random_bytes(state, length, round % 2 ? lines : alphabet);
            const char* from = bytes.data() + 1;
            for (const scan_kernels& version : kernel_versions()) {
                EXPECT_EQ(version.find_line_starting_with(from, from + length, 'C', 'P'),
                          twin.find_line_starting_with(from, from + length, 'C', 'P'))
                    << version.name << ", length " << length;
                EXPECT_EQ(version.find_line_starting_in(from, from + length, wanted_first_bytes),
                          twin.find_line_starting_in(from, from + length, wanted_first_bytes))
                    << version.name << ", length " << length;
            }
        }
}

TEST(byte_scan, skipped_lines_match_the_portable_scan)
{
    std::uint64_t state = 3;
    // Mostly prose, so that runs of lines are skipped across many steps.
    constexpr std::string_view prose = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa       \n\n\n\n1CF\f\0\x80";
    for (std::size_t length = 0; length <= 300; ++length)
        for (int round = 0; round < rounds; ++round) {
            std::string bytes = random_bytes(state, length, round % 2 ? prose : alphabet);
            const char* from = bytes.data();
            skipped_lines portable = twin.skip_lines_without_digit_or(from, from + length, {'C', 'F', '\f'});
            for (const scan_kernels& version : kernel_versions()) {
                skipped_lines vector = version.skip_lines_without_digit_or(from, from + length, {'C', 'F', '\f'});
                EXPECT_EQ(vector.next, portable.next) << version.name << ", length " << length;
                EXPECT_EQ(vector.count, portable.count) << version.name << ", length " << length;
            }
        }
}

// A line longer than the reader delivers whole or cut is never passed:
// the reading decides what it is.
TEST(byte_scan, skipped_lines_stop_before_a_line_longer_than_any_passed)
{
    for (std::size_t lead = 0; lead < 70; ++lead)
        for (std::size_t length : {longest_line_passed - 1, longest_line_passed, longest_line_passed + 1,
                                   2 * longest_line_passed}) {
            std::string before = std::string(lead, 'a') + "\n";
            std::string text = before + std::string(length, 'b') + "\nccc\n" + std::string(256, ' ');
            const char* from = text.data();
            const char* end = from + text.size() - 256;
            bool passed = length <= longest_line_passed;
            auto expect_stop = [&](const scan_kernels& version) {
                skipped_lines skipped = version.skip_lines_without_digit_or(from, end, {'C', 'F', '\f'});
                EXPECT_EQ(skipped.count, passed ? 3u : 1u) << version.name << ", lead " << lead << ", length " << length;
                EXPECT_EQ(skipped.next, passed ? end : from + before.size())
                    << version.name << ", lead " << lead << ", length " << length;
            };
            expect_stop(twin);
            for (const scan_kernels& version : kernel_versions())
                expect_stop(version);
        }
}

constexpr line_start_stops stops_for_test = [] {
    line_start_stops stops{};
    for (std::string_view pair : {"CO"sv, "Pe"sv, "T "sv, "T\n"sv})
        stops.pairs.add(pair[0], pair[1]);
    for (char byte : std::string_view{"1D("})
        stops.short_first_bytes.add(byte);
    stops.short_text = 12;
    return stops;
}();

TEST(byte_scan, lines_passed_without_label_words_match_the_portable_scan)
{
    std::uint64_t state = 5;
    // Words of numbers, label words, words that name an equinox and near
    // misses, the first bytes that stop, and the control bytes that do and
    // do not.
    constexpr std::string_view words[] = {"12.5", "1/a", "1", "q", "q=", "=q", "Peri.", "Pa", "No", "Nx", "e", "ex",
                                          "\xcf\x89", "\xcf\x88", "A2", "Ax", "D", "(1)", "T", "P", "Ma", "COMET", "Cx", "x", "i\x01",
                                          "a\f", "\r", "\t", "\v", "\0"sv, "x\0q"sv, "\x80", "equinox", "EQUINOX", "eQ", "(Equinox",
                                          "(e", "er", "B1950", "Bx", "(J2000)", "J2", "Jx", "(B", "(x", "(", "8/", "!e", "\f", "\f\f"};
    constexpr std::string_view blanks[] = {" ", "  ", "     ", "\t", "\n", "\n", "\n"};
    auto expect_alike = [](std::string_view text, std::string_view told) {
        std::string bytes = std::string(text) + std::string(128, '\n');
        for (std::size_t length : {text.size(), text.size() / 2, text.size() / 3}) {
            const char* from = bytes.data();
            skipped_lines portable = twin.skip_lines_without_label_word(from, from + length, stops_for_test);
            for (const scan_kernels& version : kernel_versions()) {
                skipped_lines vector = version.skip_lines_without_label_word(from, from + length, stops_for_test);
                EXPECT_EQ(vector.next, portable.next) << version.name << ", " << told;
                EXPECT_EQ(vector.count, portable.count) << version.name << ", " << told;
            }
        }
    };
    // A word that runs on across the line's 64th byte is no word that
    // begins there.
    for (std::size_t digits = 56; digits <= 72; ++digits)
        expect_alike("9.5\n" + std::string(digits, '9') + "e 9.5\n9.5\n", "digits " + std::to_string(digits));
    for (int round = 0; round < 20 * rounds; ++round) {
        std::string text;
        while (text.size() < 400) {
            text += blanks[(state >> 40) % std::size(blanks)];
            state = state * 6364136223846793005u + 1442695040888963407u;
            // Mostly numbers, so that runs of lines are passed over.
            text += (state >> 33) % 4 ? "12.5"sv : words[(state >> 35) % std::size(words)];
            // Now and then a long word, ending in a byte a label word may
            // be, around the two words of marks of a line, and a word after
            // it that may fall in the second.
            if ((state >> 45) % 16 == 0) {
                text += std::string(30 + (state >> 50) % 100, '9') + "e ";
                text += words[(state >> 20) % std::size(words)];
            }
        }
        expect_alike(text, "round " + std::to_string(round));
    }
}

// Each scan over a range, from every start in a text's first 64 bytes to
// every end up to 256 bytes on, against its twin: every version's steps
// meet both ends of a range at every place, and a line that ends at the
// range's end, or one byte before or after it, is passed or not alike.
TEST(byte_scan, every_range_is_scanned_to_both_its_ends)
{
    std::uint64_t state = 7;
    std::string numbers, prose, mixed;
    while (numbers.size() < 400) {
        numbers += random_bytes(state, 1 + (state >> 40) % 70, "0123456789. ") + "\n";
        prose += random_bytes(state, 1 + (state >> 40) % 90, "aaaaaaaaaabcdeeeeeee ") + "\n";
        mixed += random_bytes(state, 1 + (state >> 40) % 80, "aaaa      12.5qCFPT(=,\"\r\f\x80") + "\n";
    }
    for (const std::string& text : {numbers, prose, mixed}) {
        // A line feed before the first byte, and the bytes past the end the scans may read.
        std::string bytes = "\n" + text + std::string(256, '\n');
        const char* start = bytes.data() + 1;
        for (std::size_t begin = 0; begin < 64; ++begin)
            for (std::size_t end = begin; end <= begin + 256 && end <= text.size(); ++end) {
                const char* from = start + begin;
                const char* to = start + end;
                std::string what = "from " + std::to_string(begin) + " to " + std::to_string(end);
                for (const scan_kernels& version : kernel_versions()) {
                    ASSERT_EQ(version.find_line_end_or_zero(from, to), twin.find_line_end_or_zero(from, to))
                        << version.name << ", " << what;
                    ASSERT_EQ(version.find_line_starting_with(from, to, 'C', 'P'),
                              twin.find_line_starting_with(from, to, 'C', 'P'))
                        << version.name << ", " << what;
                    ASSERT_EQ(version.find_line_starting_in(from, to, wanted_first_bytes),
                              twin.find_line_starting_in(from, to, wanted_first_bytes))
                        << version.name << ", " << what;
                    skipped_lines skipped = version.skip_lines_without_digit_or(from, to, {'C', 'F', '\f'});
                    skipped_lines expected = twin.skip_lines_without_digit_or(from, to, {'C', 'F', '\f'});
                    ASSERT_EQ(skipped.next, expected.next) << version.name << ", " << what;
                    ASSERT_EQ(skipped.count, expected.count) << version.name << ", " << what;
                    skipped = version.skip_lines_without_label_word(from, to, stops_for_test);
                    expected = twin.skip_lines_without_label_word(from, to, stops_for_test);
                    ASSERT_EQ(skipped.next, expected.next) << version.name << ", " << what;
                    ASSERT_EQ(skipped.count, expected.count) << version.name << ", " << what;
                }
            }
    }
}

TEST(byte_scan, row_checks_match_the_portable_check)
{
    // Rows as long as fields make them, across the bound where a version
    // leaves them to its twin.
    std::uint64_t state = 4;
    for (std::size_t length = 9; length <= 300; length += length < 130 ? 1 : 17)
        for (int round = 0; round < rounds; ++round) {
            // Nine separators, and now and then a byte that needs quoting.
            std::string row = random_bytes(state, length - 9, round % 3 ? "abc12. " : "abc,\"\r\n");
            for (int comma = 0; comma < 9; ++comma)
                row.insert(row.size() * static_cast<std::size_t>(comma) / 9, 1, ',');
            for (const scan_kernels& version : kernel_versions())
                EXPECT_EQ(version.row_reads_back_unquoted(row), twin.row_reads_back_unquoted(row))
                    << version.name << ": " << row;
        }
}

}  // namespace
}  // namespace cometcsv
