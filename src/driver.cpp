/*
 * Turns a command line into a run and an exit code. run_program parses the arguments, opens every
 * input, only then opens or checks the output, and converts the inputs one after another into that
 * one output, on several threads where an input is a large regular file. Blocks that give no row
 * arrive as lost_block values, which append_explanation words as lines for standard error.
 * Failures during the conversion become flags in a run_outcome, and report_outcome turns flags and
 * counts into messages and the code 0 or 2; failures before it return 2 directly.
 */
#include "driver.hpp"

#include "conversion.hpp"
#include "output.hpp"
#include "parallel_conversion.hpp"
#include "vocabulary.hpp"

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
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace cometcsv {
namespace {

// Returns as soon as some bytes are there, so fewer than capacity is normal. 0 is the end of the
// input, and -1 an error that waiting or trying again would not mend.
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
            // The timeout of -1 waits without limit. A poll broken off by a signal is no error:
            // the loop goes round and read is tried again.
            if (poll(&readable, 1, -1) < 0 && errno != EINTR)
                return -1;
        } else if (errno != EINTR) {
            return -1;
        }
    }
}

// True only when all the bytes are written. write may take fewer than it is given, so the loop
// goes on with the rest: of 100 bytes with 60 taken, the next call gets the last 40.
bool write_descriptor(void* context, const char* bytes, std::size_t size)
{
    int descriptor = *static_cast<int*>(context);
    while (size > 0) {
        ssize_t written = write(descriptor, bytes, size);
        if (written < 0 && errno == EINTR)
            continue;
        // A write that takes nothing counts as a failure too; the loop would otherwise have no
        // sure end.
        if (written <= 0)
            return false;
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// A directory opens for reading but has no lines to give.
int open_input(const char* path)
{
    int descriptor = open(path, O_RDONLY | O_CLOEXEC);
    int error = errno;
    struct stat status;
    if (descriptor >= 0 && fstat(descriptor, &status) == 0 && !S_ISDIR(status.st_mode))
        return descriptor;
    if (descriptor >= 0) {
        error = EISDIR;
        close(descriptor);
    }
    std::fprintf(stderr, "Cannot open input file %s\ncometcsv: %s: %s\n", path, path, std::strerror(error));
    return -1;
}

}  // namespace

bool same_file(const struct stat& one, const struct stat& other)
{
    // An inode number is unique only within its device, so both have to match. Hard links and
    // different spellings of one path are found to be the same file this way, which comparing
    // names would miss.
    return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

namespace {

// One input of the run: a named file, or standard input (path null).
struct input_file {
    const char* path = nullptr;
    // The defaults describe standard input, so an input_file made from {} is that input.
    int descriptor = STDIN_FILENO;
    struct stat status {};
    bool known = false;  // status was read
};

bool is_an_input(const std::vector<input_file>& inputs, const struct stat& status)
{
    // An input whose status could not be read is passed over, as its zeroed status says nothing
    // about the file.
    return std::any_of(inputs.begin(), inputs.end(),
                       [&](const input_file& input) { return input.known && same_file(input.status, status); });
}

// Emptied only after it is known not to be an input, which it would
// destroy. That is known before anything is opened for writing, so an
// input that cannot be written to, or a running program, is named as the
// input too; it is checked again on what was opened.
int open_output(const char* path, const std::vector<input_file>& inputs)
{
    struct stat status;
    // Where nothing exists under the path yet, stat fails, and the open below creates the file.
    bool is_input = stat(path, &status) == 0 && is_an_input(inputs, status);
    // Opened without O_TRUNC on purpose: the contents must last until the opened file has been
    // compared with the inputs.
    int descriptor = is_input ? -1 : open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    // The path may name another file by now than it did for stat, so the status of the descriptor
    // decides.
    if (descriptor >= 0 && fstat(descriptor, &status) == 0) {
        is_input = is_an_input(inputs, status);
        // Only a regular file is emptied. A pipe or a device such as /dev/null has no length to
        // cut and is taken as it is.
        if (!is_input && (!S_ISREG(status.st_mode) || ftruncate(descriptor, 0) == 0))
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

// Standard output that the shell opened onto an input (">> f.txt", "1<>
// f.txt") would overwrite or extend text not yet read.
bool standard_output_is_an_input(const std::vector<input_file>& inputs)
{
    struct stat status;
    // Only regular files are refused. A terminal is often standard input and standard output at
    // once, and that has to keep working.
    if (fstat(STDOUT_FILENO, &status) != 0 || !S_ISREG(status.st_mode) || !is_an_input(inputs, status))
        return false;
    std::fputs("Cannot write standard output: it is the input file\n", stderr);
    return true;
}

}  // namespace

namespace {

// "cometcsv: --format takes csv, mpc or xephem", from the values it takes.
template <typename Values, typename Name>
std::string takes_message(std::string_view option, const Values& values, Name name_of)
{
    std::string message = "cometcsv: " + std::string(option) + " takes ";
    std::size_t count = std::size(values), index = 0;
    for (const auto& value : values) {
        // The last name is joined with " or " and those between with a comma: three names a, b and
        // c give "a, b or c", since index + 1 equals count only at index 2.
        if (index > 0)
            message += index + 1 == count ? " or " : ", ";
        message += name_of(value);
        ++index;
    }
    return message + "\n";
}

// Both the match and the error message walk this table, so a word added here is accepted and
// listed at once.
constexpr std::pair<std::string_view, int> equinox_values[] = {{"1950", older_equinox}, {"2000", standard_equinox}};

// On no match the format keeps its earlier value and the error is set, which stops the parsing.
void take_format(std::string_view option, std::string_view given, command_line& parsed)
{
    for (const format_entry& entry : output_formats())
        if (given == entry.name) {
            parsed.format = entry.format;
            return;
        }
    parsed.error = takes_message(option, output_formats(), [](const format_entry& entry) { return entry.name; });
}

// A bare --equinox arrives with an empty value, matches neither word and so gets the message with
// the words it takes.
void take_equinox(std::string_view option, std::string_view given, command_line& parsed)
{
    for (auto [word, equinox] : equinox_values)
        if (given == word) {
            parsed.equinox = equinox;
            return;
        }
    parsed.error = takes_message(option, equinox_values, [](const auto& value) { return value.first; });
}

std::string unknown_option_message(std::string_view argument)
{
    std::string word(argument);
    return "Cannot open input file " + word + "\ncometcsv: " + word + " is not an option; see cometcsv --help\n";
}

// parsed.output also serves as the mark that an output was given, so a second one is an error even
// if it names the same file. The path stored after an error is not used, since run_program stops
// at the message.
void take_output(command_line& parsed, const char* path)
{
    if (parsed.output)
        parsed.error = "cometcsv: --output (-o) is given more than once\n";
    parsed.output = path;
}

// One argument that begins with "--"; false when it is no option of ours.
bool take_long_option(std::string_view argument, command_line& parsed)
{
    std::size_t equals = argument.find('=');
    // Without "=" equals is npos, and substr then takes the whole argument as the name.
    std::string_view name = argument.substr(0, equals);
    bool has_value = equals != std::string_view::npos;
    std::string_view value = has_value ? argument.substr(equals + 1) : std::string_view{};
    bool* flag = name == "--labels" ? &parsed.labels : name == "--explain" ? &parsed.explain
                 : name == "--help" ? &parsed.help : name == "--version" ? &parsed.version : nullptr;
    // A flag given a value, such as --labels=yes, fits none of the branches and is refused as an
    // unknown option.
    if (flag && !has_value) {
        *flag = true;
    } else if (name == "--format") {
        take_format(name, value, parsed);
    } else if (name == "--equinox") {
        take_equinox(name, value, parsed);
    } else if (name == "--output") {
        // An empty name is refused here, as it could not be opened. Otherwise the path is passed
        // on as a pointer into argv: the argument runs to its terminating null, so what follows
        // "=" is a C string that needs no copy.
        if (value.empty())
            parsed.error = "cometcsv: --output takes a file name: --output=FILE, or --output=- for standard output\n";
        else
            take_output(parsed, argument.data() + equals + 1);
    } else {
        return false;
    }
    return true;
}

bool is_letter(char byte) { return is_upper(byte) || is_lower(byte); }

}  // namespace

// Stops at the first error, which the caller finds in error; the other fields then hold only what
// was read up to there. Options and names may be mixed, and the names keep their order. The names
// and the output point into argv, so argv has to outlive the result.
command_line parse_command_line(int argc, char** argv)
{
    command_line parsed;
    bool options_ended = false;
    for (int index = 1; index < argc && parsed.error.empty(); ++index) {
        std::string_view argument = argv[index];
        // "--" alone is left out by the size test, as it ends the options and is handled apart.
        bool long_option = argument.starts_with("--") && argument.size() > 2;
        // A dash counts as an option only before a letter, so "-" and "-5.txt" are taken as file
        // names.
        bool short_option = argument.size() > 1 && argument[0] == '-' && is_letter(argument[1]);
        if (options_ended || (!long_option && !short_option && argument != "--")) {
            parsed.names.push_back(argv[index]);
        } else if (argument == "--") {
            options_ended = true;
        } else if (long_option) {
            if (!take_long_option(argument, parsed))
                parsed.error = unknown_option_message(argument);
        } else if (argument.starts_with("-o")) {
            // As getopt takes it: the name right after the letter, or the next argument.
            if (argument.size() > 2)
                take_output(parsed, argv[index] + 2);
            else if (index + 1 < argc)
                take_output(parsed, argv[++index]);
            else
                parsed.error = "cometcsv: -o takes a file name: -o FILE, or -o - for standard output\n";
        } else {
            parsed.error = unknown_option_message(argument);
        }
    }
    return parsed;
}

namespace {

// Gives the reasons that need no facts from the block. Those listed last give an empty text,
// because append_reason words them from the block's fields, and append_explanation does so for
// time_label_past_cut. The switch has no default, so a compiler that checks enumerations can point
// out a reason added later.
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
    case lost_reason::run_sets_unequal:
        return "the sets side by side in the long line are of unequal numbers of values";
    case lost_reason::run_foreign_unit: return "a value in the long line is in a unit other than AU, years or days";
    case lost_reason::run_ended_inside:
        return "the pairs in the long line end inside the orbit, at a word with \"=\" or a label without a number";
    case lost_reason::worded_unknown_label:
        return "a line with a label that is not known and a number stands among the set's lines";
    case lost_reason::worded_foreign_unit: return "a value is in a unit other than AU, years or days";
    case lost_reason::worded_mixed_decimals:
        return "decimal commas stand beside decimal points, or on a page in English";
    case lost_reason::listing_times_differ: return "the listing's Julian date and calendar date of perihelion differ";
    case lost_reason::listing_before_gregorian:
        return "the listing's Julian date of perihelion is before 2299160.5, the start of the Gregorian calendar";
    case lost_reason::listing_units_unknown:
        return "the listing's heading does not say \"(au, ..., period=Julian yrs)\"";
    case lost_reason::eccentricity_not_printed: return "no eccentricity is printed, and the format needs one";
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
    // lost.set counts from 0, so the value 1 among 3 sets reads "set 2 of 3". For a single set
    // nothing is added, not even after.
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
    // The number of set bits is needed ahead, so that " and " can be put before the last name.
    std::size_t count = static_cast<std::size_t>(__builtin_popcount(lost.missing_labels));
    for (std::size_t label = 0; label < column_label_count; ++label) {
        // The mask has one bit per column_label, at the position of its value: a mask of 5 names
        // the labels 0 and 2, joined by " and ". The names come in the order of the enumeration,
        // not of the text.
        if (!(lost.missing_labels & (1u << label)))
            continue;
        if (named > 0)
            out += named + 1 == count ? " and " : ", ";
        out += label_name(static_cast<column_label>(label));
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
    case line_kind::long_line: return "a long line";
    case line_kind::repeated_label: return "a line that repeats one of its labels";
    case line_kind::other_layout: return "a line of pairs";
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
    // The end of the input is no line of its own, so its number is left out.
    if (kind == line_kind::end_of_input) {
        out += line_kind_text(kind);
        return;
    }
    out += "line " + std::to_string(line_number) + ", ";
    out += line_kind_text(kind);
}

// Meant for the three boundary reasons only, as append_reason calls it: whatever is neither node
// nor distance comes out as the period line.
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

// Gives the three pieces that append_reason sets against the label found. time_second, for one,
// says that the second value of the time line should be labelled Peri.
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
    // Reached only by a value outside the cases above; all three texts are then empty.
    return {};
}

// The default reading's line for each element it checks.
std::string_view line_of(column_label element)
{
    switch (element) {
    case column_label::time:
    case column_label::perihelion: return "time";
    case column_label::eccentricity:
    case column_label::node: return "node";
    // q and the inclination share the distance line, as in place_of. Any label without a case of
    // its own ends here too.
    default: return "distance";
    }
}

// Finishes a sentence whose subject is the value. A missing value never comes here, as
// append_value_fault words it itself; a fault without a case gives an empty text.
std::string_view why_not(column_label element, value_fault fault)
{
    switch (fault) {
    case value_fault::not_a_number: return "is no number";
    case value_fault::year_not_a_number: return "is no number";
    case value_fault::past_month_end: return "is past the end of its month";
    case value_fault::out_of_range:
        // The fault does not carry the range, so it is chosen by the element. What is not
        // inclination, distance or eccentricity is taken for an angle of a full circle.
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
    // Rounded to the number of decimals the block carries for it: 1.2651764 with 6 decimals reads
    // 1.265176. snprintf cuts a longer figure to fit the 64 bytes.
    std::snprintf(figure, sizeof figure, "%.*f", lost.expected_decimals, lost.expected);
    // A distance is set against a(1 - e). Any other element is worded as the period, by Kepler's
    // third law with a in AU and the period in years: a of 4 gives 8.
    bool distance = lost.element == column_label::distance;
    out += distance ? " is not a(1 - e) = " : " is not a^1.5 = ";
    out += figure;
    out += distance ? " from the block's a and e" : " from the block's a";
}

// "the node line's Node value 1950.0 lies outside 0 to 360"; by labels
// "set 2 of 3: Node 1950.0 lies outside 0 to 360".
void append_value_fault(std::string& out, const lost_block& lost)
{
    // A date needs words of its own, since the fault lies in its year or its day and not in the
    // whole value.
    bool date = lost.element == column_label::time;
    if (lost.by_labels) {
        append_set_of(out, lost, ": ");
        out += label_name(lost.element);
        // There is no text to quote here, so the sentence ends at once. A date goes on, because
        // its text is still quoted before " has no day".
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
    // Without labels the text is read line by line, so the line is named in place of the set.
    out += "the ";
    out += line_of(lost.element);
    // This gives "the time line gives no day" or, for another element, "the node line gives no
    // Node value".
    if (lost.fault == value_fault::missing) {
        out += " line gives no ";
        out += date ? "day" : label_name(lost.element);
        out += date ? "" : " value";
        return;
    }
    // Only the part at fault is named for a date: "the time line's day 31 is past the end of its
    // month".
    out += " line's ";
    if (date)
        out += lost.fault == value_fault::year_not_a_number ? "year " : "day ";
    else
        (out += label_name(lost.element)) += " value ";
    out += lost.value_text;
    out += ' ';
    out += why_not(lost.element, lost.fault);
}

void append_reason(std::string& out, const lost_block& lost)
{
    // Adds what follows "no row: ", without a full stop or line feed, as append_explanation ends
    // the line. Reasons that need the block's own facts have a case here; the rest take their
    // fixed text from reason_text.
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
        // With the kind unknown there is no boundary to tell of, and the list of missing labels
        // stands alone.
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
        // distance_second with the label Node gives "the distance line's second value is labelled
        // Node, not Incl.", followed by the hint to try --labels.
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
        // ended_at is a line number, so 0 means there is no earlier end to tell of and the clause
        // is left out.
        if (lost.reason == lost_reason::no_heading_before && lost.ended_at > 0) {
            out += "; the heading before ended at ";
            append_where(out, lost.ended_at, lost.ended_by);
        }
    }
}

}  // namespace

// Appends one whole line with its line feed and leaves the text before it alone, since several
// lines gather in out before they are written. It has the form of a word_function, which is how
// add_explanation reaches it.
void append_explanation(std::string& out, const lost_block& lost, std::string_view source)
{
    out += "cometcsv: ";
    if (!source.empty())
        ((out += source) += ':') += std::to_string(lost.line_number) + ": ";
    else
        out += "line " + std::to_string(lost.line_number) + ": ";
    // This reason tells of a line that was cut and not of a block, so neither a name nor "no row"
    // is put before it.
    if (lost.reason == lost_reason::time_label_past_cut) {
        out += "a line of " + std::to_string(lost.line_length) + " bytes is read to byte " +
               std::to_string(lost.kept_bytes) + " only";
        // The label reading reads long lines whole; a line cut at the
        // default reading's limit may hold what it reads.
        if (lost.kept_bytes <= max_line_length)
            out += "; the time label at byte " + std::to_string(lost.label_at) + " gives no row (try --labels)";
        out += '\n';
        return;
    }
    out += lost.name.empty() ? std::string_view("(no name)") : lost.name;
    out += ": no row: ";
    append_reason(out, lost);
    out += '\n';
}

// For a run held in one run_state. The flags that outcome_of does not fill, such as out_of_memory,
// stay false.
int report_outcome(const run_state& state, const char* input_path, const char* output_path)
{
    return report_outcome(outcome_of(state), input_path, output_path);
}

// A null path stands for the standard stream. Each failure gets its own message, so several may be
// printed; any one of them makes the result 2 and suppresses the count, which is told only for a
// run that did not fail.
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
    // The count is the run's last word: where it cannot be said, the run failed.
    long long records = outcome.record_count, without_equinox = outcome.without_equinox;
    // The endings keep noun and verb in step: 1 and 2 give "1 record written; 2 blocks name no
    // equinox", while a single block "names" none.
    int said = without_equinox == 0
                   ? std::fprintf(stderr, "%lld record%s written.\n", records, records == 1 ? "" : "s")
                   : std::fprintf(stderr,
                                  "%lld record%s written; %lld block%s no equinox (give --equinox=1950 or "
                                  "--equinox=2000)\n",
                                  records, records == 1 ? "" : "s", without_equinox,
                                  without_equinox == 1 ? " names" : "s name");
    // The flush brings out a write that fails only when buffered bytes leave the process.
    return said < 0 || std::fflush(stderr) != 0 ? 2 : 0;
}

namespace {

// Fixed text that nothing derives from the tables, so an option or format added to the parser has
// to be added here by hand.
constexpr std::string_view usage_text =
    "Usage: cometcsv [OPTION]... [INPUT [OUTPUT]]\n"
    "  or:  cometcsv [OPTION]... --output=FILE [INPUT]...\n"
    "Convert comet orbital elements, written as labelled text, to CSV.\n"
    "\n"
    "Reads INPUT (standard input without it) and writes the CSV to OUTPUT\n"
    "(standard output without it). With --output every name is an input, and\n"
    "each is converted in turn into the one output. The closing count and\n"
    "every error go to standard error.\n"
    "\n"
    "  -o, --output=FILE\n"
    "             write to FILE, or with - to standard output\n"
    "  --labels   find every value by its label: two columns, sets side by\n"
    "             side, the minor-planet circular layout, one label per line\n"
    "  --format=csv|mpc|xephem|table|jsonl\n"
    "             the CSV table (the default), the Minor Planet Center's\n"
    "             one-line comet format, or XEphem's .edb lines, which\n"
    "             write every angle for J2000.0; or a table for analysis as\n"
    "             CSV or JSON lines: plain numbers, ISO date-times, Julian\n"
    "             dates. All but the first read by labels\n"
    "  --equinox=1950|2000\n"
    "             the equinox of blocks that print none\n"
    "  --explain  say on standard error why each block gave no row\n"
    "  --help     print this text\n"
    "  --version  print the version\n"
    "  --         end the options: every later argument is a file name\n";

// pread takes its offset as an argument and leaves the file position alone, so threads can share
// one descriptor and read different places at once. There is no waiting for input as in
// read_descriptor, because threads_for lets only regular files come this way.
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
    // The call can fail, for one where the set is too small for the machine's processors; the
    // count below then serves instead.
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0)
        return static_cast<unsigned>(CPU_COUNT(&allowed));
#endif
    // May be 0 where the number is not known; threads_for raises that to 1.
    return std::thread::hardware_concurrency();
}

// Threads pay off on a large regular file; a terminal wants each line as it
// comes, and standard input and pipes are read as they arrive.
std::size_t threads_for(const input_file& input, int output_descriptor)
{
    // A status that could not be read is all zeros, which is no regular file, so such an input
    // also gets one thread.
    if (!input.path || !S_ISREG(input.status.st_mode) || input.status.st_size < smallest_parallel_input ||
        isatty(output_descriptor))
        return 1;
    // 64 usable processors give 16 threads, and an unknown count of 0 gives 1.
    return std::clamp(usable_processors(), 1u, most_threads);
}

// Standard output is checked like any output: --help > /dev/full fails.
int print_text(std::string_view text)
{
    // fwrite may do no more than fill the stream's buffer, so a full device can first show at the
    // flush. Both results are needed.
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

// What every input of a run is converted with.
struct run_plan {
    run_settings settings;
    bool explain;
    // The sinks point at this field, so the plan must stay where it is while one of them is in
    // use.
    int output_descriptor;
    explanation_output* explanations;  // shared by the inputs, in turn
    std::unique_ptr<run_state> state;  // made once, started afresh for each input
};

run_outcome convert_on_threads(run_plan& plan, const input_file& input, std::size_t threads)
{
    // A copy, because the source's context is a pointer to non-const and input is const. It lives
    // until this function returns, so the pointer must not be kept beyond the call.
    int input_descriptor = input.descriptor;
    parallel_settings settings;
    settings.threads = threads;
    settings.chosen = plan.settings.chosen;
    settings.explain = plan.explain;
    // Explanations can outweigh the text that gives them: smaller parts
    // reach the head, and give back the blocks they hold, sooner.
    if (plan.explain)
        settings.part_size /= 4;
    settings.format = plan.settings.format;
    settings.given_equinox = plan.settings.given_equinox;
    settings.source = plan.settings.source;
    return convert_in_parallel({read_descriptor_at, &input_descriptor, input.status.st_size},
                               {write_descriptor, &plan.output_descriptor}, *plan.explanations, settings);
}

run_outcome convert_on_one_thread(run_plan& plan, const input_file& input)
{
    // Made at first need, so a run whose inputs all go to threads never makes it. Later inputs use
    // it again, along with the long-line buffer that start_run keeps.
    if (!plan.state)
        plan.state = std::make_unique<run_state>();
    run_state& state = *plan.state;
    int input_descriptor = input.descriptor;
    start_run(state, plan.settings, {read_descriptor, &input_descriptor}, {write_descriptor, &plan.output_descriptor},
              plan.explain ? lost_block_sink{explain_into, plan.explanations} : lost_block_sink{});
    // Has to follow start_run, which builds the state afresh and would put this back to its
    // default.
    state.output.flush_every_line = isatty(plan.output_descriptor);
    // Lets flush_explanations see a failed write of rows while the input is still being converted,
    // and hold back explanations from then on.
    plan.explanations->rows_failed = &state.output.failed;
    convert_input(state);
    // convert_input has flushed the rows before this, so a failure in their last block already
    // holds back the explanations still waiting here.
    flush_explanations(*plan.explanations);
    // Taken back because the explanations are shared with later inputs, which may go to threads
    // and then do not write their rows through this state.
    plan.explanations->rows_failed = nullptr;
    run_outcome outcome = outcome_of(state);
    // outcome_of looks at the run_state alone; a failed write of explanations is recorded in their
    // own buffer and has to be added.
    outcome.explanations_failed = plan.explanations->failed;
    return outcome;
}

bool ended_the_run(const run_outcome& outcome)
{
    // The same four flags make report_outcome return 2. A flag added to one list belongs in the
    // other as well, or a failed run would go on to the next input.
    return outcome.input_failed || outcome.output_failed || outcome.out_of_memory || outcome.explanations_failed;
}

// The header once, then every input in turn, each its own document; the
// first failure ends the run. failed_input is the input that failed to be read.
run_outcome convert_all(run_plan& plan, const std::vector<input_file>& inputs, const char*& failed_input)
{
    run_outcome total;
    // Written before any input is read, so an output that takes nothing ends the run at once, and
    // inputs without a single row still leave the header of a format that has one.
    if (!write_header(plan.settings.format, {write_descriptor, &plan.output_descriptor})) {
        total.output_failed = true;
        return total;
    }
    for (const input_file& input : inputs) {
        widen_pipe(input.descriptor);
        plan.explanations->source = inputs.size() > 1 ? std::string_view(input.path) : std::string_view{};
        plan.settings.source = input.path ? std::string_view(input.path) : std::string_view{};
        std::size_t threads = threads_for(input, plan.output_descriptor);
        run_outcome outcome = threads > 1 ? convert_on_threads(plan, input, threads) : convert_on_one_thread(plan, input);
        // Added before the failure is looked at, so the rows of the failing input are in the sum
        // too.
        total.record_count += outcome.record_count;
        total.without_equinox += outcome.without_equinox;
        // The inputs run one after another, so their peaks do not add up: 3 MB for one and 5 MB
        // for the next make 5 MB.
        total.most_bytes_held = std::max(total.most_bytes_held, outcome.most_bytes_held);
        if (ended_the_run(outcome)) {
            // The failing input's own outcome is returned, as it holds the flags that total lacks;
            // only its count is replaced by the sum so far.
            outcome.record_count = total.record_count;
            // Set on any failure, but report_outcome prints it only when reading the input was
            // what failed.
            failed_input = input.path;
            return outcome;
        }
    }
    return total;
}

// The inputs and the output as the names give them: with --output every
// name is an input; without it the second name is the output, and a third
// is refused, as that second name was most likely meant as an input too.
bool assign_names(const command_line& parsed, std::vector<const char*>& input_paths, const char*& output_path)
{
    const std::vector<const char*>& names = parsed.names;
    if (parsed.output) {
        input_paths = names;
        // From here on null means standard output. A file that is really called "-" can be given
        // as "./-".
        output_path = std::string_view(parsed.output) == "-" ? nullptr : parsed.output;
        return true;
    }
    if (names.size() > 2) {
        std::fprintf(stderr,
                     "cometcsv: %zu file names given; the second would be the output file. To convert several "
                     "files, give --output=FILE (or --output=- for standard output)\n",
                     names.size());
        return false;
    }
    // Takes the first name if there is one. With no names the list stays empty, and open_inputs
    // puts standard input in it.
    input_paths.assign(names.begin(), names.begin() + std::min<std::size_t>(names.size(), 1));
    output_path = names.size() == 2 ? names[1] : nullptr;
    return true;
}

// Every input is open before the output is touched; many names may need
// more descriptors than a process is first allowed.
void allow_descriptors(std::size_t inputs)
{
    struct rlimit limit;
    // The 16 beyond the inputs leave room for the standard streams and the output.
    rlim_t wanted = static_cast<rlim_t>(inputs) + 16;
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < wanted) {
        // Only the soft limit is raised, and not past the hard one, which needs no privilege. If
        // that is still too low, or the call fails, open_input names the first file that cannot be
        // opened.
        limit.rlim_cur = std::min(limit.rlim_max, wanted);
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

void close_inputs(const std::vector<input_file>& inputs)
{
    // Standard input has a null path and is left open, as the run did not open it.
    for (const input_file& input : inputs)
        if (input.path)
            close(input.descriptor);
}

// Opens every input, or none: false after the first that cannot be opened.
bool open_inputs(const std::vector<const char*>& paths, std::vector<input_file>& inputs)
{
    allow_descriptors(paths.size());
    if (paths.empty())
        inputs.push_back({});
    for (const char* path : paths) {
        input_file input{path, open_input(path)};
        // open_input has already said why. The inputs opened before this one are closed here, so
        // the caller has nothing to clean up after false.
        if (input.descriptor < 0) {
            close_inputs(inputs);
            return false;
        }
        inputs.push_back(input);
    }
    // Read before the output is opened, because open_output compares against these. threads_for
    // later takes the kind and size of the file from the same status.
    for (input_file& input : inputs)
        input.known = fstat(input.descriptor, &input.status) == 0;
    return true;
}

// A standard stream the caller closed must not be taken by a file opened
// later: an input opened as descriptor 1 would then be written over. It
// is held by /dev/null opened the other way, so that its use still fails.
void hold_closed_standard_streams()
{
    // The order matters: open returns the lowest free descriptor, so with 0 in use and 1 closed,
    // /dev/null lands on 1. Going upwards, each gap is filled before the next is tested.
    for (int descriptor : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
        if (fcntl(descriptor, F_GETFD) < 0 && errno == EBADF)
            open("/dev/null", descriptor == STDIN_FILENO ? O_WRONLY : O_RDONLY);
}

}  // namespace

int run_program(int argc, char** argv)
{
    hold_closed_standard_streams();
    command_line parsed = parse_command_line(argc, argv);
    if (!parsed.error.empty()) {
        std::fputs(parsed.error.c_str(), stderr);
        return 2;
    }
    // Answered before the names are looked at, so help and version work whatever files are named.
    // An error in the options still comes first.
    if (parsed.help)
        return print_text(usage_text);
    if (parsed.version)
        return print_text("cometcsv " COMETCSV_VERSION "\n");
    std::vector<const char*> input_paths;
    const char* output_path = nullptr;  // null: standard output
    std::vector<input_file> inputs;
    // An input that cannot be opened ends the run here, while an existing output file still has
    // its contents.
    if (!assign_names(parsed, input_paths, output_path) || !open_inputs(input_paths, inputs))
        return 2;
    int output_descriptor = output_path ? open_output(output_path, inputs) : STDOUT_FILENO;
    // A negative descriptor means open_output refused and has printed the reason, as the check of
    // standard output does too; only the exit code is left to give.
    if (output_descriptor < 0 || (!output_path && standard_output_is_an_input(inputs))) {
        close_inputs(inputs);
        return 2;
    }
    widen_pipe(output_descriptor);

    // The explanation sink holds the address of this variable, so it has to live until the last
    // explanation is written.
    int error_descriptor = STDERR_FILENO;
    explanation_output explanations;
    explanations.sink = {write_descriptor, &error_descriptor};
    explanations.word = append_explanation;
    // Decided by standard error alone: explanations can go to a terminal line by line while the
    // rows go to a file in blocks.
    explanations.flush_every_line = isatty(error_descriptor);
    // The source stays empty here; convert_all fills it in for each input.
    run_settings settings{reading_for(parsed.labels, parsed.format), parsed.format, parsed.equinox};
    run_plan plan{settings, parsed.explain, output_descriptor, &explanations, nullptr};
    run_outcome outcome;
    const char* failed_input = nullptr;
    try {
        // If this throws, the assignment does not take place, and outcome keeps its defaults with
        // only the flag below set. Catching it here lets the descriptors be closed and the message
        // printed as for other failures.
        outcome = convert_all(plan, inputs, failed_input);
    } catch (const std::bad_alloc&) {
        outcome.out_of_memory = true;
    }
    close_inputs(inputs);
    // Some file systems report a failed write only at close, so its result counts as part of
    // writing. Standard output is closed here for the same reason.
    if (close(output_descriptor) != 0)
        outcome.output_failed = true;
    return report_outcome(outcome, failed_input, output_path);
}

}  // namespace cometcsv
