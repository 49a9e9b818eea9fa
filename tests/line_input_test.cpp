/*
 * Checks how input is split into lines and how columns, tokens, equals signs and prefixes are
 * found in a line. The reader runs over an in-memory input whose read size varies, so a result
 * that depends on where a read ends shows up. A line keeps at most 131 bytes, loses its trailing
 * control bytes, and drops a UTF-8 character whole when the cut splits it. The scanning helpers
 * work on marked lines, which delivered_line builds without the reader.
 */
#include "line_input.hpp"
#include "support.hpp"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace cometcsv {
namespace {

using testing::attach;
using testing::lines_of;
using testing::memory_input;
using testing::memory_output;
using lines = std::vector<std::string>;

struct line_case {
    const char* name;
    std::string input;
    lines expected;
};

std::string repeat(char byte, std::size_t count) { return std::string(count, byte); }

// Inputs with a zero byte give their length, since a plain literal would end there. The cut cases
// place a character around the limit: after 130 letters, C3 A9 has its second byte at index 131,
// past the limit, so the first goes too; after 129 letters both fit. E9 A9 and a blank make no
// complete three-byte character, so E9 stays as a Latin-1 letter.
const std::vector<line_case> line_cases = {
    {"empty input has no lines", "", {}},
    {"last line without line feed", "a\nb", {"a", "b"}},
    {"empty lines stay lines", "\n\nx\n", {"", "", "x"}},
    {"line feed and CRLF read the same", "one\r\ntwo\n", {"one", "two"}},
    {"trailing tab goes, trailing blank stays", "tab\t\nblank \n", {"tab", "blank "}},
    {"every trailing control byte goes", "x \x01\x1f\r\r\n", {"x "}},
    {"trailing byte 0xE9 is kept", "Ren\xe9\n", {"Ren\xe9"}},
    {"trailing UTF-8 letter is kept", "Ren\xc3\xa9\n", {"Ren\xc3\xa9"}},
    {"inner control bytes are kept", "a\rb\x1a" "c\n", {"a\rb\x1a" "c"}},
    {"zero byte ends the text", std::string("abc\t\0def\n", 9), {"abc"}},
    {"zero byte first gives an empty line", std::string("\0abc\nz\n", 7), {"", "z"}},
    {"line of 131 bytes is one line", repeat('x', 131) + "\nnext\n", {repeat('x', 131), "next"}},
    {"line of 130 bytes and CRLF is one line", repeat('x', 130) + "\r\nnext\n",
     {repeat('x', 130), "next"}},
    {"long line is cut, its rest skipped", repeat('a', 131) + repeat('b', 500) + "\nnext\n",
     {repeat('a', 131), "next"}},
    {"long last line without line feed", repeat('a', 300), {repeat('a', 131)}},
    {"cut line loses trailing controls", repeat('a', 129) + "\t\t" + repeat('b', 9) + "\n",
     {repeat('a', 129)}},
    {"very long line spans many blocks", repeat('z', 300000) + "\nafter\n",
     {repeat('z', 131), "after"}},
    {"a two-byte character split by the cut goes whole", repeat('a', 130) + "\xc3\xa9\n", {repeat('a', 130)}},
    {"a three-byte character split after two bytes goes whole", repeat('a', 129) + "\xe2\x82\xac\n",
     {repeat('a', 129)}},
    {"a four-byte character split after one byte goes whole", repeat('a', 130) + "\xf0\x9f\x98\x80x\n",
     {repeat('a', 130)}},
    {"a character split in a line with no line feed goes whole", repeat('a', 128) + "\xf0\x9f\x98\x80",
     {repeat('a', 128)}},
    {"a character that ends at the cut stays", repeat('a', 129) + "\xc3\xa9" + repeat('b', 9) + "\n",
     {repeat('a', 129) + "\xc3\xa9"}},
    {"Latin-1 letters at the cut stay", repeat('a', 130) + "\xe9\xe9\xe9\n", {repeat('a', 130) + "\xe9"}},
    {"a Latin-1 letter before a byte that looks continued stays", repeat('a', 130) + "\xe9\xa9 x\n",
     {repeat('a', 130) + "\xe9"}},
    {"a stray continuation byte after the cut changes nothing", repeat('a', 131) + "\x80\x80\n",
     {repeat('a', 131)}},
};

class read_line_test : public ::testing::TestWithParam<std::size_t> {};

TEST_P(read_line_test, delivers_lines_whatever_the_read_sizes)
{
    for (const line_case& c : line_cases)
        EXPECT_EQ(lines_of(c.input, GetParam()), c.expected) << c.name;
}

// Sizes 130, 131 and 132 end a read just before, at and after the line limit, and 1 and 2 can part
// a CRLF pair or the bytes of one character.
INSTANTIATE_TEST_SUITE_P(read_sizes, read_line_test,
                         ::testing::Values(0, 1, 2, 7, 130, 131, 132, 4096));

TEST(read_line, long_lines_across_block_boundaries)
{
    // Lines of every length around the limit, then many lines so that line
    // ends fall on every offset of the reader's blocks.
    std::string input;
    lines expected;
    // Length 131 is kept whole and 132 loses its last byte. The letter changes with the length, so
    // a skipped line cannot pass for its neighbour.
    for (std::size_t length = 0; length < 400; ++length) {
        input += repeat('a' + length % 26, length) + "\n";
        expected.push_back(repeat('a' + length % 26, std::min<std::size_t>(length, 131)));
    }
    // Text and expected lines double together and stay in step. The copy is needed because a
    // vector must not insert a range of its own elements into itself.
    while (input.size() < 3 * input_block_size) {
        input += input;
        lines copy = expected;
        expected.insert(expected.end(), copy.begin(), copy.end());
    }
    EXPECT_EQ(lines_of(input), expected);
    EXPECT_EQ(lines_of(input, 65537), expected);
}

// Every control byte at a line's end goes, whichever way the line comes:
// the general read of a short input, the read at the marks of 64 bytes,
// and the look-ahead window with its marks. A blank stays.
TEST(read_line, trims_control_bytes_at_the_end_on_every_path)
{
    std::string after;
    while (after.size() < 400)
        after += "a line after it\n";
    for (int control = 0; control < 0x20; ++control) {
        if (control == '\n')
            continue;
        // Two control bytes show that trimming goes on past the first. For control 0 the text ends
        // at the zero byte, with the same result.
        std::string line = "x " + std::string(2, static_cast<char>(control));
        std::string what = "byte " + std::to_string(control);
        // The first line read fills the block by the general read; the next come the other ways.
        EXPECT_EQ(lines_of(line + "\n").front(), "x ") << what << ", general read";
        std::string bytes = "the first line\n" + line + "\n" + after;
        EXPECT_EQ(lines_of(bytes)[1], "x ") << what << ", at the marks";
        memory_input input{bytes};
        memory_output output;
        auto state = std::make_unique<run_state>();
        attach(*state, input, output);
        marked_line marked;
        // The second call overwrites marked with the line under test; && keeps the two reads in
        // order.
        ASSERT_TRUE(read_marked_line(state->input, marked) && read_marked_line(state->input, marked)) << what;
        EXPECT_EQ(marked.text, "x ") << what << ", from the window";
        // Bit 0 is the x. The blank has no mark, and a bit left set above it would let a scan find
        // a byte that was trimmed.
        EXPECT_EQ(marked.marks.text[0], 0b1u) << what << ", from the window";
    }
}

// A line of control bytes that begins with a form feed ends a name's scope
// however long it is and wherever the reads cut it: a line longer than the
// reader keeps is copied aside, first byte and all.
TEST(read_line, a_long_line_of_form_feeds_is_one_whatever_the_read_sizes)
{
    // Both exceed the 131 bytes kept: 200 bytes, and 4 + 150 + 40 = 194 with zero bytes inside.
    const std::string form_feed_lines[] = {repeat('\f', 200), repeat('\f', 4) + repeat('\0', 150) + repeat('\f', 40)};
    for (const std::string& form_feeds : form_feed_lines)
        for (std::size_t chunk : {0, 1, 7, 131, 134, 4096}) {
            std::string bytes = repeat('a', 140) + "\n" + form_feeds + "\nz\n";
            memory_input input{bytes, chunk};
            memory_output output;
            auto state = std::make_unique<run_state>();
            attach(*state, input, output);
            std::string_view line;
            ASSERT_TRUE(read_line(state->input, line));
            ASSERT_TRUE(read_line(state->input, line));
            // Such a line is trimmed to nothing, so by its length it looks like an empty line; the
            // check has to tell them apart.
            EXPECT_TRUE(held_only_a_form_feed(line)) << "reads of " << chunk << " bytes";
        }
}

std::string squeezed(std::string_view line, std::size_t first, std::size_t last)
{
    std::array<char, 200> out;
    return std::string(out.data(), squeeze_columns(line, first, last, out));
}

// Both first and last are included and count from 0: 2 to 3 of abcdef is cd, and 0 to 80 is 81
// bytes, which leaves out the b's. A start past the end, or after last, gives nothing. Byte A0 is
// kept, not taken for a blank.
TEST(text_helpers, squeeze_columns)
{
    struct {
        std::string line;
        std::size_t first, last;
        std::string expected;
    } const cases[] = {
        {"  T =  12  Dec.", 0, 80, "T=12Dec."},
        {repeat('a', 81) + repeat('b', 19), 0, 80, repeat('a', 81)},
        {"\t a\vb\fc\rd ", 0, 80, "abcd"},
        {"abcdef", 2, 3, "cd"},
        {"abc", 5, 80, ""},
        {"abcdef", 4, 2, ""},
        {"\xe9\xa0 x", 0, 80, "\xe9\xa0x"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(squeezed(c.line, c.first, c.last), c.expected) << c.line;
}

// A full buffer ends the work without an error: the three places take T, = and 1, and 986 is lost.
// No room is left for a terminating zero, so the comparison gives the length.
TEST(text_helpers, squeeze_columns_stops_when_out_is_full)
{
    std::array<char, 3> out;
    EXPECT_EQ(squeeze_columns(" T = 1986", 0, 80, out), 3u);
    EXPECT_EQ(std::string_view(out.data(), 3), "T=1");
}

// Columns 6 to 80 are 75 bytes, so 80 letters come back as 75. A split character goes before
// blanks are trimmed: with 73 letters, a blank at column 79 and C3 at 80, first the character goes
// and then the blank. Gaps inside a name stay, unlike in squeeze_columns.
TEST(text_helpers, trimmed_columns)
{
    struct {
        std::string line;
        std::size_t first, last;
        std::string expected;
    } const cases[] = {
        {"COMET ", 6, 80, ""},
        {"COMET   Name  with  gaps \t", 6, 80, "Name  with  gaps"},
        {"COMET " + repeat('n', 80), 6, 80, repeat('n', 75)},
        {"COMET " + repeat('n', 74) + " tail", 6, 80, repeat('n', 74)},
        {"COMET " + repeat('n', 74) + "\xc3\xa9", 6, 80, repeat('n', 74)},
        {"COMET " + repeat('n', 73) + "\xe2\x82\xac", 6, 80, repeat('n', 73)},
        {"COMET " + repeat('n', 73) + "\xc3\xa9", 6, 80, repeat('n', 73) + "\xc3\xa9"},
        {"COMET " + repeat('n', 74) + "\xe9\xe9", 6, 80, repeat('n', 74) + "\xe9"},
        {"COMET " + repeat('n', 73) + " \xc3\xa9", 6, 80, repeat('n', 73)},
        {"abc", 2, 1, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(trimmed_columns(c.line, c.first, c.last), c.expected) << c.line;
}

// A line as the reader delivers it: with readable bytes after its end,
// which are not white space, so that a scan reading past the end shows.
struct delivered_line {
    std::array<char, 256> bytes;
    marked_line line;

    // The text must fit in 256 bytes, as the copy does not check. Marking comes last, because
    // marks made earlier would describe the filler.
    explicit delivered_line(std::string_view text)
    {
        bytes.fill('x');
        std::copy(text.begin(), text.end(), bytes.begin());
        line = mark({bytes.data(), text.size()});
    }
};

// The token is copied into a string because delivered, which holds the bytes, is gone on return.
std::optional<std::string> token_at(std::string_view text, std::size_t position)
{
    delivered_line delivered(text);
    std::optional<std::string_view> token = scan_token(delivered.line, position);
    return token ? std::optional<std::string>(*token) : std::nullopt;
}

TEST(text_helpers, token_scans)
{
    EXPECT_EQ(token_at("  12.5 AU", 0), "12.5");
    EXPECT_EQ(token_at("a = ", 3), std::nullopt);
    EXPECT_EQ(token_at("x", 5), std::nullopt);
    EXPECT_EQ(token_at("\v\f\r\t 7", 0), "7");
    // Tokens and blanks across the 64-byte words the marks are kept in.
    std::string wide = repeat(' ', 60) + "0.123456789" + repeat(' ', 60) + "Incl.";
    // The number fills bytes 60 to 70 and so crosses from the first word into the second. A scan
    // from 64 starts inside it and gives the rest, 3456789. From 71 it passes 60 blanks to Incl.
    // at 131, in the third word.
    EXPECT_EQ(token_at(wide, 0), "0.123456789");
    EXPECT_EQ(token_at(wide, 64), "3456789");
    EXPECT_EQ(token_at(wide, 71), "Incl.");
    EXPECT_EQ(token_at(repeat('=', 131), 130), "=");
    EXPECT_EQ(token_at(repeat(' ', 131), 0), std::nullopt);

    // The filler behind the final blank would come back as a second token if the scan ran past the
    // end.
    delivered_line one("= 17.9 ");
    EXPECT_EQ(scan_two_tokens(one.line, 1).first, "17.9");
    EXPECT_EQ(scan_two_tokens(one.line, 1).second, std::nullopt);
    delivered_line two("= 17.9\tAU  n");
    EXPECT_EQ(scan_two_tokens(two.line, 1).first, "17.9");
    EXPECT_EQ(scan_two_tokens(two.line, 1).second, "AU");
    delivered_line none("=   ");
    EXPECT_EQ(scan_two_tokens(none.line, 1).first, std::nullopt);
    EXPECT_EQ(scan_two_tokens(none.line, 1).second, std::nullopt);
}

std::optional<std::size_t> equals_at(std::string_view text, std::size_t position)
{
    return find_equals(delivered_line(text).line, position);
}

TEST(text_helpers, find_equals_and_prefix)
{
    EXPECT_EQ(equals_at("a = b = c", 0), 2u);
    EXPECT_EQ(equals_at("a = b = c", 3), 6u);
    EXPECT_EQ(equals_at("a = b", 3), std::nullopt);
    EXPECT_EQ(equals_at("a=", 9), std::nullopt);
    // Byte 127 is the last of the second 64-byte word and 128 the first of the third. The search
    // includes its starting position.
    EXPECT_EQ(equals_at(repeat('a', 127) + "==", 0), 127u);
    EXPECT_EQ(equals_at(repeat('a', 127) + "==", 128), 128u);
    EXPECT_EQ(equals_at(repeat('a', 130) + "=", 64), 130u);
    EXPECT_TRUE(has_prefix("COMET X", "COMET "));
    EXPECT_FALSE(has_prefix("COMET", "COMET "));
    EXPECT_FALSE(has_prefix("Comet X", "COMET "));
    // A prefix of 9 to 16 bytes is compared as two words that overlap: a
    // byte changed anywhere in it, the overlap included, is a miss.
    constexpr std::string_view periodic = "PERIODIC COMET ";
    EXPECT_TRUE(has_prefix(periodic, periodic));
    EXPECT_FALSE(has_prefix(periodic.substr(0, 14), periodic));
    for (std::size_t at = 0; at < periodic.size(); ++at) {
        std::string line = std::string(periodic) + "X";
        // With 15 bytes, two 8-byte words cover 0 to 7 and 7 to 14 and share byte 7. Flipping 0x20
        // changes a letter's case, or turns a blank into a zero byte.
        line[at] ^= 0x20;
        EXPECT_FALSE(has_prefix(line, periodic)) << "byte " << at;
    }
}

}  // namespace
}  // namespace cometcsv
