#include "vocabulary.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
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

// Each month's three letters in lower case, the first in the lowest bits,
// by its number; 0 for no month.
constexpr std::array<std::uint32_t, 13> month_letters = [] {
    std::array<std::uint32_t, 13> letters{};
    for (std::size_t month = 0; month < 12; ++month)
        for (std::size_t at = 0; at < 3; ++at)
            letters[month + 1] |= static_cast<std::uint32_t>(static_cast<unsigned char>(month_table[3 * month + at])) << (8 * at);
    return letters;
}();

static_assert([] {
    for (std::size_t month = 0; month < 12; ++month)
        if (month_by_last_letters[letter_pair(month_table[3 * month + 1], month_table[3 * month + 2])] != month + 1)
            return false;
    return true;
}(), "the second and third letters of each month differ from every other month's");


static_assert([] {
    for (const label_word& entry : label_words)
        if (entry.word.size() > longest_label_word)
            return false;
    return true;
}());

std::size_t count_digits(std::string_view text, std::size_t at)
{
    std::size_t start = at;
    while (at < text.size() && is_digit(text[at]))
        ++at;
    return at - start;
}


char folded(char byte) { return is_upper(byte) ? static_cast<char>(byte | 0x20) : byte; }

bool equal_folding_case(std::string_view one, std::string_view other)
{
    if (one.size() != other.size())
        return false;
    for (std::size_t at = 0; at < one.size(); ++at)
        if (folded(one[at]) != folded(other[at]))
            return false;
    return true;
}

// How far the shape of the kind's lines stands at the start of rest, the
// text after their opener; 0 where it does not stand there.
std::size_t shape_length(line_kind kind, std::string_view rest)
{
    switch (kind) {
    case line_kind::circular_number: {
        // "Circular No. 3028", also without the blank: the number.
        std::size_t blank = rest.starts_with(' ');
        std::size_t digits = count_digits(rest, blank);
        return digits > 0 ? blank + digits : 0;
    }
    case line_kind::circular_title: {
        // "IAUC 2924: 1976d; 1976c": the number, then its colon at once.
        std::size_t digits = count_digits(rest, 0);
        return digits > 0 && digits < rest.size() && rest[digits] == ':' ? digits + 1 : 0;
    }
    case line_kind::electronic_circular_number: {
        // "M.P.E.C. 2005-G28"
        if (count_digits(rest, 0) != 4 || rest.size() < 6 || rest[4] != '-' || !is_upper(rest[5]))
            return 0;
        return 6 + count_digits(rest, 6);
    }
    default: return 0;
    }
}

// Whether what follows a shape ends it: a number line holds its number
// alone, a title goes on with its items, an electronic circular's number
// may have its date after a blank.
bool ends_shape(line_kind kind, std::string_view after)
{
    return kind == line_kind::circular_title || after.empty() ||
           (kind == line_kind::electronic_circular_number && is_white_space(after[0]));
}

// The first two letters of each masthead, in either case.
constexpr first_pair_table masthead_first_pairs = [] {
    first_pair_table table{};
    for (std::string_view masthead : mastheads)
        for (char first : both_cases(masthead[0]))
            for (char second : both_cases(masthead[1])) {
                const char pair[] = {first, second};
                add_first_pair(table, std::string_view(pair, 2));
            }
    return table;
}();

// The masthead alone, or with more after a gap of blanks, as right-aligned
// numbers are printed beside it; in either case of letters.
bool is_masthead(std::string_view text)
{
    // The first two letters rule out nearly every line at once.
    if (text.size() < 2 || !has_first_pair(masthead_first_pairs, static_cast<unsigned char>(text[0]),
                                           static_cast<unsigned char>(text[1])))
        return false;
    for (std::string_view masthead : mastheads) {
        if (text.size() < masthead.size() || !equal_folding_case(text.substr(0, masthead.size()), masthead))
            continue;
        std::string_view rest = text.substr(masthead.size());
        return rest.empty() || rest.starts_with("  ");
    }
    return false;
}

constexpr std::string_view weekdays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};

