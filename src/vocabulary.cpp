#include "vocabulary.hpp"

#include <cstring>

namespace cometcsv {
namespace {

// Each month number is padded to a short piece, so that it is appended to
// the date in one fixed-size move, as the tokens around it are.
constexpr std::array<padded_value, 12> month_numerals = [] {
    std::array<padded_value, 12> numbers{};
    for (std::size_t month = 1; month <= 12; ++month) {
        numbers[month - 1].bytes[0] = static_cast<char>(month < 10 ? '0' + month : '1');
        numbers[month - 1].bytes[1] = month < 10 ? '\0' : static_cast<char>('0' + month - 10);
        numbers[month - 1].size = month < 10 ? 1 : 2;
    }
    return numbers;
}();

// No two months share their second and third letters, so those pick the one
// month a word can name, and a single compare tells whether it does.
constexpr std::size_t letter_pair(char second, char third)
{
    return static_cast<std::size_t>(second & 31) * 32 + static_cast<std::size_t>(third & 31);
}

constexpr std::array<std::uint8_t, 32 * 32> month_by_last_letters = [] {
    std::array<std::uint8_t, 32 * 32> months{};  // 0: no month
    for (std::size_t month = 0; month < 12; ++month)
        months[letter_pair(month_table[3 * month + 1], month_table[3 * month + 2])] =
            static_cast<std::uint8_t>(month + 1);
    return months;
}();

static_assert([] {
    for (std::size_t month = 0; month < 12; ++month)
        if (month_by_last_letters[letter_pair(month_table[3 * month + 1], month_table[3 * month + 2])] != month + 1)
            return false;
    return true;
}(), "the second and third letters of each month differ from every other month's");

constexpr std::size_t longest_label = 10;

// Which entries of label_words begin with each byte: most words of a line
// are ruled out by their first byte alone.
constexpr std::array<std::uint32_t, 256> labels_by_first_byte = [] {
    std::array<std::uint32_t, 256> table{};
    for (std::size_t index = 0; index < std::size(label_words); ++index)
        table[static_cast<unsigned char>(label_words[index].word[0])] |= 1u << index;
    return table;
}();
static_assert(std::size(label_words) <= 32);
static_assert([] {
    for (const label_word& entry : label_words)
        if (entry.word.size() > longest_label)
            return false;
    return true;
}());

}  // namespace

std::string_view month_number(std::string_view month_text)
{
    if (month_text.size() < 3)
        return month_text;
    std::size_t candidate = month_by_last_letters[letter_pair(month_text[1], month_text[2])];
    if (candidate == 0)
        return month_text;
    // Against a lower-case letter, a byte with its 0x20 bit set matches that
    // letter in either case and no other byte: the fold of A-Z to a-z.
    const char* group = month_table.data() + (candidate - 1) * 3;
    int letters_matched = ((month_text[0] | 0x20) == group[0]) + ((month_text[1] | 0x20) == group[1]) +
                          ((month_text[2] | 0x20) == group[2]);
    return letters_matched == 3 ? month_numerals[candidate - 1].view() : month_text;
}

bool is_month_number(std::string_view token)
{
    if (token.empty() || token.size() > 2 || !is_digit(token[0]))
        return false;
    int value = token[0] - '0';
    if (token.size() == 2) {
        if (!is_digit(token[1]))
            return false;
        value = value * 10 + (token[1] - '0');
    }
    return value >= 1 && value <= 12;
}

void assign_date(field_text& field, std::string_view year, std::string_view month, std::string_view day)
{
    static_assert(3 * short_piece + 2 <= field_capacity);
    if ((year.size() | month.size() | day.size()) < short_piece && !month.empty() && !day.empty()) {
        char* out = field.bytes.data();
        std::memcpy(out, year.data(), short_piece);
        out += year.size();
        *out++ = '-';
        std::memcpy(out, month.data(), short_piece);
        out += month.size();
        *out++ = '-';
        std::memcpy(out, day.data(), short_piece);
        out += day.size();
        field.size = static_cast<std::size_t>(out - field.bytes.data());
        return;
    }
    assign_from_line(field, year);
    append(field, '-');
    append_from_line(field, month);
    append(field, '-');
    append_from_line(field, day);
}

std::uint8_t find_label(std::string_view word)
{
    if (word.empty() || word.size() > longest_label)
        return no_label;
    for (std::uint32_t candidates = labels_by_first_byte[static_cast<unsigned char>(word[0])]; candidates;
         candidates &= candidates - 1) {
        const label_word& entry = label_words[__builtin_ctz(candidates)];
        if (entry.word == word)
            return entry.label;
    }
    return no_label;
}

bool is_designation(std::string_view token)
{
    if (token.size() >= 3 && designation_classes.find(token[0]) != std::string_view::npos && token[1] == '/')
        return is_digit(token[2]);
    std::size_t digits = 0;
    while (digits < token.size() && is_digit(token[digits]))
        ++digits;
    return digits > 0 && digits <= longest_periodic_number && token.size() > digits + 2 &&
           numbered_classes.find(token[digits]) != std::string_view::npos && token[digits + 1] == '/';
}

}  // namespace cometcsv
