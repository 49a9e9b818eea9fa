#include "element_parser.hpp"

#include "driver.hpp"
#include "line_input.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace cometcsv {
namespace {

constexpr std::string_view comet_prefix = "COMET ";
constexpr std::string_view periodic_prefix = "PERIODIC COMET ";
constexpr char time_label = 'T';
constexpr std::string_view month_table = "janfebmaraprmayjunjulaugsepoctnovdec";
// Each month number is padded to a short piece, so that it is appended to
// the date in one fixed-size move, as the tokens around it are.
constexpr std::array<std::array<char, short_piece>, 12> padded_month_numbers = [] {
    std::array<std::array<char, short_piece>, 12> numbers{};
    for (std::size_t month = 1; month <= 12; ++month) {
        numbers[month - 1][0] = static_cast<char>(month < 10 ? '0' + month : '1');
        numbers[month - 1][1] = month < 10 ? '\0' : static_cast<char>('0' + month - 10);
    }
    return numbers;
}();

std::string_view month_numeral(std::size_t month)
{
    return {padded_month_numbers[month - 1].data(), month < 10 ? std::size_t{1} : std::size_t{2}};
}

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

// Where the first non-blank bytes of columns 0 to 80 stand: all it takes
// to tell a time line or an eccentricity line, without squeezing the line.
struct line_start {
    std::size_t label;
    std::size_t equals;
    std::size_t value;
};

std::size_t column_limit(const marked_line& line) { return std::min(line.text.size(), last_column + 1); }

// Each is the line's size when the line holds no such byte; the ones in
// columns 0 to 80 are those before column_limit.
line_start squeezed_start(const marked_line& line)
{
    line_start start;
    // Nearly always all three stand in the first 64 bytes.
    std::uint64_t first = line.marks.text[0], second = first & (first - 1), third = second & (second - 1);
    if (third != 0) {
        start.label = static_cast<std::size_t>(__builtin_ctzll(first));
        start.equals = static_cast<std::size_t>(__builtin_ctzll(second));
        start.value = static_cast<std::size_t>(__builtin_ctzll(third));
        return start;
    }
    start.label = skip_white_space(line, 0);
    start.equals = skip_white_space(line, start.label + 1);
    start.value = skip_white_space(line, start.equals + 1);
    return start;
}

bool starts_with_pair(const marked_line& line, const line_start& start, char label, std::size_t limit)
{
    return start.equals < limit && line.text[start.label] == label && line.text[start.equals] == '=';
}

// Squeezed, the line begins with "T=" and a digit; the "=" found is the line's first.
bool is_time_line(const marked_line& line, const line_start& start)
{
    std::size_t limit = column_limit(line);
    return starts_with_pair(line, start, time_label, limit) && start.value < limit &&
           is_digit(line.text[start.value]);
}

// A month written as a number, 1 to 12, in one or two digits.
bool is_numeric_month(std::string_view token)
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

void assign_token(field_text& field, std::optional<std::string_view> token)
{
    assign_from_line(field, token.value_or(std::string_view{}));
}

// A value and its unit word, as far as they are there.
void assign_value_and_unit(field_text& field, const token_pair& tokens)
{
    clear(field);
    if (!tokens.first)
        return;
    // Most often one blank stands between them: then they are copied as one
    // piece, and the row reads the field back from a single write.
    if (tokens.second && tokens.second->data() == tokens.first->data() + tokens.first->size() + 1 &&
        tokens.first->data()[tokens.first->size()] == ' ') {
        append_from_line(field, std::string_view(tokens.first->data(), tokens.first->size() + 1 + tokens.second->size()));
        return;
    }
    append_from_line(field, *tokens.first);
    if (tokens.second) {
        append(field, ' ');
        append_from_line(field, *tokens.second);
    }
}

// A constant value with the bytes after it that a copy from a line may read.
struct padded_value {
    std::array<char, short_piece> bytes;
    std::size_t size;
};

constexpr padded_value padded(std::string_view text)
{
    padded_value value{};
    for (std::size_t at = 0; at < text.size(); ++at)
        value.bytes[at] = text[at];
    value.size = text.size();
    return value;
}

constexpr padded_value eccentricity_without_e = padded("1");
constexpr padded_value parabolic_period = padded("Parabolic");

std::string_view view_of(const padded_value& value) { return {value.bytes.data(), value.size}; }

// Written as a token is, in one fixed-size move: the row reads the field
// back soon, and a read of bytes from one write need not wait for it.
void assign_constant(field_text& field, const padded_value& value)
{
    assign_from_line(field, view_of(value));
}

std::size_t end_of(std::string_view line, std::string_view token)
{
    return static_cast<std::size_t>(token.data() - line.data()) + token.size();
}

// Where the day starts: the first digit after the year (past the blanks
// before the month word), or, for a numeric month, the first digit after the
// month itself.
std::size_t day_position(const marked_line& line, const token_pair& date)
{
    std::size_t position = end_of(line.text, *date.first);
    if (date.second)
        position = is_numeric_month(*date.second) ? end_of(line.text, *date.second)
                                                  : static_cast<std::size_t>(date.second->data() - line.text.data());
    while (position < line.text.size() && !is_digit(line.text[position]))
        ++position;
    return position;
}

// The bytes other than white space from first to column 80. Most often they
// are one token, which is copied in one move.
void squeeze_to_last_column(field_text& field, const marked_line& line, std::size_t first)
{
    std::size_t limit = column_limit(line);
    std::size_t begin = std::min(skip_white_space(line, first), limit);
    std::size_t end = std::min(next_unmarked(line.marks.text, begin), limit);
    if (skip_white_space(line, end) >= limit)
        assign_from_line(field, std::string_view(line.text.data() + begin, end - begin));
    else
        field.size = squeeze_columns(line.text, first, last_column, field.bytes);
}

// year-month-day. Nearly always each piece is short and is moved in one go,
// with no room to check.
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

bool take_time_line(comet_record& record, const marked_line& line, const line_start& start)
{
    // The year always exists: a time line has a digit after its first "=".
    token_pair date = scan_two_tokens(line, start.equals + 1);
    std::size_t day_start = day_position(line, date);
    std::optional<std::string_view> day = scan_token(line, day_start);

    assign_date(record.perihelion_time, *date.first, date.second ? month_number(*date.second) : std::string_view{},
                day.value_or(std::string_view{}));

    std::optional<std::size_t> equals = find_equals(line, day_start);
    if (!equals)
        return false;
    field_text& perihelion = record.long_perihelion;
    squeeze_to_last_column(perihelion, line, *equals + 1);
    // The first bytes of a character split at the column limit end the squeezed text.
    if (line.text.size() > last_column + 1 && *equals < last_column) {
        std::size_t kept_end = std::max(*equals + 1, whole_character_cut(line.text, last_column + 1));
        perihelion.size -= std::min(last_column + 1 - kept_end, perihelion.size);
    }
    return true;
}

bool has_eccentricity(const marked_line& line)
{
    return starts_with_pair(line, squeezed_start(line), 'e', column_limit(line));
}

bool take_node_line(run_state& state, const marked_line& line)
{
    comet_record& record = state.record;
    std::optional<std::size_t> node_equals;
    state.parser.block_has_eccentricity = has_eccentricity(line);
    if (state.parser.block_has_eccentricity) {
        std::size_t first_equals = *find_equals(line, 0);
        assign_token(record.eccentricity, scan_token(line, first_equals + 1));
        node_equals = find_equals(line, first_equals + 1);
        state.parser.expects_period_line = true;
    } else {
        assign_constant(record.eccentricity, eccentricity_without_e);
        node_equals = find_equals(line, 0);
    }
    if (!node_equals)
        return false;
    assign_token(record.long_node, scan_token(line, *node_equals + 1));
    return true;
}

// What a distance line leaves in the record, taken either way: the orbit
// is parabolic until a period line says otherwise.
void assign_distance_values(comet_record& record, std::string_view distance, std::string_view inclination)
{
    assign_from_line(record.perihelion_au, distance);
    assign_from_line(record.inclination, inclination);
    clear(record.semimajor_axis);
    assign_constant(record.period, parabolic_period);
}

bool take_distance_line(comet_record& record, const marked_line& line)
{
    std::optional<std::size_t> first = find_equals(line, 0);
    if (!first)
        return false;
    std::optional<std::size_t> second = find_equals(line, *first + 1);
    if (!second)
        return false;
    assign_distance_values(record, scan_token(line, *first + 1).value_or(std::string_view{}),
                           scan_token(line, *second + 1).value_or(std::string_view{}));
    return true;
}

bool take_period_line(comet_record& record, const marked_line& line)
{
    std::optional<std::size_t> first = find_equals(line, 0);
    std::optional<std::size_t> second = first ? find_equals(line, *first + 1) : std::nullopt;
    std::optional<std::size_t> third = second ? find_equals(line, *second + 1) : std::nullopt;
    if (!third)
        return false;
    assign_value_and_unit(record.semimajor_axis, scan_two_tokens(line, *first + 1));
    assign_value_and_unit(record.period, scan_two_tokens(line, *third + 1));
    return true;
}

bool is_heading(std::string_view line)
{
    return has_prefix(line, comet_prefix) || has_prefix(line, periodic_prefix);
}

void take_heading(run_state& state, std::string_view line)
{
    bool periodic = has_prefix(line, periodic_prefix);
    std::size_t name_column = periodic ? periodic_prefix.size() : comet_prefix.size();
    std::string_view name = copy_trimmed_columns(line, name_column, last_column);
    assign_from_line(state.record.name, name);
    state.parser.name_needs_quotes = holds_csv_special(name);
    state.parser.expects_period_line = periodic;
    state.parser.period_line_required = periodic;
    state.parser.step = parser_step::in_block;
    state.parser.seen_heading = true;
}

void report_lost(run_state& state, lost_reason reason)
{
    lost_block lost;
    lost.line_number = state.parser.time_line_number;
    lost.name = state.record.name.view();
    lost.reason = reason;
    report_lost_block(state, lost);
}

void complete_block(run_state& state)
{
    write_row(state);
    state.parser.step = parser_step::seeking_heading;
}

// What a block that ends without its optional period line leaves in the
// record: an orbit whose eccentricity is given has a period, just not a
// known one.
void end_without_period_line(run_state& state)
{
    if (state.parser.block_has_eccentricity)
        clear(state.record.period);
}

// A block waiting for an optional period line is already complete.
bool complete_without_period_line(run_state& state)
{
    if (state.parser.step != parser_step::want_period || state.parser.period_line_required)
        return false;
    end_without_period_line(state);
    complete_block(state);
    return true;
}

// A time line where no block can start: before any heading, or after the
// heading's block has given its row.
void note_skipped_time_line(run_state& state, std::string_view line)
{
    if (!explaining(state))
        return;
    marked_line marked = mark(line);
    if (!is_time_line(marked, squeezed_start(marked)))
        return;
    lost_block lost;
    lost.line_number = state.input.line_number;
    lost.reason = state.parser.seen_heading ? lost_reason::second_orbit : lost_reason::no_heading_before;
    if (state.parser.seen_heading)
        lost.name = state.record.name.view();
    report_lost_block(state, lost);
}

lost_reason heading_instead_of(parser_step awaited)
{
    return awaited == parser_step::want_node       ? lost_reason::heading_instead_of_node
           : awaited == parser_step::want_distance ? lost_reason::heading_instead_of_distance
                                                   : lost_reason::heading_instead_of_period;
}

bool block_in_progress(const parser_state& parser)
{
    return parser.step == parser_step::want_node || parser.step == parser_step::want_distance ||
           parser.step == parser_step::want_period;
}

// The block in progress ends here: one waiting only for its optional period
// line is complete; any other gives no row, for the reason given.
void end_block_in_progress(run_state& state, lost_reason reason)
{
    if (!complete_without_period_line(state) && block_in_progress(state.parser))
        report_lost(state, reason);
}

void take_block_line(run_state& state, const marked_line& line)
{
    parser_state& parser = state.parser;
    switch (parser.step) {
    case parser_step::seeking_heading:
        return;
    case parser_step::in_block: {
        line_start start = squeezed_start(line);
        if (!is_time_line(line, start))
            return;
        parser.time_line_number = state.input.line_number;
        if (take_time_line(state.record, line, start))
            parser.step = parser_step::want_node;
        else
            report_lost(state, lost_reason::no_equals_after_day);
        return;
    }
    case parser_step::want_node:
        if (take_node_line(state, line)) {
            parser.step = parser_step::want_distance;
        } else {
            parser.step = parser_step::in_block;
            report_lost(state, lost_reason::no_node_equals);
        }
        return;
    case parser_step::want_distance:
        if (!take_distance_line(state.record, line)) {
            parser.step = parser_step::in_block;
            report_lost(state, lost_reason::distance_line_short);
        } else if (parser.expects_period_line)
            parser.step = parser_step::want_period;
        else
            complete_block(state);
        return;
    case parser_step::want_period:
        if (take_period_line(state.record, line)) {
            complete_block(state);
        } else if (!complete_without_period_line(state)) {
            parser.step = parser_step::in_block;
            report_lost(state, lost_reason::period_line_short);
        }
        return;
    }
}

// Between blocks a line is a heading or nothing.
bool parse_line_between_blocks(run_state& state)
{
    std::string_view line;
    if (!read_line(state.input, line))
        return false;
    if (is_heading(line))
        take_heading(state, line);
    else
        note_skipped_time_line(state, line);
    return true;
}

// Under a heading every line is looked at closely: it comes with its marks.
bool parse_line_under_heading(run_state& state)
{
    marked_line line;
    if (!read_marked_line(state.input, line))
        return false;
    // A heading always starts a new block, wherever it stands; it first
    // completes a block that was only waiting for an optional period line.
    if (is_heading(line.text)) {
        end_block_in_progress(state, heading_instead_of(state.parser.step));
        take_heading(state, line.text);
    } else {
        take_block_line(state, line);
    }
    return true;
}

// Nearly every block is its heading, its time line, and at once its node,
// distance and period lines, each short enough for one word of marks. Such
// lines are taken here one after another, each with the effect its step
// has above, without the round through parse_line_under_heading for each.
// The first line that is not so plain is left to that round, which goes on
// from the same state.

// Lines up to this size have their marks, and every position the steps
// look at, in one word.
constexpr std::size_t plain_line_limit = 62;

// A line looked at in place: it is not read until its step takes it.
struct plain_line {
    std::string_view text;
    std::size_t length;  // through its line feed
    std::size_t offset;  // in the window
    std::uint64_t in_line;  // the bits of its bytes in a word of marks
    std::uint64_t equals;
    std::uint64_t words;  // bytes other than white space
};

std::size_t lowest_bit(std::uint64_t bits) { return static_cast<std::size_t>(__builtin_ctzll(bits)); }

// The first set bit at or after position, or 64: past the line's end.
std::size_t next_bit(std::uint64_t bits, std::size_t position)
{
    bits >>= position;
    return bits ? position + lowest_bit(bits) : 64;
}

// The token that begins at begin.
std::string_view token_at(const plain_line& line, std::size_t begin)
{
    return {line.text.data() + begin, lowest_bit(~line.words >> begin)};
}

// The token at or after position, white space skipped, if there is one.
std::optional<std::string_view> token_from(const plain_line& line, std::size_t position)
{
    std::size_t begin = next_bit(line.words, position);
    return begin < line.text.size() ? std::optional<std::string_view>(token_at(line, begin)) : std::nullopt;
}

std::size_t end_in_line(const plain_line& line, std::string_view token) { return end_of(line.text, token); }

// The marks of the bytes from a time line on, which hold the rest of its
// block when the block is plain: marked at once, its lines found by shifts.
struct plain_window {
    std::size_t from;  // where it starts in the reader's block
    window_marks marks;
};

// Lines that start this far into the window have their 64 bytes in it.
constexpr std::size_t window_reach = 64 * (window_words - 1);

// The word of marks for the 64 bytes at offset, below window_reach.
std::uint64_t word_at(const window_words_array& words, std::size_t offset)
{
    std::size_t index = offset / 64;
    return funnel_shift(words[index], words[index + 1], static_cast<unsigned>(offset % 64));
}

// The next line, when it lies in the window, is short enough and is not a
// heading or like one.
bool peek_plain_line(const line_reader& reader, const plain_window& window, plain_line& line)
{
    std::size_t offset = reader.position - window.from;
    if (offset >= window_reach)
        return false;
    const char* start = reader.block.data() + reader.position;
    if (start[0] == comet_prefix[0] || start[0] == periodic_prefix[0])
        return false;
    std::size_t size = lowest_bit(word_at(window.marks.ends, offset) | std::uint64_t{1} << 63);
    if (size > plain_line_limit || start[size] != '\n')
        return false;
    line.length = size + 1;
    while (size > 0 && static_cast<unsigned char>(start[size - 1]) < 0x20)
        --size;
    std::uint64_t in_line = size == 0 ? 0 : ~std::uint64_t{0} >> (64 - size);
    line.text = {start, size};
    line.offset = offset;
    line.in_line = in_line;
    line.equals = word_at(window.marks.equals, offset) & in_line;
    line.words = word_at(window.marks.text, offset) & in_line;
    return true;
}

// Most blocks go on at once with their time line; other lines are not
// worth marking a window for. Tells the T of a line that starts with
// blanks; any other line goes the long way.
bool may_be_time_line(const char* start)
{
    std::size_t blanks = leading_blanks(start);
    return blanks < 64 && start[blanks] == time_label;
}

void read_plain_line(line_reader& reader, const plain_line& line)
{
    reader.position += line.length;
    ++reader.line_number;
}

// The "=" positions, first to third, the first three of the line; 64 where
// there are fewer.
struct equals_positions {
    std::size_t first, second, third;
};

equals_positions first_equals(const plain_line& line)
{
    std::uint64_t first = line.equals, second = first & (first - 1), third = second & (second - 1);
    return {first ? lowest_bit(first) : 64, second ? lowest_bit(second) : 64, third ? lowest_bit(third) : 64};
}

bool take_plain_time_line(run_state& state, const plain_window& window, const plain_line& line)
{
    const char* bytes = line.text.data();
    std::size_t size = line.text.size();
    std::uint64_t first = line.words, second = first & (first - 1), third = second & (second - 1);
    if (third == 0 || bytes[lowest_bit(first)] != time_label || bytes[lowest_bit(second)] != '=' ||
        !is_digit(bytes[lowest_bit(third)]))
        return false;
    std::string_view year = token_at(line, lowest_bit(third));
    std::optional<std::string_view> month = token_from(line, end_in_line(line, year));
    if (!month)
        return false;
    // The window starts at the time line.
    std::uint64_t digits = window.marks.first_digits & line.in_line;
    std::size_t day_start = next_bit(digits, is_numeric_month(*month) ? end_in_line(line, *month)
                                                                      : static_cast<std::size_t>(month->data() - bytes));
    if (day_start >= size)
        return false;
    std::size_t equals = next_bit(line.equals, day_start);
    if (equals >= size)
        return false;
    std::optional<std::string_view> perihelion = token_from(line, equals + 1);
    // More than one token after the "=" is squeezed the long way.
    if (!perihelion || next_bit(line.words, end_in_line(line, *perihelion)) < size)
        return false;
    read_plain_line(state.input, line);
    comet_record& record = state.record;
    assign_date(record.perihelion_time, year, month_number(*month), token_at(line, day_start));
    assign_from_line(record.long_perihelion, *perihelion);
    state.parser.time_line_number = state.input.line_number;
    state.parser.step = parser_step::want_node;
    return true;
}

bool take_plain_node_line(run_state& state, const plain_line& line)
{
    // Whether a line gives its eccentricity is as good as random: all three
    // tests are made and the choice is made in values, without a branch.
    // The 64 bytes from the line's start are readable.
    const char* bytes = line.text.data();
    std::uint64_t first = line.words, second = first & (first - 1);
    int tests_passed = (second != 0) + (bytes[lowest_bit(first | std::uint64_t{1} << 63)] == 'e') +
                       (bytes[lowest_bit(second | std::uint64_t{1} << 63)] == '=');
    bool has_eccentricity = tests_passed == 3;
    equals_positions equals = first_equals(line);
    std::size_t node_equals = has_eccentricity ? equals.second : equals.first;
    if (node_equals >= line.text.size())
        return false;
    std::optional<std::string_view> given = token_from(line, equals.first + 1);
    std::optional<std::string_view> node = token_from(line, node_equals + 1);
    if ((has_eccentricity && !given) || !node)
        return false;
    std::string_view eccentricity =
        has_eccentricity ? given.value_or(std::string_view{}) : view_of(eccentricity_without_e);
    read_plain_line(state.input, line);
    comet_record& record = state.record;
    state.parser.block_has_eccentricity = has_eccentricity;
    state.parser.expects_period_line |= has_eccentricity;
    assign_from_line(record.eccentricity, eccentricity);
    assign_from_line(record.long_node, *node);
    state.parser.step = parser_step::want_distance;
    return true;
}

// Whether the first size bytes of the window hold a comma or a quote. The
// values of plain lines are tokens, which hold no white space: no other
// byte needs quotes in them.
bool holds_quoted_byte(const plain_window& window, std::size_t size)
{
    const window_words_array& quoted = window.marks.quoted;
    // Most windows hold none at all.
    static_assert(window_words == 4);
    if ((quoted[0] | quoted[1] | quoted[2] | quoted[3]) == 0)
        return false;
    std::uint64_t found = 0;
    for (std::size_t word = 0; word < window_words && 64 * word < size; ++word)
        found |= quoted[word] &
                 (size - 64 * word >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << (size - 64 * word)) - 1);
    return found != 0;
}