// A "From:" header, or a mailbox's "From sender Mon Jan  1 ...": after the
// opener and the sender, a weekday.
bool is_mail_header(std::string_view opener, std::string_view rest)
{
    if (opener.back() == ':')
        return true;
    std::size_t sender_end = rest.find(' ');
    if (sender_end == 0 || sender_end == std::string_view::npos)
        return false;
    std::string_view after = rest.substr(sender_end + 1);
    for (std::string_view day : weekdays)
        if (after.starts_with(day) && after.size() > day.size() && after[day.size()] == ' ')
            return true;
    return false;
}

// Whether the rest of a line after an opener of the kind has its shape.
bool has_shape_of(line_kind kind, std::string_view opener, std::string_view rest)
{
    if (kind == line_kind::mail_header)
        return is_mail_header(opener, rest);
    std::size_t length = shape_length(kind, rest);
    return length > 0 && ends_shape(kind, rest.substr(length));
}

// "1976 UA", "2003 EH1": a year, two capitals and perhaps a number.
bool is_provisional_designation(std::string_view text)
{
    if (count_digits(text, 0) != 4 || text.size() < 7 || text[4] != ' ' || !is_upper(text[5]) || !is_upper(text[6]))
        return false;
    return 7 + count_digits(text, 7) == text.size();
}

// "(2060) Chiron": a number in parentheses and a name of one or two words.
bool is_numbered_object(std::string_view text)
{
    std::size_t digits = count_digits(text, 1);
    if (text.empty() || text[0] != '(' || digits == 0 || text.size() < digits + 4 || text[digits + 1] != ')' ||
        text[digits + 2] != ' ')
        return false;
    std::size_t words = 0;
    for (std::size_t at = digits + 3; at < text.size();) {
        if (!is_upper(text[at]) || ++words > 2)
            return false;
        ++at;
        while (at < text.size() && (is_lower(text[at]) || text[at] == '-' || text[at] == '\''))
            ++at;
        if (at < text.size() && text[at++] != ' ')
            return false;
    }
    return words > 0;
}


}  // namespace

int days_in_month(int year, int month)
{
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
    return month == 2 && leap ? 29 : days[month - 1];
}

value_fault check_date(std::string_view year, std::string_view month_number, std::string_view day)
{
    if (!is_year(year))
        return value_fault::year_not_a_number;
    if (day.empty())
        return value_fault::missing;
    // Nearly every day is read from its first four bytes, as below.
    if (short_whole whole = short_whole_part(day); whole.digits != 0 && ((whole.digits < 3) & (whole.value() <= 28)))
        return value_fault::none;
    if (!is_digit(day[0]) && !(day.size() > 1 && day[0] == '.' && is_digit(day[1])))
        return value_fault::not_a_number;
    // Below one more than the month's length: any fraction of its last day.
    // Every month has 28 days, which settles nearly every date.
    std::uint64_t whole = leading_number_of(day).whole;
    if (whole <= 28 || !is_month_number(month_number))
        return value_fault::none;
    // The year matters only past the 28th: it tells a leap year.
    int year_number = 0;
    for (char byte : year)
        if (year_number < 1000 * 1000)
            year_number = year_number * 10 + (byte - '0');
    int month = month_number.size() == 1 ? month_number[0] - '0' : (month_number[0] - '0') * 10 + (month_number[1] - '0');
    std::uint64_t days = static_cast<std::uint64_t>(days_in_month(year_number, month));
    return whole <= days ? value_fault::none : value_fault::past_month_end;
}

std::string_view trimmed(std::string_view line)
{
    std::size_t begin = 0, end = line.size();
    while (begin < end && is_white_space(line[begin]))
        ++begin;
    while (end > begin && is_white_space(line[end - 1]))
        --end;
    return line.substr(begin, end - begin);
}

bool is_object_designation_line(std::string_view line)
{
    std::string_view text = trimmed(line);
    return text.size() <= longest_object_designation_line &&
           (is_provisional_designation(text) || is_numbered_object(text));
}

line_kind scope_boundary(std::string_view line) { return scope_boundary(line, trimmed(line)); }

