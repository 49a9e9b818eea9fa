// What every conversion of any bytes must give, checked by running the
// conversion the program runs, in process.
#include "conversion_invariants.hpp"

#include "conversion.hpp"
#include "driver.hpp"
#include "output_orbits.hpp"
#include "parallel_conversion.hpp"
#include "vocabulary.hpp"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

namespace cometcsv::fuzzing {
namespace {

struct memory_input {
    std::string_view bytes;
    std::size_t chunk;
    std::size_t position = 0;
};

long read_memory(void* context, char* buffer, std::size_t capacity)
{
    auto& input = *static_cast<memory_input*>(context);
    std::size_t count = std::min({input.bytes.size() - input.position, capacity, input.chunk});
    input.bytes.copy(buffer, count, input.position);
    input.position += count;
    return static_cast<long>(count);
}

bool write_memory(void* context, const char* bytes, std::size_t size)
{
    static_cast<std::string*>(context)->append(bytes, size);
    return true;
}

struct outcome {
    std::string output;
    std::int64_t record_count = 0;
    bool failed = false;
};

void explain_to(void* context, const lost_block& lost)
{
    append_explanation(*static_cast<std::string*>(context), lost);
}

outcome convert(std::string_view input, std::size_t chunk, reading chosen, std::string* explanations = nullptr,
                output_format format = output_format::csv)
{
    memory_input source{input, chunk};
    outcome result;
    // The start state, every time, in storage reused so that no run pays for
    // mapping a fresh one.
    static auto* state = new run_state;
    start_run(*state, {chosen, format, standard_equinox}, {read_memory, &source}, {write_memory, &result.output},
              explanations ? lost_block_sink{explain_to, explanations} : lost_block_sink{});
    run_conversion(*state);
    result.failed = state->input.failed || state->output.failed;
    result.record_count = state->output.record_count;
    return result;
}

// Reads one CSV record as a strict reader would, its fields' texts into
// values; returns its field count, or -1 when the record is malformed (a
// stray quote, no line end).
int read_record(std::string_view csv, std::size_t& position, std::vector<std::string>& values)
{
    int fields = 1;
    bool quoted = false;
    bool field_start = true;
    values.assign(1, std::string());
    for (; position < csv.size(); ++position) {
        char byte = csv[position];
        if (quoted) {
            if (byte == '"') {
                if (position + 1 < csv.size() && csv[position + 1] == '"')
                    values.back() += csv[++position];
                else
                    quoted = false;
            } else {
                values.back() += byte;
            }
            continue;
        }
        if (byte == '"') {
            if (!field_start)
                return -1;
            quoted = true;
            field_start = false;
        } else if (byte == ',') {
            ++fields;
            field_start = true;
            values.emplace_back();
        } else if (byte == '\n') {
            ++position;
            return fields;
        } else if (byte == '\r') {
            return -1;  // a bare carriage return ends a record for some readers
        } else {
            if (!field_start && position > 0 && csv[position - 1] == '"')
                return -1;
            field_start = false;
            values.back() += byte;
        }
    }
    return -1;
}

std::string without_white_space(std::string_view text)
{
    std::string kept;
    for (char byte : text)
        if (!is_white_space(byte))
            kept += byte;
    return kept;
}

// Every value of a row but the name, the date and the defaults is printed
// in the input: no value is made up or taken from elsewhere. A semimajor
// axis or period is looked for without its unit, which may stand after
// several values.
bool values_occur_in(const std::vector<std::string>& row, const std::string& input_without_blanks)
{
    for (std::size_t column = 2; column < row.size(); ++column) {
        std::string value = row[column];
        if (column >= 7)
            value = value.substr(0, value.find(' '));
        bool default_value = (column == 3 && value == eccentricity_without_e.view()) ||
                             value == parabolic_period.view() || value.empty();
        if (!default_value && input_without_blanks.find(without_white_space(value)) == std::string::npos)
            return false;
    }
    return true;
}

// Physical lines that begin with a heading prefix: every row needs one.
std::int64_t heading_lines(std::string_view input)
{
    std::int64_t headings = 0;
    for (std::size_t start = 0; start < input.size();) {
        std::string_view line = input.substr(start);
        if (is_heading(line))
            ++headings;
        std::size_t feed = input.find('\n', start);
        start = feed == std::string_view::npos ? input.size() : feed + 1;
    }
    return headings;
}

// The input as a file read at any offset, at most chunk bytes a read.
struct memory_file {
    std::string_view bytes;
    std::size_t chunk;
};

long read_memory_at(void* context, char* buffer, std::size_t capacity, std::int64_t offset)
{
    auto& file = *static_cast<memory_file*>(context);
    if (offset >= static_cast<std::int64_t>(file.bytes.size()))
        return 0;
    return static_cast<long>(file.bytes.copy(buffer, std::min(capacity, file.chunk), static_cast<std::size_t>(offset)));
}

// The input cut into parts at every heading line, as large files are, on
// two threads whose later part holds only a few bytes before it waits its
// turn, against the whole pass's rows and, when given, its explanations;
// by small reads or whole ones.
bool converts_the_same_in_parts(std::string_view input, reading chosen, std::size_t chunk, const outcome& whole,
                                const std::string* whole_explanations)
{
    // The header is the driver's, written once before any part.
    std::string parts_output(header_of(output_format::csv)), parts_explanations;
    explanation_output explanations;
    explanations.sink = {write_memory, &parts_explanations};
    explanations.word = append_explanation;
    parallel_settings settings{2, 32, chosen, whole_explanations != nullptr, 64};
    // Rounds of a few spans, so that parts wait for a later round's cut.
    settings.round_spans = 3;
    memory_file file{input, chunk};
    run_outcome parts =
        convert_in_parallel({read_memory_at, &file, static_cast<std::int64_t>(input.size())},
                            {write_memory, &parts_output}, explanations, settings);
    return parts_output == whole.output && parts_explanations == (whole_explanations ? *whole_explanations : "") &&
           parts.record_count == whole.record_count && !parts.input_failed && !parts.output_failed;
}

// Which inputs are also converted in parts, and how: a part of the inputs,
// so that the fuzzer keeps its pace, picked by their bytes so that a
// replayed input is checked as it was found.
struct parts_check {
    bool run = false;
    bool explain = false;
    bool small_reads = false;
};

std::uint64_t hash_of(std::string_view input)
{
    std::uint64_t hash = 14695981039346656037u;
    for (char byte : input)
        hash = (hash ^ static_cast<unsigned char>(byte)) * 1099511628211u;
    return hash;
}

parts_check parts_check_for(std::string_view input)
{
    std::uint64_t hash = hash_of(input);
    return {hash % 8 == 0, (hash >> 3 & 1) != 0, (hash >> 4 & 1) != 0};
}

// How many lines the output holds, each ended by a line feed and each
// passing check; -1 where one does not.
template <typename Check>
std::int64_t lines_that_pass(std::string_view output, Check check)
{
    std::int64_t count = 0;
    for (std::size_t start = 0; start < output.size(); ++count) {
        std::size_t end = output.find('\n', start);
        if (end == std::string::npos || !check(output.substr(start, end - start)))
            return -1;
        start = end + 1;
    }
    return count;
}

// With the equinox given, every row of the label reading is a line of the
// orbit formats, but those the comet format's columns cannot hold, which
// are told of: the comet format's of 168 columns, XEphem's of 10, 11 or 13
// fields by its kind.
bool orbit_lines_match_the_rows(std::string_view input, const outcome& rows, output_format format)
{
    std::string explanations;
    outcome lines = convert(input, input.size() + 1, reading::by_labels, &explanations, format);
    std::int64_t not_fitting = 0;
    for (std::string_view refusal : {"the year, q, e or an angle does not fit the format\n",
                                     "no eccentricity is printed, and the format needs one\n"})
        for (std::size_t at = 0; (at = explanations.find(refusal, at)) != std::string::npos; ++at)
            ++not_fitting;
    std::int64_t count = lines_that_pass(lines.output, [format](std::string_view line) {
        if (format == output_format::mpc)
            return line.size() == mpc_line_length;
        std::size_t fields = static_cast<std::size_t>(std::count(line.begin(), line.end(), ',')) + 1;
        std::size_t kind = line.find(',') + 1;
        return kind < line.size() && fields == (line[kind] == 'e' ? 13u : line[kind] == 'p' ? 10u : 11u);
    });
    return count == lines.record_count && count + not_fitting == rows.record_count && !lines.failed;
}

// The tables for analysis write every row the CSV writes: in JSON, one
// object a line, its bytes valid UTF-8 and no control byte unescaped.
bool json_lines_match_the_rows(std::string_view input, const outcome& rows)
{
    outcome lines = convert(input, input.size() + 1, reading::by_labels, nullptr, output_format::jsonl);
    std::int64_t count = lines_that_pass(lines.output, [](std::string_view line) {
        if (line.size() < 2 || line.front() != '{' || line.back() != '}')
            return false;
        for (std::size_t at = 0; at < line.size();) {
            auto byte = static_cast<unsigned char>(line[at]);
            std::size_t length = byte < 0x80 ? 1 : byte >= 0xc2 && byte <= 0xdf ? 2 : byte >= 0xe0 && byte <= 0xef ? 3
                                                 : byte >= 0xf0 && byte <= 0xf4 ? 4 : 0;
            if (byte < 0x20 || length == 0 || at + length > line.size())
                return false;
            for (std::size_t k = 1; k < length; ++k)
                if ((static_cast<unsigned char>(line[at + k]) & 0xc0) != 0x80)
                    return false;
            at += length;
        }
        return true;
    });
    return count == rows.record_count && lines.record_count == rows.record_count;
}

// A block's orbit lines may wait for the line after it, which small reads
// deliver one by one where whole reads pass over lines in bulk.
bool orbit_lines_read_the_same_in_pieces(std::string_view input, output_format format)
{
    return convert(input, 7, reading::by_labels, nullptr, format).output ==
           convert(input, input.size() + 1, reading::by_labels, nullptr, format).output;
}

// Tokens that can start the time of a set in the label reading.
bool is_time_label_token(std::string_view token)
{
    for (const label_word& entry : label_words) {
        if (entry.label != as_id(column_label::time))
            continue;
        std::string_view label = entry.word;
        if (token == label || (token.starts_with(label) && token.size() > label.size() &&
                               token[label.size()] == '='))
            return true;
    }
    return false;
}

// Every row of the label reading needs a date behind a time label, and a
// date takes at least two of its line's tokens; or, printed in words, five
// values with a digit each (a date or a Julian date, q, Peri., Node, Incl.).
std::int64_t possible_label_rows(std::string_view input)
{
    std::int64_t rows = 0;
    std::int64_t tokens_with_digit = 0;
    for (std::size_t start = 0; start < input.size();) {
        std::size_t feed = input.find('\n', start);
        std::size_t end = feed == std::string_view::npos ? input.size() : feed;
        std::string_view line = input.substr(start, end - start);
        std::int64_t tokens = 0;
        bool has_time_label = false;
        for (std::size_t at = 0; at < line.size();) {
            while (at < line.size() && is_white_space(line[at]))
                ++at;
            std::size_t token_start = at;
            while (at < line.size() && !is_white_space(line[at]))
                ++at;
            if (at > token_start) {
                std::string_view token = line.substr(token_start, at - token_start);
                ++tokens;
                has_time_label |= is_time_label_token(token);
                tokens_with_digit += std::any_of(token.begin(), token.end(), is_digit);
            }
        }
        if (has_time_label)
            rows += tokens / 2;
        start = end + 1;
    }
    return rows + tokens_with_digit / 5;
}

}  // namespace

namespace {

// The input as a web copy whose line feeds were lost holds it: one line.
std::string joined_into_one_line(std::string_view input)
{
    std::string line(input);
    for (char& byte : line)
        if (byte == '\n')
            byte = ' ';
    return line;
}

const char* broken_invariant(std::string_view input, reading chosen, bool joined);

}  // namespace

const char* broken_invariant(std::string_view input, reading chosen) { return broken_invariant(input, chosen, false); }

namespace {

const char* broken_invariant(std::string_view input, reading chosen, bool joined)
{
    outcome first = convert(input, input.size() + 1, chosen);
    if (first.failed)
        return "a conversion from memory never fails";
    std::string_view csv = first.output;
    if (!csv.starts_with(csv_header))
        return "output starts with the header";
    std::size_t position = csv_header.size();
    std::int64_t rows = 0;
    std::vector<std::string> row;
    std::string input_without_blanks = without_white_space(input);
    while (position < csv.size()) {
        if (read_record(csv, position, row) != 9)
            return "every row reads as nine fields";
        if (!values_occur_in(row, input_without_blanks))
            return "every value of a row but the name, the date and the defaults is printed in the input";
        ++rows;
    }
    if (rows != first.record_count)
        return "rows written equal the count reported";
    if (chosen == reading::by_position && rows > heading_lines(input))
        return "every row has a heading line before it";
    if (chosen == reading::by_labels && rows > possible_label_rows(input))
        return "every row has a date behind a time label";
    // Whole reads let the reader take most blocks at once, small ones line
    // by line: both give the same rows, and tell of the same lost blocks.
    // Explaining changes no row.
    if (convert(input, 7, chosen).output != first.output)
        return "read sizes do not change the output";
    std::string whole_explanations, piece_explanations;
    if (convert(input, input.size() + 1, chosen, &whole_explanations).output != first.output)
        return "the same bytes convert the same, explained or not";
    if (convert(input, 7, chosen, &piece_explanations).output != first.output)
        return "read sizes do not change the output explained";
    if (piece_explanations != whole_explanations)
        return "read sizes do not change the explanations";
    if (chosen == reading::by_labels) {
        std::uint64_t hash = hash_of(input);
        if (hash % 4 == 1 && !orbit_lines_match_the_rows(input, first, output_format::mpc))
            return "with the equinox given, every row is a line of the comet format";
        if (hash % 4 == 2 && !orbit_lines_match_the_rows(input, first, output_format::xephem))
            return "with the equinox given, every row is an XEphem line";
        if (hash % 4 == 3 && !orbit_lines_read_the_same_in_pieces(input, output_format::xephem))
            return "read sizes do not change the orbit lines";
        if (hash % 5 == 4 && !json_lines_match_the_rows(input, first))
            return "every row is a JSON object of one line";
    }
    if (parts_check parts = parts_check_for(input); parts.run) {
        std::size_t chunk = parts.small_reads ? 7 : input.size() + 1;
        if (!converts_the_same_in_parts(input, chosen, chunk, first, parts.explain ? &whole_explanations : nullptr))
            return "converting in parts gives what one pass gives";
    }
    // The label reading reads a long line whole: every invariant holds for
    // the input joined into one, as web copies join their pages.
    if (chosen == reading::by_labels && !joined && hash_of(input) % 3 == 0)
        return broken_invariant(joined_into_one_line(input), chosen, true);
    return nullptr;
}

}  // namespace

}  // namespace cometcsv::fuzzing