// The row of a block whose lines, read from the window, were all plain.
void complete_plain_block(run_state& state, const plain_window& window)
{
    if (state.parser.name_needs_quotes || holds_quoted_byte(window, state.input.position - window.from))
        return complete_block(state);
    write_unquoted_row(state);
    state.parser.step = parser_step::seeking_heading;
}

// Whether the next line is a heading: its first bytes hold no line end,
// so they are its text.
bool heading_comes_next(const line_reader& reader)
{
    static_assert(periodic_prefix.size() <= 64);
    if (reader.end - reader.position < 64)
        return false;
    return is_heading({reader.block.data() + reader.position, periodic_prefix.size()});
}

bool take_plain_distance_line(run_state& state, const plain_line& line)
{
    equals_positions equals = first_equals(line);
    if (equals.second >= line.text.size())
        return false;
    std::optional<std::string_view> distance = token_from(line, equals.first + 1);
    std::optional<std::string_view> inclination = token_from(line, equals.second + 1);
    if (!distance || !inclination)
        return false;
    read_plain_line(state.input, line);
    assign_distance_values(state.record, *distance, *inclination);
    state.parser.step = state.parser.expects_period_line ? parser_step::want_period : parser_step::seeking_heading;
    return true;
}

token_pair tokens_from(const plain_line& line, std::size_t position)
{
    token_pair pair;
    pair.first = token_from(line, position);
    if (pair.first)
        pair.second = token_from(line, end_in_line(line, *pair.first));
    return pair;
}

