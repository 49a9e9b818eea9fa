// The runs of pairs in a long line. A web copy of a circular or a comet note
// whose line feeds were lost holds its elements as "LABEL = VALUE" pairs
// one after another, with the time scales, units, equinoxes and error
// terms that stood beside them, between headings, document openers and
// prose. Each run of pairs gives its sets; when in doubt, none.
#include "label_sets.hpp"

#include "byte_scan.hpp"

#include <algorithm>
#include <array>

namespace cometcsv {
namespace {

// A word of the line: a run of bytes other than white space, split at "="
// and at the brackets that hold a set. Its text lies in the line.
struct token {
    std::string_view text;
    std::size_t next = 0;  // where the token after it is looked for
};

bool is_code_shape(std::string_view word);

// The tokens of one long line, with the word-processor codes that recur in
// it left out: they are no value and no word of a run.
struct line_tokens {
    std::string_view line;
    bool skips_codes = false;
};

// The bytes a word of the line ends before: white space and "=".
constexpr auto ends_token = [] {
    std::array<bool, 256> table{};
    for (unsigned byte = 0; byte < 256; ++byte)
        table[byte] = is_white_space(static_cast<char>(byte)) || byte == '=';
    return table;
}();

token raw_token_at(std::string_view line, std::size_t at)
{
    at = skip_white_space(line, at);
    if (at >= line.size())
        return {{}, line.size()};
    if (line[at] == '[' || line[at] == ']' || line[at] == '=')
        return {line.substr(at, 1), at + 1};
    std::size_t end = at + 1;
    while (end < line.size() && !ends_token[static_cast<unsigned char>(line[end])])
        ++end;
    if (line[end - 1] == ']' && end - at > 1 && (end == line.size() || line[end] != '='))
        --end;
    return {line.substr(at, end - at), end};
}

token token_at(const line_tokens& tokens, std::size_t at)
{
    token found = raw_token_at(tokens.line, at);
    while (tokens.skips_codes && !found.text.empty() && is_code_shape(found.text))
        found = raw_token_at(tokens.line, found.next);
    return found;
}

// "13K1-2240": digits, a capital, digits, a dash and digits.
bool is_code_shape(std::string_view word)
{
    std::size_t at = 0;
    auto digits = [&] {
        std::size_t start = at;
        while (at < word.size() && is_digit(word[at]))
            ++at;
        return at - start;
    };
    if (digits() == 0 || at >= word.size() || !is_upper(word[at++]) || digits() == 0 || at >= word.size() ||
        word[at++] != '-')
        return false;
    return digits() >= 2 && at == word.size();
}

// Codes recur many times in a text that holds them; one alone is a word.
// Each holds a dash, so only the words around dashes are looked at.
bool holds_recurring_codes(std::string_view line)
{
    int codes = 0;
    for (std::size_t dash = line.find('-'); dash != std::string_view::npos; dash = line.find('-', dash + 1)) {
        std::size_t start = dash;
        while (start > 0 && !is_white_space(line[start - 1]))
            --start;
        token word = raw_token_at(line, start);
        while (word.next <= dash)
            word = raw_token_at(line, word.next);
        if (is_code_shape(word.text) && ++codes >= 3)
            return true;
    }
    return false;
}

// A value's text without the punctuation of a sentence after it ("0.29,").
std::string_view without_punctuation(std::string_view word)
{
    while (word.size() > 1 && (word.back() == ',' || word.back() == ';'))
        word.remove_suffix(1);
    return word;
}

// The most sets one orbit of a run holds, side by side.
constexpr std::size_t most_run_sets = 8;
// The most values a label of a run takes, one per set, and the most pairs
// a run holds: longer runs are cut there.
constexpr std::size_t most_run_pairs = 64;

// One value of a pair: a number and the unit after it, or a date.
struct run_value {
    std::string_view number;
    std::string_view unit;
    date_parts date;
    int equinox = 0;  // printed after a node's value
};

// A label, or a bracket that opens or closes a set, and its values.
struct run_pair {
    std::uint8_t label = no_label;
    char bracket = 0;  // '[' or ']' for a bracket, else 0
    std::uint8_t value_count = 0;
    std::array<run_value, most_run_sets> values;
};

// Why a run, or its last orbit, gives no rows.
enum class run_end : std::uint8_t {
    at_a_word,         // a word that is no part of a run: the run is whole
    at_unknown_label,  // a "word =" of no label the reading knows: the last orbit is lost
    at_non_number,     // a known label whose value is no number: the last orbit is lost
};

struct run_reading {
    std::array<run_pair, most_run_pairs> pairs;
    std::size_t pair_count = 0;
    int equinox = 0;  // printed in the run for all its sets
    bool foreign_unit = false;  // a unit other than AU, years or days, after a value
    run_end end = run_end::at_a_word;
    std::size_t next = 0;  // where the line goes on after the run
};

// Words that may stand between the pairs of a run, besides equinoxes and
// error terms.
constexpr std::string_view run_filler_words[] = {"1/AU", "(m.e.)", "(assumed)", "\xc2\xb0", "deg."};

bool is_time_scale(std::string_view word) { return is_one_of(word, time_scale_words); }

// The equinox a word of a run names, bare or in parentheses, or 0.
int run_equinox_of(std::string_view word) { return equinox_of(without_punctuation(word)); }

// The minor-planet layout's vector components: a sign and eight decimals.
bool is_vector_component(std::string_view word)
{
    return word.size() >= 11 && (word[0] == '+' || word[0] == '-') && word[word.size() - 9] == '.' && is_number(word);
}

// What stands at a place of a run: how far a filler reaches, or 0 where
// none stands there.
struct filler {
    std::size_t next = 0;
    int equinox = 0;
};

filler filler_at(const line_tokens& tokens, std::size_t at, bool minor_planet)
{
    token word = token_at(tokens, at);
    std::string_view text = without_punctuation(word.text);
    if (text.empty())
        return {};
    if (is_time_scale(text) || is_one_of(text, unit_words) || is_one_of(text, run_filler_words))
        return {word.next};
    if (int equinox = run_equinox_of(text))
        return {word.next, equinox};
    // "+/- 0.05663", "+/-0.0000009", "(+/- 0.14 day)"
    if (text == "+/-" || text == "(+/-") {
        token figure = token_at(tokens, word.next);
        if (!is_number(without_punctuation(figure.text)))
            return {};
        token after = token_at(tokens, figure.next);
        bool day = text == "(+/-" && (after.text == "day)" || after.text == "days)" || after.text == "d)");
        return {day ? after.next : figure.next};
    }
    if (text.starts_with("+/-") && is_number(text.substr(3)))
        return {word.next};
    // "= JDT 2463002.5" after an epoch
    if (text == "=") {
        token name = token_at(tokens, word.next);
        token figure = token_at(tokens, name.next);
        if (name.text == "JDT" && is_number(figure.text))
            return {figure.next};
        return {};
    }
    if (minor_planet && (text == "MPC" || is_vector_component(text)))
        return {word.next};
    return {};
}

// A date at at: year, month word or number, day, or a day run on to its
// month word; where it ends, or 0 for none.
std::size_t date_at(const line_tokens& tokens, std::size_t at, date_parts& date)
{
    token year = token_at(tokens, at);
    if (!is_all_digits(year.text))
        return 0;
    token month = token_at(tokens, year.next);
    std::string_view month_text = without_punctuation(month.text);
    if (month_text.empty())
        return 0;
    date.year = year.text;
    std::size_t from = day_search_offset(month_text);
    bool numeric = from > 0;
    date.month = numeric ? month_text : month_number(month_text);
    std::size_t glued = from + first_digit(month_text.data() + from, month_text.size() - from);
    if (!numeric && glued < month_text.size()) {
        std::string_view name = month_text.substr(0, glued);
        date.month = month_number(name);
        date.day = month_text.substr(glued);
        return is_month_found(date.month, name) && is_number(date.day) ? month.next : 0;
    }
    if (!numeric && !is_month_found(date.month, month_text))
        return 0;
    token day = token_at(tokens, month.next);
    date.day = without_punctuation(day.text);
    return is_number(date.day) ? day.next : 0;
}

// Reads the values of a pair from at; returns where they end.
std::size_t read_values(const line_tokens& tokens, std::size_t at, run_pair& pair, run_reading& run, bool minor_planet)
{
    bool dates = is_date_label(pair.label);
    bool angle = pair.label == as_id(column_label::perihelion) || pair.label == as_id(column_label::node) ||
                 pair.label == as_id(column_label::inclination);
    while (pair.value_count < most_run_sets) {
        // The minor-planet layout's components after an angle are no values.
        if (minor_planet && angle && pair.value_count > 0)
            break;
        run_value& value = pair.values[pair.value_count];
        value = run_value{};
        if (dates) {
            std::size_t end = date_at(tokens, at, value.date);
            if (end == 0)
                break;
            at = end;
        } else {
            token number = token_at(tokens, at);
            std::string_view text = without_punctuation(number.text);
            if (!is_number(text))
                break;
            value.number = text;
            at = number.next;
            token unit = token_at(tokens, at);
            std::string_view unit_text = without_punctuation(unit.text);
            if (is_one_of(unit_text, unit_words)) {
                value.unit = unit_text;
                at = unit.next;
            } else if (is_one_of(unit_text, foreign_unit_words)) {
                run.foreign_unit = true;
                at = unit.next;
            }
        }
        ++pair.value_count;
        // What stands beside a value: its time scale, error and equinox.
        // A unit is a value's only right after it, as on lines of their own.
        for (filler beside = filler_at(tokens, at, minor_planet); beside.next; beside = filler_at(tokens, at, minor_planet)) {
            if (beside.equinox && pair.label == as_id(column_label::node))
                value.equinox = beside.equinox;
            else if (beside.equinox)
                run.equinox = beside.equinox;
            at = beside.next;
        }
    }
    // A unit after the last of several values belongs to each.
    std::string_view trailing_unit = pair.value_count > 0 ? pair.values[pair.value_count - 1].unit : std::string_view{};
    for (std::size_t v = 0; v < pair.value_count; ++v)
        if (pair.values[v].unit.empty())
            pair.values[v].unit = trailing_unit;
    return at;
}

// The label a token is, for a run.
std::uint8_t run_label_of(std::string_view word)
{
    return word.size() <= longest_label_word ? find_label(word) : std::uint8_t{no_label};
}

// Whether a run starts at the word label: a label, its "=" (not needed
// after "Orbital elements:"), and a value.
bool starts_run(const line_tokens& tokens, token label, bool minor_planet)
{
    std::uint8_t id = run_label_of(label.text);
    if (id == no_label)
        return false;
    token after = token_at(tokens, label.next);
    std::size_t value_at = label.next;
    if (after.text == "=")
        value_at = after.next;
    else if (!minor_planet)
        return false;
    date_parts date;
    token value = token_at(tokens, value_at);
    return is_date_label(id) ? date_at(tokens, value_at, date) != 0 : is_number(without_punctuation(value.text));
}

// Reads the pairs of the run that starts at at.
void read_run(const line_tokens& tokens, std::size_t at, bool minor_planet, run_reading& run)
{
    run.pair_count = 0;
    run.equinox = 0;
    run.foreign_unit = false;
    run.end = run_end::at_a_word;
    while (run.pair_count < most_run_pairs) {
        token word = token_at(tokens, at);
        if (word.text.empty())
            break;
        if (word.text == "[" || word.text == "]") {
            run_pair& bracket = run.pairs[run.pair_count++];
            bracket.label = no_label;
            bracket.bracket = word.text[0];
            bracket.value_count = 0;
            at = word.next;
            continue;
        }
        if (filler beside = filler_at(tokens, at, minor_planet); beside.next) {
            run.equinox = beside.equinox ? beside.equinox : run.equinox;
            at = beside.next;
            continue;
        }
        std::uint8_t label = run_label_of(word.text);
        token after = token_at(tokens, word.next);
        bool equals = after.text == "=";
        // The minor-planet layout heads its vector columns "P Q".
        if (minor_planet && label == as_id(column_label::period) && run_label_of(after.text) == aphelion) {
            at = after.next;
            continue;
        }
        if (label == no_label) {
            run.end = equals ? run_end::at_unknown_label : run_end::at_a_word;
            break;
        }
        if (!equals && !minor_planet)
            break;
        run_pair& pair = run.pairs[run.pair_count];
        pair.label = label;
        pair.bracket = 0;
        pair.value_count = 0;
        std::size_t end = read_values(tokens, equals ? after.next : word.next, pair, run, minor_planet);
        if (pair.value_count == 0) {
            run.end = equals ? run_end::at_non_number : run_end::at_a_word;
            break;
        }
        ++run.pair_count;
        at = end;
    }
    run.next = at;
}

// The sets of one orbit of a run: a T opens an orbit unless only an epoch
// came before it, and so does a label it holds already; equal labels side
// by side are its sets, member k to set k, and so are the several values
// of a label printed once.
struct run_orbit {
    std::array<label_set, most_run_sets> sets;
    std::size_t count = 0;  // its sets; 0 until its first label shows them
    std::uint32_t labels = 0;
    bool refused = false;
    int equinox = 0;
};

void start_orbit(run_orbit& orbit)
{
    for (label_set& set : orbit.sets) {
        set.filled = set.unvalued = set.magnitudes = 0;
        set.date_fault = value_fault::none;
        set.equinox = 0;
    }
    orbit.count = 0;
    orbit.labels = 0;
    orbit.refused = false;
    orbit.equinox = 0;
}

void store_run_value(label_set& set, std::uint8_t label, const run_value& value)
{
    store_magnitude(set, label, value.number);
    if (is_date_label(label))
        store_date(set, label, value.date);
    else
        store_number(set, label, value.number, value.unit);
    if (value.equinox && set.equinox == 0)
        set.equinox = value.equinox;
}

// Where a run's sets go, and how its line names them.
struct run_context {
    output_department* output;
    const lost_block_sink* lost;
    const field_text* name;
    std::int64_t line_number;
    int item_equinox;
};

void tell_refused(const run_context& context, const run_orbit& orbit, lost_reason reason)
{
    lost_block lost;
    lost.line_number = context.line_number;
    lost.name = context.name->view();
    lost.reason = reason;
    lost.set_count = std::max<std::size_t>(orbit.count, 1);
    report_lost_block(*context.lost, lost);
}

// The rows of an orbit that ended, or why it gives none. An orbit without
// a time is no orbit, as a block without one is none.
void finish_orbit(const run_context& context, const run_orbit& orbit, lost_reason refusal)
{
    if (!(orbit.labels & (std::uint32_t{1} << as_id(column_label::time))))
        return;
    if (orbit.refused) {
        tell_refused(context, orbit, refusal);
        return;
    }
    set_ending ending{context.output, context.lost, context.name, context.line_number, orbit.count, orbit.equinox,
                      context.item_equinox};
    for (std::size_t k = 0; k < orbit.count; ++k)
        if (check_set(ending, orbit.sets[k], k, 0, line_kind::unknown))
            write_set_row(ending, orbit.sets[k], k);
}

// Whether the pair at index opens an orbit after the one being filled.
bool opens_orbit(const run_orbit& orbit, const run_reading& run, std::size_t index)
{
    const run_pair& pair = run.pairs[index];
    std::uint32_t bit = std::uint32_t{1} << pair.label;
    bool same_as_before = index > 0 && run.pairs[index - 1].label == pair.label;
    if (orbit.labels == 0 || same_as_before)
        return false;
    std::uint32_t beyond_epoch = orbit.labels & ~(std::uint32_t{1} << epoch);
    return (pair.label == as_id(column_label::time) && beyond_epoch) || (orbit.labels & bit);
}

// The group of equal labels side by side that starts at index: its size.
std::size_t group_size(const run_reading& run, std::size_t index)
{
    std::size_t end = index;
    while (end < run.pair_count && run.pairs[end].label == run.pairs[index].label && !run.pairs[end].bracket)
        ++end;
    return end - index;
}

// Gives a group of pairs to the orbit's sets; false when the group cannot
// be placed without doubt: the run ends there. values_taken tells how many
// values of its last pair the orbit took.
bool take_group(run_orbit& orbit, const run_reading& run, std::size_t index, std::size_t size)
{
    const run_pair& first = run.pairs[index];
    std::size_t values = first.value_count;
    if (orbit.count == 0)
        orbit.count = size > 1 ? size : values;
    orbit.labels |= std::uint32_t{1} << first.label;
    if (size > 1) {
        // Side by side, each member is one set's.
        if (size != orbit.count) {
            orbit.refused = true;
            return false;
        }
        for (std::size_t k = 0; k < size; ++k)
            store_run_value(orbit.sets[k], first.label, run.pairs[index + k].values[0]);
        return true;
    }
    // Printed once: one value per set, in order; more than there are sets
    // are words after the run.
    if (values < orbit.count) {
        orbit.refused = true;
        return false;
    }
    for (std::size_t k = 0; k < orbit.count; ++k)
        store_run_value(orbit.sets[k], first.label, first.values[k]);
    return values == orbit.count;
}

// The orbits of a run, each finished as it ends.
void finish_run(const run_context& context, const run_reading& run, run_orbit& orbit)
{
    start_orbit(orbit);
    std::size_t index = 0;
    bool whole = true;
    while (index < run.pair_count) {
        const run_pair& pair = run.pairs[index];
        if (pair.bracket) {
            // Each pair of brackets holds a set of its own.
            finish_orbit(context, orbit, lost_reason::run_sets_unequal);
            start_orbit(orbit);
            ++index;
            continue;
        }
        if (opens_orbit(orbit, run, index)) {
            finish_orbit(context, orbit, lost_reason::run_sets_unequal);
            start_orbit(orbit);
        }
        std::size_t size = group_size(run, index);
        if (!take_group(orbit, run, index, size)) {
            whole = false;
            break;
        }
        index += size;
    }
    orbit.equinox = run.equinox;
    if (run.foreign_unit) {
        orbit.refused = true;
        finish_orbit(context, orbit, lost_reason::run_foreign_unit);
        return;
    }
    // A run ended by a "word =" or by a label whose value is no number
    // may have lost the rest of its last orbit.
    if (whole && run.end != run_end::at_a_word) {
        orbit.refused = true;
        finish_orbit(context, orbit, lost_reason::run_ended_inside);
        return;
    }
    finish_orbit(context, orbit, lost_reason::run_sets_unequal);
}

// Whether the tokens from word on are the words of a label heading's
// prefix; if so, word becomes its last.
bool take_heading_prefix(const line_tokens& tokens, token& word)
{
    if (word.text.empty() || !label_heading_first_byte[static_cast<unsigned char>(word.text[0])])
        return false;  // as most words
    for (std::string_view prefix : label_heading_prefixes) {
        token at = word;
        std::string_view rest = prefix.substr(0, prefix.find_last_not_of(' ') + 1);
        for (;;) {
            std::size_t blank = rest.find(' ');
            if (at.text != rest.substr(0, blank))
                break;
            if (blank == std::string_view::npos) {
                word = at;
                return true;
            }
            rest.remove_prefix(blank + 1);
            at = token_at(tokens, at.next);
        }
    }
    return false;
}

// A heading inside the line: one of the label headings' prefixes, then
// the name up to its first word that ends in ")" within a heading's
// length, else its first word. Where it ends, or 0.
std::size_t heading_at(const line_tokens& tokens, token word, field_text& name)
{
    if (!take_heading_prefix(tokens, word))
        return 0;
    token first = token_at(tokens, word.next);
    if (first.text.empty() || run_label_of(first.text) != no_label)
        return 0;
    const char* start = first.text.data();
    constexpr std::size_t longest_name = last_column + 1 - comet_heading.size();
    for (token part = first; !part.text.empty(); part = token_at(tokens, part.next)) {
        std::size_t length = static_cast<std::size_t>(part.text.data() + part.text.size() - start);
        if (length > longest_name)
            break;
        if (part.text.back() == ')') {
            assign(name, {start, length});
            return part.next;
        }
    }
    assign(name, first.text);
    return first.next;
}

// A designation and the words of its name after it, none in lower case
// outside parentheses ("C/2031 K2 (EXAMPLE)", "141P/Example 2"), as a
// note's title or the minor-planet layout's heading prints it; where it
// ends, or 0.
std::size_t designation_at(const line_tokens& tokens, token first, field_text& name)
{
    if (!is_designation(first.text))
        return 0;
    const char* start = first.text.data();
    std::size_t end = first.next, length = first.text.size();
    int depth = 0;
    token part = token_at(tokens, first.next);
    for (int words = 0; words < 3 && !part.text.empty() && run_label_of(part.text) == no_label; ++words) {
        bool lower = false;
        for (char byte : part.text) {
            depth += byte == '(';
            lower |= depth == 0 && is_lower(byte);
            depth -= byte == ')' && depth > 0;
        }
        if (lower || static_cast<std::size_t>(part.text.data() + part.text.size() - start) > last_column)
            break;
        length = static_cast<std::size_t>(part.text.data() + part.text.size() - start);
        end = part.next;
        // A name in parentheses ends the designation's words.
        if (depth == 0 && part.text.back() == ')')
            break;
        part = token_at(tokens, part.next);
    }
    assign(name, {start, length});
    return end;
}

// A line that opens a document, collapsed into the long line, at the
// word; where it ends, or 0.
std::size_t document_opens_at(const line_tokens& tokens, token word)
{
    std::size_t start = static_cast<std::size_t>(word.text.data() - tokens.line.data());
    std::size_t length = document_opening_at(tokens.line.substr(start));
    return length ? start + length : 0;
}

// The number of a document opening that ends at the end of text, or empty:
// "9001" of "Circular No. 9001" and of "IAUC 9001:".
std::string_view document_number(std::string_view text)
{
    if (!text.empty() && text.back() == ':')
        text.remove_suffix(1);
    std::size_t digits = 0;
    while (digits < text.size() && is_digit(text[text.size() - 1 - digits]))
        ++digits;
    return text.substr(text.size() - digits);
}

// "IAUC 4958: 2031c" as a web copy's title prints it: the one designation
// after the colon names the page's item.
bool title_names(std::string_view line, std::size_t title_end, field_text& name)
{
    token next = raw_token_at(line, title_end);
    std::string_view word = next.text;
    if (word.empty() || word.back() == ';' || word.back() == ',')
        return false;
    bool older = word.size() == 5 && is_all_digits(word.substr(0, 4)) && is_lower(word[4]);
    if (!older && !is_designation(word))
        return false;
    assign(name, word);
    return true;
}

}  // namespace

void read_runs(std::string_view line, std::int64_t line_number, label_reading& reading, output_department& output,
               const lost_block_sink& lost)
{
    line_tokens tokens{line, holds_recurring_codes(line)};
    field_text& name = reading.name;
    bool minor_planet = false;
    bool equinoxes = wants_equinox(output);
    // A note's or a page's title: a designation first in the line.
    std::size_t at = designation_at(tokens, token_at(tokens, 0), name);
    thread_local run_reading run;
    thread_local run_orbit orbit;
    bool after_equinox_word = false;
    // Between the lines that open a document and its first heading or run.
    bool in_opening = false;
    std::string_view opening_number;
    while (at < line.size()) {
        token word = token_at(tokens, at);
        if (word.text.empty())
            break;
        if (std::size_t end = heading_at(tokens, word, name)) {
            reading.item_equinox = 0;
            in_opening = false;
            at = end;
            continue;
        }
        // A note's title opens a note and names it.
        if (word.text == note_title_opener && is_all_digits(token_at(tokens, word.next).text)) {
            std::size_t after_number = token_at(tokens, word.next).next;
            if (std::size_t end = designation_at(tokens, token_at(tokens, after_number), name)) {
                reading.item_equinox = 0;
                minor_planet = false;
                at = end;
                continue;
            }
        }
        if (std::size_t end = document_opens_at(tokens, word)) {
            // The lines that open one document follow one another: only
            // the first of them, or another document's, ends the name.
            std::string_view number = document_number(line.substr(0, end));
            bool same_document = in_opening && (number.empty() || number == opening_number);
            if (!same_document) {
                clear(name);
                reading.item_equinox = 0;
                minor_planet = false;
            }
            if (!number.empty())
                opening_number = number;
            if (word.text == "IAUC")
                title_names(line, end, name);
            in_opening = true;
            at = end;
            continue;
        }
        if (word.text == "Orbital" && token_at(tokens, word.next).text == "elements:") {
            minor_planet = true;
            at = token_at(tokens, word.next).next;
            if (std::size_t end = designation_at(tokens, token_at(tokens, at), name))
                at = end;
            continue;
        }
        if (minor_planet)
            if (std::size_t end = designation_at(tokens, word, name)) {
                at = end;
                continue;
            }
        if (starts_run(tokens, word, minor_planet)) {
            in_opening = false;
            read_run(tokens, at, minor_planet, run);
            finish_run({&output, &lost, &name, line_number, reading.item_equinox}, run, orbit);
            at = std::max(run.next, word.next);
            continue;
        }
        // A sentence may name the equinox of the elements after it.
        if (equinoxes) {
            std::string_view text = without_punctuation(word.text);
            if (text.starts_with('('))
                text.remove_prefix(1);
            while (!text.empty() && (text.back() == ')' || text.back() == ':' || text.back() == '.') &&
                   !text.ends_with(".0"))
                text.remove_suffix(1);
            if (int equinox = equinox_of(text); equinox && (!is_digit(text[0]) || after_equinox_word))
                reading.item_equinox = equinox;
            after_equinox_word = text.size() == equinox_name.size() &&
                                 std::equal(text.begin(), text.end(), equinox_name.begin(),
                                            [](char one, char other) { return (one | 0x20) == other; });
        }
        at = word.next;
    }
}

}  // namespace cometcsv
