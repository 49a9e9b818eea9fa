#include "driver.hpp"

#include "csv_output.hpp"
#include "element_parser.hpp"
#include "label_reader.hpp"
#include "parallel_conversion.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <poll.h>
#include <sched.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace cometcsv {
namespace {

long read_descriptor(void* context, char* buffer, std::size_t capacity)
{
    int descriptor = *static_cast<int*>(context);
    for (;;) {
        ssize_t got = read(descriptor, buffer, capacity);
        if (got >= 0)
            return got;
        // A non-blocking input with nothing yet to give is waited for, not failed.
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            pollfd readable{descriptor, POLLIN, 0};
            if (poll(&readable, 1, -1) < 0 && errno != EINTR)
                return -1;
        } else if (errno != EINTR) {
            return -1;
        }
    }
}

bool write_descriptor(void* context, const char* bytes, std::size_t size)
{
    int descriptor = *static_cast<int*>(context);
    while (size > 0) {
        ssize_t written = write(descriptor, bytes, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// A directory opens for reading but has no lines to give. A name that
// looks like an option and names no file was most likely meant as one.
int open_input(const char* path, bool meant_as_file)
{
    int descriptor = open(path, O_RDONLY | O_CLOEXEC);
    bool no_such_file = descriptor < 0 && errno == ENOENT;
    struct stat status;
    if (descriptor >= 0 && fstat(descriptor, &status) == 0 && !S_ISDIR(status.st_mode))
        return descriptor;
    if (descriptor >= 0)
        close(descriptor);
    std::fprintf(stderr, "Cannot open input file %s\n", path);
    if (no_such_file && path[0] == '-' && !meant_as_file)
        std::fprintf(stderr, "cometcsv: %s is not an option; see cometcsv --help\n", path);
    return -1;
}

}  // namespace

bool same_file(const struct stat& one, const struct stat& other)
{
    return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

namespace {

// Emptied only after it is known not to be the input, which it would
// destroy. That is known before anything is opened for writing, so an
// input that cannot be written to, or a running program, is named as the
// input too; it is checked again on what was opened.
int open_output(const char* path, int input_descriptor)
{
    struct stat input_status, output_status;
    bool input_known = fstat(input_descriptor, &input_status) == 0;
    bool is_input = input_known && stat(path, &output_status) == 0 && same_file(input_status, output_status);
    int descriptor = is_input ? -1 : open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (descriptor >= 0 && fstat(descriptor, &output_status) == 0) {
        is_input = input_known && same_file(input_status, output_status);
        if (!is_input && (!S_ISREG(output_status.st_mode) || ftruncate(descriptor, 0) == 0))
            return descriptor;
    }
    if (descriptor >= 0)
        close(descriptor);
    if (is_input)
        std::fprintf(stderr, "Cannot open output file %s: it is the input file\n", path);
    else
        std::fprintf(stderr, "Cannot open output file %s\n", path);
    return -1;
}

}  // namespace

void convert_input(run_state& state)
{
    if (state.chosen_reading == reading::by_labels)
        read_by_labels(state.input, state.by_labels, state.output, state.lost_blocks);
    else
        convert_elements(state.input, state.by_position, state.output, state.lost_blocks);
    flush_output(state.output);
}

void run_conversion(run_state& state)
{
    if (state.by_labels.format == output_format::csv)
        put_bytes(state.output, csv_header);
    if (state.output.flush_every_line)
        flush_output(state.output);
    convert_input(state);
}

namespace {

// --format= and --equinox=, each an exact word as the other options are.
bool take_format_option(std::string_view argument, command_line& parsed)
{
    constexpr std::pair<std::string_view, output_format> formats[] = {
        {"--format=csv", output_format::csv}, {"--format=mpc", output_format::mpc},
        {"--format=xephem", output_format::xephem}};
    for (auto [word, format] : formats)
        if (argument == word) {
            parsed.format = format;
            return true;
        }
    if (argument == "--equinox=1950" || argument == "--equinox=2000") {
        parsed.equinox = argument.ends_with("1950") ? older_equinox : standard_equinox;
        return true;
    }
    return false;
}

}  // namespace

command_line parse_command_line(int argc, char** argv)
{
    command_line parsed;
    bool options_ended = false;
    for (int index = 1; index < argc; ++index) {
        std::string_view argument = argv[index];
        if (!options_ended) {
            if (argument == "--") {
                options_ended = true;
                continue;
            }
            if (argument == "--labels" || argument == "--explain" || argument == "--help" ||
                argument == "--version") {
                parsed.labels |= argument == "--labels";
                parsed.explain |= argument == "--explain";
                parsed.help |= argument == "--help";
                parsed.version |= argument == "--version";
                continue;
            }
            if (take_format_option(argument, parsed))
                continue;
        }
        if (!parsed.input_path) {
            parsed.input_path = argv[index];
            parsed.input_after_options_end = options_ended;
        }
        else if (!parsed.output_path)
            parsed.output_path = argv[index];
    }
    return parsed;
}

namespace {

std::string_view required_label_name(column_label label)
{
    switch (label) {
    case column_label::time: return "T";
    case column_label::distance: return "q";
    case column_label::perihelion: return "Peri.";
    case column_label::node: return "Node";
    case column_label::inclination: return "Incl.";
    default: return "";
    }
}

std::string_view reason_text(lost_reason reason)
{
    switch (reason) {
    case lost_reason::no_equals_after_day: return "the time line has no \"=\" after its day";
    case lost_reason::no_node_equals: return "the node line has no node \"=\"";
    case lost_reason::distance_line_short: return "the distance line has fewer than two \"=\"";
    case lost_reason::period_line_short: return "the period line has fewer than three \"=\"";
    case lost_reason::heading_instead_of_node: return "a heading came where the node line was expected";
    case lost_reason::heading_instead_of_distance:
        return "a heading came where the distance line was expected";
    case lost_reason::heading_instead_of_period: return "a heading came where the period line was expected";
    case lost_reason::input_ended: return "the input ended inside the block";
    case lost_reason::no_heading_before: return "no heading before this time line";
    case lost_reason::second_orbit: return "a second orbit under the same heading is skipped";
    case lost_reason::set_incomplete:
    case lost_reason::boundary_instead_of_node:
    case lost_reason::boundary_instead_of_distance:
    case lost_reason::boundary_instead_of_period:
    case lost_reason::labelled_otherwise:
    case lost_reason::time_label_past_cut:
    case lost_reason::value_fault:
    case lost_reason::equinox_not_printed:
    case lost_reason::outside_the_format: break;
    }
    return "";
}

// "set 2 of 3" and after, for a block of several sets.
void append_set_of(std::string& out, const lost_block& lost, std::string_view after)
{
    if (lost.set_count > 1)
        out += "set " + std::to_string(lost.set + 1) + " of " + std::to_string(lost.set_count) + std::string(after);
}

// "the elements lack q and Incl.", or for one set of several
// "set 2 of 3 lacks q and Incl.".
void append_missing_labels(std::string& out, const lost_block& lost)
{
    append_set_of(out, lost, " lacks ");
    if (lost.set_count <= 1)
        out += "the elements lack ";
    std::size_t named = 0;
    std::size_t count = static_cast<std::size_t>(__builtin_popcount(lost.missing_labels));
    for (std::size_t label = 0; label < column_label_count; ++label) {
        if (!(lost.missing_labels & (1u << label)))
            continue;
        if (named > 0)
            out += named + 1 == count ? " and " : ", ";
        out += required_label_name(static_cast<column_label>(label));
        ++named;
    }
}

std::string_view line_kind_text(line_kind kind)
{
    switch (kind) {
    case line_kind::unknown: return "a line";
    case line_kind::blank: return "a blank line";
    case line_kind::heading: return "a heading";
    case line_kind::without_pair: return "a line with no pair";
    case line_kind::second_time: return "a second line with a time";
    case line_kind::end_of_input: return "the end of the input";
    case line_kind::circular_number: return "a circular's number line";
    case line_kind::circular_title: return "a circular's title line";
    case line_kind::electronic_circular_number: return "an electronic circular's number line";
    case line_kind::masthead: return "the publisher's masthead";
    case line_kind::mail_header: return "a mail header";
    case line_kind::form_feed: return "a form feed";
    case line_kind::designation: return "another object's designation line";
    }
    return "a line";
}

// "line 9, a blank line", or "the end of the input".
void append_where(std::string& out, std::int64_t line_number, line_kind kind)
{
    if (kind == line_kind::end_of_input) {
        out += line_kind_text(kind);
        return;
    }
    out += "line " + std::to_string(line_number) + ", ";
    out += line_kind_text(kind);
}

std::string_view awaited_line(lost_reason reason)
{
    return reason == lost_reason::boundary_instead_of_node       ? "node"
           : reason == lost_reason::boundary_instead_of_distance ? "distance"
                                                                 : "period";
}

// Where the default reading takes a value, and the labels that belong there.
struct value_place {
    std::string_view line;
    std::string_view place;
    std::string_view labels;
};

value_place place_of(labelled_value value)
{
    switch (value) {
    case labelled_value::time_second: return {"time", "second", "Peri."};
    case labelled_value::node_first: return {"node", "first", "e or Node"};
    case labelled_value::node_second: return {"node", "second", "Node"};
    case labelled_value::distance_first: return {"distance", "first", "q"};
    case labelled_value::distance_second: return {"distance", "second", "Incl."};
    case labelled_value::period_first: return {"period", "first", "a"};
    case labelled_value::period_third: return {"period", "third", "P"};
    }
    return {};
}

std::string_view element_name(column_label element)
{
    switch (element) {
    case column_label::time: return "T";
    case column_label::distance: return "q";
    case column_label::eccentricity: return "e";
    case column_label::perihelion: return "Peri.";
    case column_label::node: return "Node";
    case column_label::inclination: return "Incl.";
    case column_label::semimajor_axis: return "a";
    case column_label::period: return "P";
    }
    return "";
}

// The default reading's line for each element it checks.
std::string_view line_of(column_label element)
{
    switch (element) {
    case column_label::time:
    case column_label::perihelion: return "time";
    case column_label::eccentricity:
    case column_label::node: return "node";
    default: return "distance";
    }
}

std::string_view why_not(column_label element, value_fault fault)
{
    switch (fault) {
    case value_fault::not_a_number: return "is no number";
    case value_fault::year_not_a_number: return "is no number";
    case value_fault::past_month_end: return "is past the end of its month";
    case value_fault::out_of_range:
        return element == column_label::inclination ? "lies outside 0 to 180"
               : element == column_label::distance  ? "is not above 0"
               : element == column_label::eccentricity ? "is below 0"
                                                      : "lies outside 0 to 360";
    default: return "";
    }
}

// " is not a(1 - e) = 1.265176 from the block's a and e"
void append_disagreement(std::string& out, const lost_block& lost)
{
    char figure[64];
    std::snprintf(figure, sizeof figure, "%.*f", lost.expected_decimals, lost.expected);
    bool distance = lost.element == column_label::distance;
    out += distance ? " is not a(1 - e) = " : " is not a^1.5 = ";
    out += figure;
    out += distance ? " from the block's a and e" : " from the block's a";
}

// "the node line's Node value 1950.0 lies outside 0 to 360"; by labels
// "set 2 of 3: Node 1950.0 lies outside 0 to 360".
void append_value_fault(std::string& out, const lost_block& lost)
{
    bool date = lost.element == column_label::time;
    if (lost.by_labels) {
        append_set_of(out, lost, ": ");
        out += element_name(lost.element);
        if (lost.fault == value_fault::missing && !date) {
            out += " is printed with its \"=\" and no value";
            return;
        }
        out += ' ';
        out += lost.value_text;
        if (date)
            out += lost.fault == value_fault::year_not_a_number ? " has a year that is no number"
                   : lost.fault == value_fault::past_month_end  ? " has a day past the end of its month"
                   : lost.fault == value_fault::missing         ? " has no day"
                                                                : " has a day that is no number";
        else if (lost.fault == value_fault::disagrees)
            append_disagreement(out, lost);
        else
            (out += ' ') += why_not(lost.element, lost.fault);
        return;
    }
    out += "the ";
    out += line_of(lost.element);
    if (lost.fault == value_fault::missing) {
        out += " line gives no ";
        out += date ? "day" : element_name(lost.element);
        out += date ? "" : " value";
        return;
    }
    out += " line's ";
    if (date)
        out += lost.fault == value_fault::year_not_a_number ? "year " : "day ";
    else
        (out += element_name(lost.element)) += " value ";
    out += lost.value_text;
    out += ' ';
    out += why_not(lost.element, lost.fault);
}

void append_reason(std::string& out, const lost_block& lost)
{
    switch (lost.reason) {
    case lost_reason::value_fault:
        append_value_fault(out, lost);
        return;
    case lost_reason::equinox_not_printed:
    case lost_reason::outside_the_format:
        append_set_of(out, lost, ": ");
        out += lost.reason == lost_reason::equinox_not_printed
                   ? "the equinox is not printed (give --equinox=1950 or --equinox=2000)"
                   : "the year, q, e or an angle does not fit the format";
        return;
    case lost_reason::set_incomplete:
        append_missing_labels(out, lost);
        if (lost.ended_by != line_kind::unknown) {
            out += "; the block ended at ";
            append_where(out, lost.ended_at, lost.ended_by);
        }
        return;
    case lost_reason::boundary_instead_of_node:
    case lost_reason::boundary_instead_of_distance:
    case lost_reason::boundary_instead_of_period:
        out += "the block ended at ";
        append_where(out, lost.ended_at, lost.ended_by);
        out += ", where the ";
        out += awaited_line(lost.reason);
        out += " line was expected";
        return;
    case lost_reason::labelled_otherwise: {
        value_place place = place_of(lost.value);
        out += "the ";
        out += place.line;
        out += " line's ";
        out += place.place;
        out += " value is labelled ";
        out += lost.label;
        out += ", not ";
        out += place.labels;
        out += "; the text may be in two columns (try --labels)";
        return;
    }
    default:
        out += reason_text(lost.reason);
        if (lost.reason == lost_reason::no_heading_before && lost.ended_at > 0) {
            out += "; the heading before ended at ";
            append_where(out, lost.ended_at, lost.ended_by);
        }
    }
}

}  // namespace

void append_explanation(std::string& out, const lost_block& lost)
{
    out += "cometcsv: line " + std::to_string(lost.line_number) + ": ";
    if (lost.reason == lost_reason::time_label_past_cut) {
        out += "a line of " + std::to_string(lost.line_length) + " bytes is read to byte " +
               std::to_string(max_line_length) + " only; the time label at byte " + std::to_string(lost.label_at) +
               " gives no row\n";
        return;
    }
    out += lost.name.empty() ? std::string_view("(no name)") : lost.name;
    out += ": no row: ";
    append_reason(out, lost);
    out += '\n';
}

int report_outcome(const run_state& state, const char* input_path, const char* output_path)
{
    return report_outcome({state.input.failed, state.output.failed, state.output.record_count}, input_path, output_path);
}

namespace {

void flush_when_due(explanation_output& out)
{
    if (out.flush_every_line || out.text.size() >= output_block_size)
        flush_explanations(out);
}

}  // namespace

void add_explanation(explanation_output& out, const lost_block& lost)
{
    append_explanation(out.text, lost);
    flush_when_due(out);
}

void add_explanation_text(explanation_output& out, std::string_view lines)
{
    out.text += lines;
    flush_when_due(out);
}

void flush_explanations(explanation_output& out)
{
    if (!out.failed && !out.text.empty() && !out.sink.write(out.sink.context, out.text.data(), out.text.size()))
        out.failed = true;
    out.text.clear();
}

void explain_into(void* context, const lost_block& lost)
{
    add_explanation(*static_cast<explanation_output*>(context), lost);
}

int report_outcome(const run_outcome& outcome, const char* input_path, const char* output_path)
{
    if (outcome.input_failed) {
        if (input_path)
            std::fprintf(stderr, "Cannot read input file %s\n", input_path);
        else
            std::fputs("Cannot read standard input\n", stderr);
    }
    if (outcome.output_failed) {
        if (output_path)
            std::fprintf(stderr, "Cannot write output file %s\n", output_path);
        else
            std::fputs("Cannot write standard output\n", stderr);
    }
    if (outcome.out_of_memory)
        std::fputs("Cannot allocate memory\n", stderr);
    if (outcome.explanations_failed)
        std::fputs("Cannot write standard error\n", stderr);
    if (outcome.input_failed || outcome.output_failed || outcome.out_of_memory || outcome.explanations_failed)
        return 2;
    std::fprintf(stderr, "%lld record%s written.\n", static_cast<long long>(outcome.record_count),
                 outcome.record_count == 1 ? "" : "s");
    return 0;
}

namespace {

constexpr std::string_view usage_text =
    "Usage: cometcsv [--labels] [--format=F] [--equinox=E] [--explain] [--] [input [output]]\n"
    "Convert comet orbital elements, written as labelled text, to CSV.\n"
    "\n"
    "Reads input (standard input without it) and writes the CSV to output\n"
    "(standard output without it). The closing count and every error go to\n"
    "standard error.\n"
    "\n"
    "  --labels   find every value by its label: two columns, sets side by\n"
    "             side, the minor-planet circular layout, one label per line\n"
    "  --format=csv|mpc|xephem\n"
    "             the CSV table (the default), the Minor Planet Center's\n"
    "             one-line comet format, or XEphem's .edb lines; the last two\n"
    "             read by labels and write every angle for J2000.0\n"
    "  --equinox=1950|2000\n"
    "             the equinox of blocks that print none\n"
    "  --explain  say on standard error why each block gave no row\n"
    "  --help     print this text\n"
    "  --version  print the version\n"
    "  --         end the options: every later argument is a file name\n";

long read_descriptor_at(void* context, char* buffer, std::size_t capacity, std::int64_t offset)
{
    int descriptor = *static_cast<int*>(context);
    for (;;) {
        ssize_t got = pread(descriptor, buffer, capacity, offset);
        if (got >= 0 || errno != EINTR)
            return got;
    }
}

// Below this a file converts faster than threads start.
constexpr std::int64_t smallest_parallel_input = 4 * 1024 * 1024;
// Each thread keeps about 350 KiB of its own: sixteen, with what the
// parts hold, stay in the bound of memory.
constexpr unsigned most_threads = 16;

// The processors this process may run on: fewer than the machine's under
// taskset or in a container, where more threads would only take turns.
unsigned usable_processors()
{
#if defined(__linux__)
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0)
        return static_cast<unsigned>(CPU_COUNT(&allowed));
#endif
    return std::thread::hardware_concurrency();
}

// Threads pay off on a large regular file; a terminal wants each line as it
// comes, and standard input and pipes are read as they arrive.
std::size_t threads_for(const char* input_path, int input_descriptor, int output_descriptor,
                        std::int64_t& input_size)
{
    struct stat status;
    if (!input_path || fstat(input_descriptor, &status) != 0 || !S_ISREG(status.st_mode) ||
        status.st_size < smallest_parallel_input || isatty(output_descriptor))
        return 1;
    input_size = status.st_size;
    return std::clamp(usable_processors(), 1u, most_threads);
}


// Standard output is checked like any output: --help > /dev/full fails.
int print_text(std::string_view text)
{
    bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
    if (std::fflush(stdout) != 0 || !written) {
        std::fputs("Cannot write standard output\n", stderr);
        return 2;
    }
    return 0;
}

// A pipe's default 64 KiB makes its writer and reader take turns every
// half a read; a larger one lets each run on. Where it cannot grow, it
// works as it is.
void widen_pipe(int descriptor)
{
#if defined(F_SETPIPE_SZ)
    struct stat status;
    if (fstat(descriptor, &status) == 0 && S_ISFIFO(status.st_mode))
        fcntl(descriptor, F_SETPIPE_SZ, 1024 * 1024);
#else
    (void)descriptor;
#endif
}

run_outcome convert(const command_line& parsed, int& input_descriptor, int& output_descriptor)
{
    widen_pipe(input_descriptor);
    widen_pipe(output_descriptor);
    // The orbit formats need each block's equinox, which only the label reading finds.
    reading chosen = parsed.labels || parsed.format != output_format::csv ? reading::by_labels : reading::by_position;
    std::int64_t input_size = 0;
    if (std::size_t threads = threads_for(parsed.input_path, input_descriptor, output_descriptor, input_size);
        threads > 1) {
        int error_descriptor = STDERR_FILENO;
        parallel_settings settings;
        settings.threads = threads;
        settings.chosen = chosen;
        settings.explain = parsed.explain;
        // Explanations can outweigh the text that gives them: smaller parts
        // reach the head, and give back the blocks they hold, sooner.
        if (parsed.explain)
            settings.part_size /= 4;
        settings.format = parsed.format;
        settings.given_equinox = parsed.equinox;
        return convert_in_parallel({read_descriptor_at, &input_descriptor, input_size},
                                   {write_descriptor, &output_descriptor}, {write_descriptor, &error_descriptor},
                                   settings);
    }
    auto state = std::make_unique<run_state>();
    state->chosen_reading = chosen;
    state->by_labels.format = parsed.format;
    state->by_labels.given_equinox = parsed.equinox;
    int error_descriptor = STDERR_FILENO;
    explanation_output explanations;
    explanations.sink = {write_descriptor, &error_descriptor};
    explanations.flush_every_line = isatty(error_descriptor);
    if (parsed.explain)
        state->lost_blocks = {explain_into, &explanations};
    state->input.source = {read_descriptor, &input_descriptor};
    state->output.sink = {write_descriptor, &output_descriptor};
    state->output.flush_every_line = isatty(output_descriptor);
    run_conversion(*state);
    flush_explanations(explanations);
    run_outcome outcome{state->input.failed, state->output.failed, state->output.record_count};
    outcome.explanations_failed = explanations.failed;
    return outcome;
}

}  // namespace

int run_program(int argc, char** argv)
{
    command_line parsed = parse_command_line(argc, argv);
    if (parsed.help)
        return print_text(usage_text);
    if (parsed.version)
        return print_text("cometcsv " COMETCSV_VERSION "\n");
    const char* input_path = parsed.input_path;
    const char* output_path = parsed.output_path;
    int input_descriptor = STDIN_FILENO;
    int output_descriptor = STDOUT_FILENO;
    if (input_path && (input_descriptor = open_input(input_path, parsed.input_after_options_end)) < 0)
        return 2;
    if (output_path && (output_descriptor = open_output(output_path, input_descriptor)) < 0) {
        close(input_descriptor);
        return 2;
    }

    run_outcome outcome;
    try {
        outcome = convert(parsed, input_descriptor, output_descriptor);
    } catch (const std::bad_alloc&) {
        outcome.out_of_memory = true;
    }
    close(input_descriptor);
    if (close(output_descriptor) != 0)
        outcome.output_failed = true;
    return report_outcome(outcome, input_path, output_path);
}

}  // namespace cometcsv
