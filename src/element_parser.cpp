#include "element_parser.hpp"

#include "vocabulary.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>

namespace cometcsv {
namespace {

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

std::size_t end_of(std::string_view line, std::string_view token)
{
    return static_cast<std::size_t>(token.data() - line.data()) + token.size();
}

// Where the day starts: the first digit from where the month token says
// to look, or after the year where there is no month.
std::size_t day_position(const marked_line& line, const token_pair& date)
{
    std::size_t position = end_of(line.text, *date.first);
    if (date.second)
        position = static_cast<std::size_t>(date.second->data() - line.text.data()) + day_search_offset(*date.second);
    return position + first_digit(line.text.data() + position, line.text.size() - position);
}

// The bytes other than white space from first to column 80. Most often they
// are one token, which is copied in one move.
void squeeze_to_last_column(field_text& field, const marked_line& line, std::size_t first)
{
    std::size_t limit = column_limit(line);
    std::size_t begin = std::min(skip_white_space(line, first), limit);
    std::size_t end = std::min(skip_token(line, begin), limit);
    if (skip_white_space(line, end) >= limit)
        assign_from_line(field, std::string_view(line.text.data() + begin, end - begin));
    else
        field.size = squeeze_columns(line.text, first, last_column, field.bytes);
}

// The steps, one for each kind of line. Each takes what its line gives into
// the record and tells whether the line was what the block needed.

// How a line fared in its step.
struct step_result {
    bool taken = false;
    // A value whose printed label gives it to another element, as where the
    // text is in two columns: then the block gives no row.
    std::string_view misplaced_label;
    labelled_value misplaced{};
    // A value that cannot be what its label says: then too the block gives no row.
    value_fault fault = value_fault::none;
    column_label faulty_element{};
    std::string_view faulty_value;
};

// Notes the first value that cannot be what its element is.
void check_value(step_result& result, column_label element, value_fault fault, std::string_view value)
{
    if (fault == value_fault::none || result.fault != value_fault::none)
        return;
    result.fault = fault;
    result.faulty_element = element;
    result.faulty_value = value;
}

void check_value(step_result& result, column_label element, std::string_view value)
{
    check_value(result, element, check_element(element, value), value);
}

bool gives_no_row(const step_result& result)
{
    return !result.misplaced_label.empty() || result.fault != value_fault::none;
}

constexpr std::uint8_t label_bit(column_label label) { return static_cast<std::uint8_t>(1u << static_cast<unsigned>(label)); }

// Notes the value after the "=" at equals as misplaced when its label is a
// word of the label vocabulary that names none of the allowed elements. A
// label the vocabulary does not know is never a reason.
template <std::uint8_t allowed>
void check_label(step_result& result, const marked_line& line, std::size_t equals, labelled_value value)
{
    std::string_view label = label_before(line, equals);
    // Nearly always the first byte alone shows that no other label is there.
    constexpr std::uint64_t allowed_entries = label_entries_of(allowed);
    if ((label_candidates(label) & ~allowed_entries) == 0)
        return;
    std::uint8_t id = find_label(label);
    if (id == no_label || (id < column_label_count && (allowed & (1u << id))) || !result.misplaced_label.empty())
        return;
    result.misplaced_label = label;
    result.misplaced = value;
}

// Squeezed, the line begins with "T=" and a digit; the "=" found is the line's first.
bool is_time_line(const marked_line& line, const line_start& start)
{
    std::size_t limit = column_limit(line);
    return starts_with_pair(line, start, time_label, limit) && start.value < limit &&
           is_digit(line.text[start.value]);
}

// Not taken when no "=" follows the day.
step_result take_time_line(comet_record& record, parser_state& parser, const marked_line& line, const line_start& start)
{
    step_result result;
    // The year always exists: a time line has a digit after its first "=".
    token_pair date = scan_two_tokens(line, start.equals + 1);
    std::size_t day_start = day_position(line, date);
    std::optional<std::string_view> day = scan_token(line, day_start);
    std::string_view month = date.second ? month_number(*date.second) : std::string_view{};

    assign_date(record.perihelion_time, *date.first, month, day.value_or(std::string_view{}));
    parser.year_size = static_cast<std::uint16_t>(date.first->size());
    parser.month_size = static_cast<std::uint16_t>(month.size());

    std::optional<std::size_t> equals = find_equals(line, day_start);
    if (!equals)
        return result;
    result.taken = true;
    check_label<label_bit(column_label::perihelion)>(result, line, *equals, labelled_value::time_second);
    value_fault date_fault = check_date(*date.first, month, day.value_or(std::string_view{}));
    check_value(result, column_label::time, date_fault,
                date_fault == value_fault::year_not_a_number ? *date.first : day.value_or(std::string_view{}));
    field_text& perihelion = record.long_perihelion;
    squeeze_to_last_column(perihelion, line, *equals + 1);
    // The first bytes of a character split at the column limit end the squeezed text.
    if (line.text.size() > last_column + 1 && *equals < last_column) {
        std::size_t kept_end = std::max(*equals + 1, whole_character_cut(line.text, last_column + 1));
        perihelion.size -= std::min(last_column + 1 - kept_end, perihelion.size);
    }
    check_value(result, column_label::perihelion, perihelion.view());
    return result;
}

bool has_eccentricity(const marked_line& line)
{
    return starts_with_pair(line, squeezed_start(line), eccentricity_label, column_limit(line));
}

// Not taken when the line has no "=" for the node.
step_result take_node_line(comet_record& record, parser_state& parser, const marked_line& line)
{
    step_result result;
    std::optional<std::size_t> node_equals;
    parser.block_has_eccentricity = has_eccentricity(line);
    if (parser.block_has_eccentricity) {
        std::size_t first_equals = *find_equals(line, 0);
        std::optional<std::string_view> eccentricity = scan_token(line, first_equals + 1);
        // The value is checked where it stands in the line, not read back from the record.
        check_value(result, column_label::eccentricity, eccentricity.value_or(std::string_view{}));
        assign_token(record.eccentricity, eccentricity);
        node_equals = find_equals(line, first_equals + 1);
        parser.expects_period_line = true;
    } else {
        node_equals = find_equals(line, 0);
    }
    if (!node_equals)
        return result;
    result.taken = true;
    if (parser.block_has_eccentricity)
        check_label<label_bit(column_label::node)>(result, line, *node_equals, labelled_value::node_second);
    else
        check_label<label_bit(column_label::node) | label_bit(column_label::eccentricity)>(result, line, *node_equals, labelled_value::node_first);
    std::optional<std::string_view> node = scan_token(line, *node_equals + 1);
    check_value(result, column_label::node, node.value_or(std::string_view{}));
    assign_token(record.long_node, node);
    return result;
}

// Not taken when the line has fewer than two "=".
step_result take_distance_line(comet_record& record, parser_state& parser, const marked_line& line)
{
    step_result result;
    std::optional<std::size_t> first = find_equals(line, 0);
    std::optional<std::size_t> second = first ? find_equals(line, *first + 1) : std::nullopt;
    if (!second)
        return result;
    result.taken = true;
    check_label<label_bit(column_label::distance)>(result, line, *first, labelled_value::distance_first);
    check_label<label_bit(column_label::inclination)>(result, line, *second, labelled_value::distance_second);
    std::optional<std::string_view> distance = scan_token(line, *first + 1);
    std::optional<std::string_view> inclination = scan_token(line, *second + 1);
    check_value(result, column_label::distance, distance.value_or(std::string_view{}));
    check_value(result, column_label::inclination, inclination.value_or(std::string_view{}));
    assign_token(record.perihelion_au, distance);
    assign_token(record.inclination, inclination);
    parser.has_period_line = false;
    return result;
}

// Not taken when the line has fewer than three "=".
step_result take_period_line(comet_record& record, parser_state& parser, const marked_line& line)
{
    step_result result;
    std::optional<std::size_t> first = find_equals(line, 0);
    std::optional<std::size_t> second = first ? find_equals(line, *first + 1) : std::nullopt;
    std::optional<std::size_t> third = second ? find_equals(line, *second + 1) : std::nullopt;
    if (!third)
        return result;
    result.taken = true;
    parser.has_period_line = true;
    check_label<label_bit(column_label::semimajor_axis)>(result, line, *first, labelled_value::period_first);
    check_label<label_bit(column_label::period)>(result, line, *third, labelled_value::period_third);
    assign_value_and_unit(record.semimajor_axis, scan_two_tokens(line, *first + 1));
    assign_value_and_unit(record.period, scan_two_tokens(line, *third + 1));
    return result;
}

void take_heading(comet_record& record, parser_state& parser, std::string_view line, const heading_match& heading)
{
    std::string_view name = trimmed_columns(line, heading.name_column, last_column);
    assign_from_line(record.name, name);
    parser.name_needs_quotes = holds_csv_special(name);
    parser.expects_period_line = heading.periodic;
    parser.period_line_required = heading.periodic;
    parser.step = parser_step::in_block;
    parser.seen_heading = true;
    parser.scope_ended_at = 0;
}

// A line that ends the scope of the heading in force, or unknown.
line_kind boundary_of(std::string_view line)
{
    return held_only_a_form_feed(line) ? line_kind::form_feed : scope_boundary(line);
}

// The same for a line with its marks, which show where its text begins
// and ends without a look at its bytes.
line_kind boundary_of(const marked_line& line)
{
    if (held_only_a_form_feed(line.text))
        return line_kind::form_feed;
    std::size_t first = std::min(skip_white_space(line, 0), line.text.size());
    return scope_boundary(line.text, line.text.substr(first, std::max(end_of_text(line), first) - first));
}

// The lines after the time line, in the order they come, and why the block
// gives no row when one cannot be taken.
struct block_step {
    parser_step awaited;
    lost_reason not_taken;
    lost_reason heading_instead;
    lost_reason boundary_instead;
};

constexpr block_step block_steps[] = {
    {parser_step::want_node, lost_reason::no_node_equals, lost_reason::heading_instead_of_node,
     lost_reason::boundary_instead_of_node},
    {parser_step::want_distance, lost_reason::distance_line_short, lost_reason::heading_instead_of_distance,
     lost_reason::boundary_instead_of_distance},
    {parser_step::want_period, lost_reason::period_line_short, lost_reason::heading_instead_of_period,
     lost_reason::boundary_instead_of_period},
};

const block_step& step_for(parser_step awaited)
{
    constexpr std::size_t first = static_cast<std::size_t>(parser_step::want_node);
    static_assert([] {
        for (std::size_t index = 0; index < std::size(block_steps); ++index)
            if (static_cast<std::size_t>(block_steps[index].awaited) != first + index)
                return false;
        return true;
    }());
    return block_steps[static_cast<std::size_t>(awaited) - first];
}

// The step that takes the line awaited. Called directly rather than through
// the table, so that each is built into the loop.
step_result take_awaited_line(parser_step awaited, comet_record& record, parser_state& parser, const marked_line& line)
{
    switch (awaited) {
    case parser_step::want_node: return take_node_line(record, parser, line);
    case parser_step::want_distance: return take_distance_line(record, parser, line);
    case parser_step::want_period: return take_period_line(record, parser, line);
    default: return {};
    }
}

// The step after the line awaited was taken; seeking_heading once the block is complete.
parser_step step_after(parser_step taken, const parser_state& parser)
{
    if (taken == parser_step::want_period ||
        (taken == parser_step::want_distance && !parser.expects_period_line))
        return parser_step::seeking_heading;
    return static_cast<parser_step>(static_cast<int>(taken) + 1);
}

bool block_in_progress(const parser_state& parser)
{
    return parser.step == parser_step::want_node || parser.step == parser_step::want_distance ||
           parser.step == parser_step::want_period;
}

// What the loop of one reading works with; the steps above get only their part.
struct element_run {
    line_reader& input;
    comet_record& record;
    parser_state& parser;
    finished_orbit& finished;
    output_department& output;
    const lost_block_sink& lost;
    // Asked once: the steps' writes to the record could otherwise make every
    // line load the sink again.
    bool explain;
};

lost_block lost_in_block(const element_run& run, lost_reason reason)
{
    lost_block lost;
    lost.line_number = run.parser.time_line_number;
    lost.name = run.record.name.view();
    lost.reason = reason;
    return lost;
}

void report_lost(const element_run& run, lost_reason reason) { report_lost_block(run.lost, lost_in_block(run, reason)); }

// A block whose taken line gives no row: a value labelled for another
// element, else a value that cannot be what it is.
void report_no_row(const element_run& run, const step_result& result)
{
    if (!result.misplaced_label.empty()) {
        lost_block lost = lost_in_block(run, lost_reason::labelled_otherwise);
        lost.value = result.misplaced;
        lost.label = result.misplaced_label;
        report_lost_block(run.lost, lost);
        return;
    }
    lost_block lost = lost_in_block(run, lost_reason::value_fault);
    lost.element = result.faulty_element;
    lost.fault = result.fault;
    lost.value_text = result.faulty_value;
    report_lost_block(run.lost, lost);
}

// The heading's scope ends at the line just read: no block starts under it again.
void end_scope(const element_run& run, line_kind kind)
{
    run.parser.step = parser_step::seeking_heading;
    run.parser.scope_ended_at = lines_read(run.input);
    run.parser.scope_ended_by = kind;
}

// The block's values as printed go to the output: e only from an e= node
// line, a and P only from a period line.
void complete_block(const element_run& run)
{
    const parser_state& parser = run.parser;
    constexpr std::uint8_t always_printed = printed_bit(column_label::time) | printed_bit(column_label::distance) |
                                            printed_bit(column_label::perihelion) | printed_bit(column_label::node) |
                                            printed_bit(column_label::inclination);
    constexpr std::uint8_t period_line = printed_bit(column_label::semimajor_axis) | printed_bit(column_label::period);
    finished_orbit& orbit = run.finished;
    orbit.printed = always_printed | (parser.block_has_eccentricity ? printed_bit(column_label::eccentricity) : 0) |
                    (parser.has_period_line ? period_line : 0);
    orbit.year_size = parser.year_size;
    orbit.month_size = parser.month_size;
    orbit.may_need_quotes = parser.name_needs_quotes || parser.lines_may_need_quotes;
    orbit.line_number = parser.time_line_number;
    if (std::optional<lost_reason> reason = take_orbit(run.output, orbit))
        report_lost(run, *reason);
    run.parser.step = parser_step::seeking_heading;
}

// A block waiting for an optional period line is already complete.
bool complete_without_period_line(const element_run& run)
{
    if (run.parser.step != parser_step::want_period || run.parser.period_line_required)
        return false;
    complete_block(run);
    return true;
}

// The block in progress ends here: one waiting only for its optional period
// line is complete; any other gives no row, for the reason given.
void end_block_in_progress(const element_run& run, lost_reason reason, line_kind ended_by = line_kind::unknown)
{
    if (complete_without_period_line(run) || !block_in_progress(run.parser))
        return;
    lost_block lost = lost_in_block(run, reason);
    lost.ended_by = ended_by;
    lost.ended_at = lines_read(run.input);
    report_lost_block(run.lost, lost);
}

// A time line where no block can start: before any heading, or after the
// heading's block has given its row.
void note_skipped_time_line(const element_run& run, std::string_view line)
{
    if (!run.explain)
        return;
    marked_line marked = mark(line);
    if (!is_time_line(marked, squeezed_start(marked)))
        return;
    lost_block lost;
    lost.line_number = lines_read(run.input);
    bool in_scope = run.parser.seen_heading && run.parser.scope_ended_at == 0;
    lost.reason = in_scope ? lost_reason::second_orbit : lost_reason::no_heading_before;
    if (in_scope)
        lost.name = run.record.name.view();
    lost.ended_at = run.parser.scope_ended_at;
    lost.ended_by = run.parser.scope_ended_by;
    report_lost_block(run.lost, lost);
}

void look_for_time_line(const element_run& run, const marked_line& line)
{
    line_start start = squeezed_start(line);
    if (!is_time_line(line, start)) {
        if (line_kind kind = boundary_of(line); kind != line_kind::unknown)
            end_scope(run, kind);
        return;
    }
    parser_state& parser = run.parser;
    parser.time_line_number = lines_read(run.input);
    parser.lines_may_need_quotes = line.may_need_quotes;
    step_result result = take_time_line(run.record, parser, line, start);
    if (!result.taken)
        report_lost(run, lost_reason::no_equals_after_day);
    else if (gives_no_row(result))
        report_no_row(run, result);
    else
        parser.step = parser_step::want_node;
}

void take_block_line(const element_run& run, const marked_line& line)
{
    parser_state& parser = run.parser;
    if (parser.step == parser_step::in_block)
        return look_for_time_line(run, line);
    parser_step awaited = parser.step;
    const block_step& step = step_for(awaited);
    parser.lines_may_need_quotes |= line.may_need_quotes;
    step_result result = take_awaited_line(awaited, run.record, parser, line);
    if (result.taken && !gives_no_row(result)) {
        parser.step = step_after(awaited, parser);
        if (parser.step == parser_step::seeking_heading)
            complete_block(run);
    } else if (result.taken) {
        parser.step = parser_step::in_block;
        report_no_row(run, result);
    } else if (line_kind kind = boundary_of(line); kind != line_kind::unknown) {
        end_block_in_progress(run, step.boundary_instead, kind);
        end_scope(run, kind);
    } else if (!complete_without_period_line(run)) {
        parser.step = parser_step::in_block;
        report_lost(run, step.not_taken);
    }
}

// A cut line is told of once all that it caused is told, as the line that
// begins the next part of a large file is.
void tell_of_line_read_last(const element_run& run)
{
    if (run.explain)
        tell_of_cut_time_label(run.input, run.lost);
}

// Between blocks a line is a heading or nothing.
bool parse_line_between_blocks(const element_run& run)
{
    std::string_view line;
    if (!read_line(run.input, line))
        return false;
    if (std::optional<heading_match> heading = match_heading(line)) {
        take_heading(run.record, run.parser, line, *heading);
    } else if (line_kind kind = boundary_of(line); kind != line_kind::unknown) {
        // Told of only: between blocks no row can start without a heading.
        if (run.parser.seen_heading && run.parser.scope_ended_at == 0)
            end_scope(run, kind);
    } else {
        note_skipped_time_line(run, line);
    }
    return true;
}

// Under a heading every line is looked at closely: it comes with its marks.
// The lines of a block follow one another, and are taken in one go.
bool parse_lines_under_heading(const element_run& run)
{
    do {
        tell_of_line_read_last(run);
        marked_line line;
        if (!read_marked_line(run.input, line))
            return false;
        // A heading always starts a new block, wherever it stands; it first
        // completes a block that was only waiting for an optional period line.
        if (std::optional<heading_match> heading = match_heading(line.text)) {
            if (block_in_progress(run.parser))
                end_block_in_progress(run, step_for(run.parser.step).heading_instead);
            take_heading(run.record, run.parser, line.text, *heading);
            return true;
        }
        take_block_line(run, line);
    } while (block_in_progress(run.parser));
    return true;
}

// The first bytes of the lines that matter under a heading, before its time line.
constexpr byte_set lines_under_a_heading = [] {
    byte_set wanted;
    for (char byte : {comet_heading_first, periodic_heading_first, time_label})
        wanted.add(byte);
    for (int byte = 0; byte < 256; ++byte)
        if (scope_boundary_first_bytes[static_cast<std::size_t>(byte)])
            wanted.add(static_cast<char>(byte));
    for (int byte = 0; byte <= 0x20; ++byte)
        if (byte != '\n')
            wanted.add(static_cast<char>(byte));
    return wanted;
}();

}  // namespace

// The steps are many small functions: built into this loop as one, their
// values stay in registers.
[[gnu::flatten]] void convert_elements(line_reader& input, element_reading& reading, output_department& output,
                                       const lost_block_sink& lost)
{
    const element_run run{input, reading.record, reading.parser, reading.finished, output, lost, explaining(lost)};
    reading.finished.name = &reading.record.name;
    reading.finished.values = &reading.record;
    if (run.explain)
        watch_cut_lines(input);
    for (;;) {
        tell_of_line_read_last(run);
        // Between blocks only headings matter, and under a heading only they,
        // time lines, whose first byte is a T or white space, and the lines
        // that end a heading's scope: other lines need not be read one by
        // one. Explaining needs every line, since time lines between blocks
        // are told of too.
        if (run.parser.step == parser_step::seeking_heading && !run.explain)
            skip_lines_unless_first_byte(input, comet_heading_first, periodic_heading_first);
        else if (run.parser.step == parser_step::in_block && !run.explain)
            skip_lines_unless_first_byte_in(input, lines_under_a_heading);
        if (output.failed)
            break;
        bool read = run.parser.step == parser_step::seeking_heading ? parse_line_between_blocks(run)
                                                                    : parse_lines_under_heading(run);
        if (!read)
            break;
    }
    tell_of_line_read_last(run);
    // A failed run ends no block: it has no more rows to give.
    if (!read_failed(input) && !output.failed)
        end_block_in_progress(run, lost_reason::input_ended);
}

}  // namespace cometcsv