std::size_t document_opening_at(std::string_view text)
{
    for (std::string_view masthead : mastheads)
        if (has_prefix(text, masthead) && (text.size() == masthead.size() || is_white_space(text[masthead.size()])))
            return masthead.size();
    if (text.size() < 2 || !has_first_pair(document_opener_first_pairs, static_cast<unsigned char>(text[0]),
                                           static_cast<unsigned char>(text[1])))
        return 0;
    for (const document_opener& opener : document_openers) {
        if (opener.kind == line_kind::mail_header || !has_prefix(text, opener.words))
            continue;
        std::string_view rest = text.substr(opener.words.size());
        std::size_t length = shape_length(opener.kind, rest);
        if (length > 0 && (length == rest.size() || is_white_space(rest[length])))
            return opener.words.size() + length;
    }
    return 0;
}

namespace {

// The opener the text begins with, of the kinds wanted, or none.
const document_opener* opener_of(std::string_view text, bool mail_header)
{
    if (text.size() < 2 || !has_first_pair(document_opener_first_pairs, static_cast<unsigned char>(text[0]),
                                           static_cast<unsigned char>(text[1])))
        return nullptr;
    for (const document_opener& opener : document_openers)
        if ((opener.kind == line_kind::mail_header) == mail_header && has_prefix(text, opener.words))
            return &opener;
    return nullptr;
}

}  // namespace

line_kind scope_boundary(std::string_view line, std::string_view text)
{
    // Most lines are told by their first byte; a mail header's stands at
    // column 0, where the text begins too.
    if (text.empty() || !scope_boundary_first_bytes[static_cast<unsigned char>(text[0])])
        return line_kind::unknown;
    // A mail header stands at column 0; every other line is taken trimmed.
    if (line[0] == mail_header_first)
        if (const document_opener* opener = opener_of(line, true);
            opener && has_shape_of(opener->kind, opener->words, line.substr(opener->words.size())))
            return opener->kind;
    // Most lines need one test.
    if (begins_as_designation(text[0]))
        return is_object_designation_line(text) ? line_kind::designation : line_kind::unknown;
    if (const document_opener* opener = opener_of(text, false))
        return has_shape_of(opener->kind, opener->words, text.substr(opener->words.size())) ? opener->kind
                                                                                              : line_kind::unknown;
    if (is_masthead(text))
        return line_kind::masthead;
    return line_kind::unknown;
}

std::string_view month_number(std::string_view month_text)
{
    if (month_text.size() < 3)
        return month_text;
    std::size_t candidate = month_by_last_letters[letter_pair(month_text[1], month_text[2])];
    // Against lower-case letters, bytes with their 0x20 bit set match those
    // letters in either case and no other byte: the fold of A-Z to a-z, made
    // to the three at once. No month is candidate 0, whose letters are none.
    std::uint32_t letters = static_cast<unsigned char>(month_text[0]) | static_cast<unsigned char>(month_text[1]) << 8 |
                            static_cast<std::uint32_t>(static_cast<unsigned char>(month_text[2])) << 16;
    bool found = (letters | 0x202020) == month_letters[candidate];
    std::size_t month = found ? candidate - 1 : 0;
    return found ? month_numerals[month].view() : month_text;
}

std::string_view month_numeral(int month) { return month_numerals[static_cast<std::size_t>(month - 1)].view(); }