bool take_plain_period_line(run_state& state, const plain_line& line)
{
    equals_positions equals = first_equals(line);
    if (equals.third >= line.text.size())
        return false;
    read_plain_line(state.input, line);
    assign_value_and_unit(state.record.semimajor_axis, tokens_from(line, equals.first + 1));
    assign_value_and_unit(state.record.period, tokens_from(line, equals.third + 1));
    state.parser.step = parser_step::seeking_heading;
    return true;
}

// The window's line ends are the reader's for the word the next line starts
// in: the heading that usually follows is then read without marking again.
void keep_line_ends(line_reader& reader, const plain_window& window)
{
    std::size_t word = (reader.position - window.from) / 64;
    if (word >= window_words)
        return;
    reader.marked_from = window.from + 64 * word;
    reader.line_ends = window.marks.ends[word];
}

// Under a heading, before its time line: takes what follows as far as it is plain.
void take_plain_lines(run_state& state)
{
    const line_reader& reader = state.input;
    if (reader.end - reader.position < 64 * window_words || !may_be_time_line(reader.block.data() + reader.position))
        return;
    plain_window window;
    window.from = reader.position;
    mark_window(reader.block.data() + window.from, window_words, window.marks);
    plain_line line;
    if (!peek_plain_line(reader, window, line) || !take_plain_time_line(state, window, line) ||
        !peek_plain_line(reader, window, line) || !take_plain_node_line(state, line) ||
        !peek_plain_line(reader, window, line) || !take_plain_distance_line(state, line))
        return;
    if (state.parser.step == parser_step::want_period &&
        !(peek_plain_line(reader, window, line) && take_plain_period_line(state, line))) {
        if (state.parser.period_line_required || !heading_comes_next(reader))
            return;
        end_without_period_line(state);
    }
    complete_plain_block(state, window);
    keep_line_ends(state.input, window);
}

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
    return letters_matched == 3 ? month_numeral(candidate) : month_text;
}

// The steps are many small functions: built into this loop as one, their
// values stay in registers, for about an eighth fewer instructions on
// element-dense text.
[[gnu::flatten]] void convert_elements(run_state& state)
{
    for (;;) {
        if (state.parser.step == parser_step::in_block)
            take_plain_lines(state);
        // Between blocks only headings matter, and under a heading only they
        // and time lines, whose first byte is a T or white space: other lines
        // need not be read one by one. Explaining needs every line, since
        // time lines between blocks are told of too.
        if (state.parser.step == parser_step::seeking_heading && !explaining(state))
            skip_lines_unless_first_byte(state.input, comet_prefix[0], periodic_prefix[0]);
        else if (state.parser.step == parser_step::in_block && !explaining(state))
            skip_lines_unless_first_byte_low_or(state.input, comet_prefix[0], periodic_prefix[0], time_label);
        if (state.output.failed)
            break;
        bool read = state.parser.step == parser_step::seeking_heading ? parse_line_between_blocks(state)
                                                                      : parse_line_under_heading(state);
        if (!read)
            break;
    }
    // A failed run ends no block: it has no more rows to give.
    if (!state.input.failed && !state.output.failed)
        end_block_in_progress(state, lost_reason::input_ended);
}

}  // namespace cometcsv