std::string_view month_number_in_words(std::string_view word)
{
    while (!word.empty() && word.back() == '.')
        word.remove_suffix(1);
    std::string_view english = month_number(word);
    if (is_month_found(english, word) && word.size() >= 3)
        return english;
    std::array<char, 16> lower{};
    if (word.size() > lower.size())
        return {};
    for (std::size_t k = 0; k < word.size(); ++k)
        lower[k] = ascii_lower(word[k]);
    std::string_view folded{lower.data(), word.size()};
    for (const month_word& other : other_month_words)
        if (folded == other.word)
            return month_numeral(other.month);
    return {};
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

namespace {

// A printed number, how far its rounding may have moved it, and what follows it.
struct printed_number {
    bool found = false;
    double value = 0;
    double half_unit = 0;
    int decimals = 0;
    std::string_view unit;
};

constexpr double powers_of_ten[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9,
                                    1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18};

// Digits with at most one point, after an optional sign, then the end or a
// blank and a unit; no more digits than a 64-bit whole holds.
printed_number printed_number_of(std::string_view text)
{
    printed_number number;
    const char* at = text.data();
    const char* end = at + text.size();
    at += at < end && (*at == '+' || *at == '-');
    std::uint64_t digits = 0;
    int count = 0;
    const char* point = nullptr;
    for (; at < end && *at != ' '; ++at) {
        if (unsigned digit = static_cast<unsigned char>(*at) - unsigned{'0'}; digit < 10) {
            digits = digits * 10 + digit;
            ++count;
        } else if (*at == '.' && !point) {
            point = at;
        } else {
            return number;
        }
    }
    if (count == 0 || count > 18)
        return number;
    number.found = true;
    number.decimals = point ? static_cast<int>(at - point - 1) : 0;
    number.value = static_cast<double>(digits) / powers_of_ten[number.decimals];
    if (text[0] == '-')
        number.value = -number.value;
    number.half_unit = 0.5 / powers_of_ten[number.decimals];
    number.unit = at < end ? std::string_view{at + 1, static_cast<std::size_t>(end - at - 1)} : std::string_view{};
    return number;
}

// The texts' years: Julian ones, or of the Gaussian constant's sidereal
// year, 1.9e-5 longer; a^1.5 gives the latter.
constexpr double year_lengths_differ_by = 2e-5;

}  // namespace

bool is_in_years(std::string_view period)
{
    std::size_t blank = period.find(' ');
    return blank == std::string_view::npos || is_year_unit(period.substr(blank + 1));
}

double value_of(std::string_view text)
{
    // Up to 15 digits the division is exact to the last bit, as strtod is;
    // a figure of 15 characters has no more.
    printed_number number = printed_number_of(text);
    if (number.found && text.substr(0, text.find(' ')).size() <= 15)
        return number.value;
    char digits[64];
    std::size_t size = std::min(text.size(), sizeof digits - 1);
    text.copy(digits, size);
    digits[size] = 0;
    return std::strtod(digits, nullptr);
}

agreement check_agreement(std::string_view q_text, std::string_view e_text, std::string_view a_text,
                          std::string_view period_text)
{
    agreement found;
    printed_number a = printed_number_of(a_text);
    if (!a.found || a.value == 0 || !(a.unit.empty() || is_distance_unit(a.unit)))
        return found;
    printed_number q = printed_number_of(q_text), e = printed_number_of(e_text);
    double from_one = std::fabs(1 - e.value);
    if (q.found && e.found && from_one > e.half_unit) {
        double expected = std::fabs(a.value) * from_one;
        double allowed = q.half_unit + from_one * a.half_unit + std::fabs(a.value) * e.half_unit;
        if (std::fabs(q.value - expected) > allowed * (1 + 1e-9))
            return {value_fault::disagrees, column_label::distance, expected, q.decimals + 1};
    }
    printed_number period = printed_number_of(period_text);
    if (period.found && is_in_years(period_text) && a.value > 0 && (!e.found || e.value < 1)) {
        double expected = a.value * std::sqrt(a.value);
        double allowed = period.half_unit + 1.5 * std::sqrt(a.value) * a.half_unit + expected * year_lengths_differ_by;
        if (std::fabs(period.value - expected) > allowed)
            return {value_fault::disagrees, column_label::period, expected, period.decimals + 1};
    }
    return found;
}

int equinox_of(std::string_view word)
{
    if (word.size() > 2 && word.front() == '(' && word.back() == ')')
        word = word.substr(1, word.size() - 2);
    for (const equinox_word& known : equinox_words)
        if (word == known.word)
            return known.equinox;
    return 0;
}

int equinox_named_in(std::string_view line)
{
    bool after_the_word = false;
    for (std::size_t at = skip_white_space(line, 0); at < line.size(); at = skip_white_space(line, at)) {
        std::size_t end = skip_token_bytes(line, at);
        std::string_view token = line.substr(at, end - at);
        // A sentence's punctuation is no part of the word ("J2000.0.").
        while (!token.empty() && (token.back() == ',' || token.back() == ';' || token.back() == ':' ||
                                  token.back() == ')' || (token.back() == '.' && token.ends_with("0."))))
            token.remove_suffix(1);
        std::string_view word = token.substr(token.starts_with('('));
        if (int equinox = equinox_of(word); equinox != 0 && (!is_digit(word[0]) || after_the_word))
            return equinox;
        after_the_word = equal_folding_case(word, equinox_name);
        at = end;
    }
    return 0;
}

}  // namespace cometcsv
