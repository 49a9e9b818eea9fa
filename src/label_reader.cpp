#include "label_reader.hpp"

#include "label_sets.hpp"
#include "vocabulary.hpp"

#include <algorithm>
#include <cmath>
#include <array>
#include <cstdint>
#include <limits>
#include <optional>

namespace cometcsv {
namespace {

constexpr std::uint8_t bit(column_label label) { return label_bit(label); }
constexpr std::uint8_t bit(std::uint8_t label) { return label_bit(label); }

// A label, an "=" or any other word of an element line, in line order.
// Its text is where its column stands in the line, which keeps items small.
struct item {
    std::uint8_t column;
    std::uint8_t size;
    std::uint8_t label = no_label;
    bool equals = false;
};

// A line of 131 bytes has at most 66 tokens, and a token gives at most
// three items ("q=1"), but only when it is at least three bytes long.
constexpr std::size_t max_items = 2 * (max_line_length / 2 + 1);

static_assert(label_id_count <= 32);

struct line_items {
    std::array<item, max_items> items;
    std::size_t count = 0;
    std::uint32_t labels = 0;  // a bit for each label among them
    const char* line = nullptr;  // the bytes the columns count in
    mark_words digits{};  // of the line, a bit per digit
};

std::string_view word_of(const line_items& line, std::size_t at)
{
    return {line.line + line.items[at].column, line.items[at].size};
}

// Where a line's items are stored while it is split, kept apart from the
// line_items so that the count and the labels stay in registers.
struct item_sink {
    item* next;
    item* end;
    std::uint32_t labels;
    const char* line;
};

void add_item(item_sink& out, std::size_t column, std::size_t size, std::uint8_t label, bool equals)
{
    if (out.next < out.end)
        *out.next++ = {static_cast<std::uint8_t>(column), static_cast<std::uint8_t>(size), label, equals};
    if (label != no_label)
        out.labels |= std::uint32_t{1} << label;
}

// Elements run on in a sentence ("q = 0.29 AU, e = 0.99;") keep their
// values without the punctuation.
void add_word(item_sink& out, std::size_t column, std::size_t size)
{
    char last = out.line[column + size - 1];
    add_item(out, column, size - (size > 1 && (last == ',' || last == ';')), no_label, false);
}

// A token without "=": a label word, or any other word.
void add_label_or_word(item_sink& out, std::size_t column, std::size_t size)
{
    if (std::uint8_t label = find_label({out.line + column, size}); label != no_label)
        add_item(out, column, size, label, false);
    else
        add_word(out, column, size);
}

// Splits the token of size bytes at column, whose first "=" is equals
// bytes in: a label may carry its "=" and value along ("q=1.2").
[[gnu::always_inline]] inline void add_token(item_sink& out, std::size_t column, std::size_t size, std::size_t equals)
{
    std::uint8_t label = find_label({out.line + column, equals});
    if (equals > 0 && label == no_label) {
        add_word(out, column, size);
        return;
    }
    if (equals > 0)
        add_item(out, column, equals, label, false);
    add_item(out, column + equals, 1, no_label, true);
    if (equals + 1 < size)
        add_word(out, column + equals + 1, size - equals - 1);
}

// A line of one word of marks: each token's first and last byte, and its
// first "=", are taken from the marks in order.
void split_short_line(const line_marks& marks, item_sink& out)
{
    std::uint64_t text = marks.text[0];
    std::uint64_t starts = text & ~(text << 1);
    std::uint64_t lasts = text & ~(text >> 1);
    // The "=" not yet passed; bit 63 stands for none, past every token.
    std::uint64_t equals = marks.equals[0] | std::uint64_t{1} << 63;
    std::size_t next_equals = lowest_bit(equals);
    for (; starts; starts &= starts - 1, lasts &= lasts - 1) {
        std::size_t at = lowest_bit(starts);
        std::size_t last = lowest_bit(lasts);
        if (next_equals > last) {
            add_label_or_word(out, at, last + 1 - at);
            continue;
        }
        add_token(out, at, last + 1 - at, next_equals - at);
        equals &= ~std::uint64_t{0} << (last + 1);
        next_equals = lowest_bit(equals);
    }
}

// The tokens are found from the line's marks, a bit per byte that is no
// white space and per "=", which are clear past the line's end.
void split_items(const marked_line& line, line_items& out)
{
    out.line = line.text.data();
    mark_digits(line.text.data(), line.text.size(), out.digits);
    item_sink sink{out.items.data(), out.items.data() + out.items.size(), 0, out.line};
    const line_marks& marks = line.marks;
    if (fits_one_word(line)) {
        split_short_line(marks, sink);
    } else {
        std::size_t equals = next_marked(marks.equals, 0, line.text.size());
        for (std::size_t word = 0; word < marked_words; ++word) {
            std::uint64_t starts = line_word_starts(marks.text, word);
            for (; starts; starts &= starts - 1) {
                std::size_t at = 64 * word + lowest_bit(starts);
                std::size_t end = next_unmarked(marks.text, at);
                if (equals < at)
                    equals = next_marked(marks.equals, at, line.text.size());
                if (equals < end)
                    add_token(sink, at, end - at, equals - at);
                else
                    add_label_or_word(sink, at, end - at);
            }
        }
    }
    out.count = static_cast<std::size_t>(sink.next - out.items.data());
    out.labels = sink.labels;
}

bool is_word(const line_items& line, std::size_t at)
{
    return at < line.count && line.items[at].label == no_label && !line.items[at].equals;
}

// Whether the word at item at reads as a number, from the line's digit marks.
bool is_number_word(const line_items& line, std::size_t at)
{
    if (!is_word(line, at))
        return false;
    std::size_t column = line.items[at].column, size = line.items[at].size;
    return has_number_shape(word_of(line, at), [&line, column, size](std::size_t from) {
        return std::min(size, next_unmarked(line.digits, column + from) - column);
    });
}

// One value behind a label: a number with the unit word after it, or a date.
struct value {
    std::uint8_t first_item = 0;
    std::uint8_t item_count = 0;
    std::string_view unit;
    date_parts date;
    std::uint8_t time_scale = 0;
};

// A date at item at: year, month (a word or a number from 1 to 12), day. A
// day run on to its month word ("Dec.29.5") counts as written apart.
std::size_t match_date(const line_items& line, std::size_t at, date_parts& date)
{
    if (!is_word(line, at) || !is_word(line, at + 1) || !is_all_digits(word_of(line, at)))
        return 0;
    date.year = word_of(line, at);
    std::string_view month = word_of(line, at + 1);
    std::size_t from = day_search_offset(month);
    bool numeric = from > 0;
    date.month = numeric ? month : month_number(month);
    if (!numeric && !is_month_found(date.month, month))
        return 0;
    // A day run on to its month word.
    std::size_t glued = from + first_digit(month.data() + from, month.size() - from);
    if (glued < month.size() && is_number(month.substr(glued))) {
        std::string_view name = month.substr(0, glued);
        date.month = month_number(name);
        date.day = month.substr(glued);
        return is_month_found(date.month, name) ? 2 : 0;
    }
    // A day lost before the next set's date leaves that date's year after
    // the month, which is no day.
    bool next_date = is_word(line, at + 3) && names_a_month(word_of(line, at + 3));
    if (is_number_word(line, at + 2) && !next_date) {
        date.day = word_of(line, at + 2);
        return 3;
    }
    date.day = {};
    return next_date ? 2 : 0;
}

// A label's run of values, which ends at the first item that is none.
struct pair {
    std::uint8_t label;
    std::uint8_t column;
    std::uint8_t first_value;
    std::uint8_t value_count;
};

struct line_pairs {
    std::array<pair, max_items> pairs;
    std::size_t count = 0;
    std::array<value, max_items> values;
    std::size_t value_count = 0;
    // Column labels printed with their "=" and no value: a value was lost.
    std::array<pair, max_items> unvalued;
    std::size_t unvalued_count = 0;
};

std::size_t match_value(const line_items& line, std::size_t at, std::uint8_t label, date_parts& date)
{
    if (is_date_label(label))
        return match_date(line, at, date);
    return is_number_word(line, at) ? 1 : 0;
}

// Reads the values behind the label at item at; returns the item after them.
std::size_t read_pair(const line_items& line, std::size_t at, line_pairs& out)
{
    // Held here, as the stores of the values' bytes could otherwise change them.
    const item label = line.items[at];
    std::size_t value_count = out.value_count;
    std::size_t next = at + 1;
    bool equals = next < line.count && line.items[next].equals;
    if (equals)
        ++next;
    pair found{label.label, label.column, static_cast<std::uint8_t>(value_count), 0};
    // A date is matched into the next value's place, which a line's items always leave.
    for (;;) {
        value& taken = out.values[value_count];
        std::size_t size = match_value(line, next, label.label, taken.date);
        if (size == 0)
            break;
        // The node's equinox follows its values; alone, it is a lost value.
        if (label.label == as_id(column_label::node) && found.value_count > 0 &&
            equinox_of(word_of(line, next)) != 0)
            break;
        ++value_count;
        taken.first_item = static_cast<std::uint8_t>(next);
        taken.item_count = static_cast<std::uint8_t>(size);
        taken.unit = {};
        taken.time_scale = 0;
        ++found.value_count;
        next += size;
        if (is_word(line, next) && is_one_of(word_of(line, next), unit_words))
            taken.unit = word_of(line, next++);
        else if (std::uint8_t scale = is_word(line, next) ? time_scale_of(word_of(line, next)) : 0)
            taken.time_scale = scale, ++next;
    }
    out.value_count = value_count;
    // A unit at the end of the run belongs to every value in it.
    std::string_view trailing_unit = found.value_count > 0 ? out.values[value_count - 1].unit : std::string_view{};
    for (std::size_t index = found.first_value; !trailing_unit.empty() && index < value_count; ++index)
        if (out.values[index].unit.empty())
            out.values[index].unit = trailing_unit;
    if (found.value_count > 0)
        out.pairs[out.count++] = found;
    else if (equals && label.label < column_label_count)
        out.unvalued[out.unvalued_count++] = found;
    return next;
}

void find_pairs(const line_items& line, line_pairs& out)
{
    out.count = 0;
    out.unvalued_count = 0;
    out.value_count = 0;
    for (std::size_t at = 0; at < line.count;) {
        if (line.items[at].label == no_label)
            ++at;
        else
            at = read_pair(line, at, out);
    }
}

// Whether the label word that ends at end, of label, can have a value
// after it: a pair's value follows its label or the "=" after it, and
// begins with a digit or a sign; a date takes two words at least.
bool may_take_value(const marked_line& line, std::size_t end, std::uint8_t label)
{
    std::size_t next = next_marked(line.marks.text, end, line.text.size());
    if (next >= line.text.size())
        return false;
    char first = line.text[next];
    if (first == '=')
        return true;
    if (!is_digit(first) && first != '+' && first != '-')
        return false;
    return !is_date_label(label) || next_marked(line.marks.text, next_unmarked(line.marks.text, next), line.text.size()) < line.text.size();
}

// Whether a word of the line, up to any "=" in it, is a label word that
// may begin a pair: a line with none holds no pair, and is not split into
// items. Only the words that begin with two bytes a label word begins
// with are looked up.
bool may_hold_a_pair(const marked_line& line)
{
    const line_marks& marks = line.marks;
    for (std::size_t word = 0; word < marked_words; ++word) {
        std::uint64_t starts = line_word_starts(marks.text, word);
        for (; starts; starts &= starts - 1) {
            std::size_t at = 64 * word + lowest_bit(starts);
            auto first = static_cast<unsigned char>(line.text[at]);
            if (!label_word_first_bytes[first])
                continue;
            auto next = static_cast<unsigned char>(at + 1 < line.text.size() ? line.text[at + 1] : 0);
            if (!may_begin_label_word(first, second_byte_of_word(next)))
                continue;
            std::size_t end = next_unmarked(marks.text, at);
            std::size_t head_end = std::min(end, next_marked(marks.equals, at, end));
            std::uint8_t label = find_label(line.text.substr(at, head_end - at));
            if (label != no_label && (head_end < end || may_take_value(line, end, label)))
                return true;
        }
    }
    return false;
}

// A line inside a block, or right after a heading, nearly always holds a
// pair: there the look for a label word before splitting would only cost.
void find_line_pairs(const marked_line& line, line_items& items, line_pairs& pairs, bool inside_block = false)
{
    items.count = 0;
    items.labels = 0;
    if (inside_block || may_hold_a_pair(line))
        split_items(line, items);
    find_pairs(items, pairs);
}

void store_value(label_set& set, std::uint8_t label, const line_items& line, const value& taken)
{
    if (label == total_magnitude || label == magnitude_slope)
        store_magnitude(set, label, word_of(line, taken.first_item));
    if (is_date_label(label))
        store_date(set, label, taken.date, taken.time_scale);
    else
        store_number(set, label, word_of(line, taken.first_item), taken.unit);
}

constexpr std::size_t unknown_column = std::numeric_limits<std::size_t>::max();

void start_block(label_state& block)
{
    block.in_block = true;
    block.has_time = false;
    block.set_count = 0;
    block.set_columns.fill(unknown_column);
    block.vector_column = unknown_column;
    for (std::size_t set = 0; set < block.touched_sets; ++set) {
        block.sets[set].filled = block.sets[set].unvalued = block.sets[set].magnitudes = 0;
        block.sets[set].equinox = 0;
    }
    block.touched_sets = 0;
    block.equinox = 0;
}


// The set whose column a label standing alone on its line is in, once
// repeated labels have shown where the sets begin.
std::size_t set_by_column(const label_state& block, std::size_t column)
{
    std::size_t set = 0;
    for (std::size_t k = 1; k < block.set_count; ++k)
        set += block.set_columns[k] <= column;
    return set;
}

// A label printed with its "=" and no value damages the set it stands for.
void take_unvalued(label_state& block, const line_pairs& found)
{
    for (std::size_t p = 0; p < found.unvalued_count; ++p) {
        std::size_t set = std::min(set_by_column(block, found.unvalued[p].column), max_sets - 1);
        block.sets[set].unvalued |= bit(found.unvalued[p].label);
        block.touched_sets = std::max(block.touched_sets, set + 1);
    }
}

// A line whose labels stand once per set shows where each set begins: its
// k-th repeat of a label starts set k's column.
void learn_set_columns(label_state& block, const line_pairs& found,
                       const std::array<std::uint8_t, label_id_count>& repeats, std::size_t most)
{
    if (most < 2 || most < block.set_count)
        return;
    if (most > block.set_count) {
        block.set_count = most;
        block.set_columns.fill(unknown_column);
    }
    std::array<std::uint8_t, label_id_count> seen{};
    for (std::size_t p = 0; p < found.count; ++p) {
        const pair& current = found.pairs[p];
        std::size_t occurrence = seen[current.label]++;
        if (repeats[current.label] == most && occurrence > 0)
            block.set_columns[occurrence] = std::min(block.set_columns[occurrence], std::size_t{current.column});
    }
}

constexpr std::size_t no_set = max_sets;

// The columns a value spans, from its first byte to its last.
std::size_t first_column(const line_items& line, const value& taken) { return line.items[taken.first_item].column; }

std::size_t last_column_of(const line_items& line, const value& taken)
{
    const item& last = line.items[taken.first_item + taken.item_count - 1];
    return last.column + last.size - 1;
}

// The set whose date the value stands under on a time line that printed
// the label once: the nearest, when it is clearly nearer than any other.
std::size_t set_by_date_column(const label_state& block, std::size_t column)
{
    std::size_t nearest = no_set, best = unknown_column, second = unknown_column;
    for (std::size_t k = 0; k < block.set_count; ++k) {
        std::size_t distance = column > block.date_columns[k] ? column - block.date_columns[k]
                                                               : block.date_columns[k] - column;
        if (distance < best) {
            second = best;
            best = distance;
            nearest = k;
        } else if (distance < second) {
            second = distance;
        }
    }
    return second == unknown_column || 2 * best < second ? nearest : no_set;
}

// The minor-planet layout prints vector components, under the columns it
// heads "P" and "Q", after the angles alone: on any later line a value
// there is a value.
bool has_vector_components(std::uint8_t label)
{
    return label == as_id(column_label::perihelion) || label == as_id(column_label::node) ||
           label == as_id(column_label::inclination);
}

// The minor-planet layout heads its vector components "P" and "Q".
void learn_vector_column(label_state& block, const line_items& line)
{
    constexpr std::uint32_t p_and_q = std::uint32_t{1} << as_id(column_label::period) | std::uint32_t{1} << aphelion;
    if ((line.labels & p_and_q) != p_and_q)
        return;
    for (std::size_t at = 0; at + 1 < line.count; ++at)
        if (line.items[at].label == as_id(column_label::period) && line.items[at + 1].label == aphelion)
            block.vector_column = line.items[at].column;
}

// Gives the values of a pair printed once for all sets to their sets: on
// the time line, in their order, which sets the columns of the sets' dates;
// on other lines, one value per set goes in their order too, and fewer or
// more each to the set whose date it stands under, or none to any set if
// one cannot be placed so without doubt. With one set, only the value
// right after the label is its own. A vector component of the minor-planet
// layout, after an angle, is never a value.
void take_values_once(label_state& block, const line_items& line, const line_pairs& found, const pair& current)
{
    std::size_t count = current.value_count;
    while (count > 0 && has_vector_components(current.label) &&
           last_column_of(line, found.values[current.first_value + count - 1]) >= block.vector_column)
        --count;
    if (current.label == as_id(column_label::time)) {
        count = std::min(count, max_sets);
        for (std::size_t v = 0; v < count; ++v) {
            store_value(block.sets[v], current.label, line, found.values[current.first_value + v]);
            block.date_columns[v] = first_column(line, found.values[current.first_value + v]);
        }
        block.set_count = std::max(block.set_count, count);
        block.touched_sets = std::max(block.touched_sets, count);
        return;
    }
    if (block.set_count <= 1) {
        if (count > 0) {
            store_value(block.sets[0], current.label, line, found.values[current.first_value]);
            block.touched_sets = std::max<std::size_t>(block.touched_sets, 1);
        }
        return;
    }
    std::array<std::size_t, max_sets> sets;
    std::uint64_t taken = 0;
    for (std::size_t v = 0; v < count; ++v) {
        sets[v] = count == block.set_count
                      ? v
                      : set_by_date_column(block, first_column(line, found.values[current.first_value + v]));
        if (sets[v] == no_set || (taken >> sets[v] & 1))
            return;
        taken |= std::uint64_t{1} << sets[v];
    }
    for (std::size_t v = 0; v < count; ++v) {
        store_value(block.sets[sets[v]], current.label, line, found.values[current.first_value + v]);
        block.touched_sets = std::max(block.touched_sets, sets[v] + 1);
    }
}

// Gives each pair's values to their sets: on a line that repeats a label
// once per set, each repeat to its set; else by the column it stands in,
// once the sets' columns are known; else as printed once for all sets.
void take_pairs(label_state& block, std::int64_t line_number, const line_items& line, const line_pairs& found)
{
    std::array<std::uint8_t, label_id_count> repeats{};
    std::size_t most = 0;
    for (std::size_t p = 0; p < found.count; ++p)
        most = std::max<std::size_t>(most, ++repeats[found.pairs[p].label]);
    learn_set_columns(block, found, repeats, most);
    learn_vector_column(block, line);
    std::array<std::uint8_t, label_id_count> seen{};
    for (std::size_t p = 0; p < found.count; ++p) {
        const pair& current = found.pairs[p];
        std::size_t occurrence = seen[current.label]++;
        bool one_per_set = repeats[current.label] > 1 && repeats[current.label] == block.set_count;
        if (!one_per_set && block.set_columns[1] == unknown_column) {
            take_values_once(block, line, found, current);
        } else {
            std::size_t set = one_per_set ? occurrence : set_by_column(block, current.column);
            if (set < max_sets) {
                store_value(block.sets[set], current.label, line, found.values[current.first_value]);
                block.touched_sets = std::max(block.touched_sets, set + 1);
            }
            if (current.label == as_id(column_label::time))
                block.set_count = std::max(block.set_count, std::min(set + 1, max_sets));
        }
        if (current.label == as_id(column_label::time)) {
            if (!block.has_time)
                block.time_line_number = line_number;
            block.has_time = true;
        }
    }
}

// The equinox a block line prints: in parentheses or as "B1950" or "J2000"
// anywhere, bare ("1950.0") only after a node's values. Whether it is the
// node's own tells whom it belongs to: the sets that take that node, or the
// whole block.
struct line_equinox {
    int equinox = 0;
    bool of_node = false;
};

line_equinox equinox_on_line(const line_items& line)
{
    line_equinox found;
    bool after_node = false;
    for (std::size_t at = 0; at < line.count; ++at) {
        const item& current = line.items[at];
        if (current.label != no_label)
            after_node = current.label == as_id(column_label::node);
        int equinox = current.label == no_label && !current.equals ? equinox_of(word_of(line, at)) : 0;
        if (equinox != 0 && (after_node || !is_digit(line.line[current.column]))) {
            found.equinox = equinox;
            found.of_node = after_node;
            if (after_node)
                return found;
        }
    }
    return found;
}

void take_equinox(label_state& block, const line_items& line)
{
    line_equinox printed = equinox_on_line(line);
    if (printed.equinox == 0)
        return;
    if (!printed.of_node) {
        block.equinox = block.equinox ? block.equinox : printed.equinox;
        return;
    }
    for (std::size_t set = 0; set < block.touched_sets; ++set)
        if (block.sets[set].filled & bit(column_label::node) && block.sets[set].equinox == 0)
            block.sets[set].equinox = printed.equinox;
}

bool holds_time(const line_pairs& found)
{
    for (std::size_t p = 0; p < found.count; ++p)
        if (found.pairs[p].label == as_id(column_label::time))
            return true;
    return false;
}

// What the loop of the reading works with; the steps get only their part.
struct label_run {
    line_reader& input;
    label_reading& reading;
    output_department& output;
    const lost_block_sink& lost;
};

// Where the block's sets go, and what is told of them.
set_ending ending_of(const label_run& run)
{
    const label_reading& reading = run.reading;
    return {&run.output, &run.lost, &reading.name, reading.block.time_line_number, reading.block.set_count,
            reading.block.equinox, reading.item_equinox};
}

// The rows of the sets of the block that ended whole.
void write_rows(const label_run& run)
{
    label_state& block = run.reading.block;
    block.rows_pending = false;
    set_ending ending = ending_of(run);
    for (std::size_t k = 0; k < block.set_count; ++k)
        if (block.sets[k].complete)
            write_set_row(ending, block.sets[k], k);
}

// The block ends at the line numbered ended_at, of the kind ended_by. For
// the orbit formats, the rows of a block that a line without a pair ended
// wait for the next line, which may print the magnitude parameters, as
// the minor-planet circulars do under the line of observations.
void end_block(const label_run& run, std::int64_t ended_at, line_kind ended_by)
{
    if (run.reading.worded.open)
        finish_worded_set(run.reading, ending_of(run), ended_at, ended_by);
    label_state& block = run.reading.block;
    if (!block.in_block)
        return;
    block.in_block = false;
    if (!block.has_time)
        return;
    set_ending ending = ending_of(run);
    for (std::size_t k = 0; k < block.set_count; ++k)
        block.sets[k].complete = check_set(ending, block.sets[k], k, ended_at, ended_by);
    block.rows_pending = true;
    if (!wants_magnitudes(run.output) || ended_by != line_kind::without_pair)
        write_rows(run);
}

// Each parameter once, and no other label: any other label, with its
// value or not, is read as the first line of a block (a label printed with
// its "=" and no value damages it, "P" and "Q" head its vector columns),
// and a parameter repeated shows the columns of that block's sets.
bool holds_only_magnitudes(const line_items& items, const line_pairs& found)
{
    constexpr std::uint32_t magnitudes = std::uint32_t{1} << total_magnitude | std::uint32_t{1} << magnitude_slope;
    if (found.count == 0 || (items.labels & ~magnitudes) != 0)
        return false;
    std::uint32_t seen = 0;
    for (std::size_t p = 0; p < found.count; ++p) {
        std::uint32_t label = std::uint32_t{1} << found.pairs[p].label;
        if (seen & label)
            return false;
        seen |= label;
    }
    return true;
}

// The line after a block whose rows wait: its magnitude parameters go to
// every set that printed none; true when that is all the line holds.
bool take_late_magnitudes(const label_run& run, const line_items& items, const line_pairs& found)
{
    label_state& block = run.reading.block;
    bool taken = holds_only_magnitudes(items, found);
    for (std::size_t k = 0; taken && k < block.set_count; ++k)
        for (std::size_t p = 0; p < found.count && block.sets[k].magnitudes != 3; ++p)
            store_magnitude(block.sets[k], found.pairs[p].label,
                            word_of(items, found.values[found.pairs[p].first_value].first_item));
    write_rows(run);
    return taken;
}

// Neither kind of designation line is longer.
constexpr std::size_t longest_designation_line = 60;
static_assert(longest_object_designation_line <= longest_designation_line);

// Prose that starts with a designation goes on in lower-case words; a
// name in parentheses may hold any. The text holds no "=".
bool reads_as_designation_line(std::string_view text)
{
    if (text.size() > longest_designation_line)
        return false;
    std::size_t first_end = skip_token_bytes(text, 0);
    if (!is_designation(text.substr(0, first_end)))
        return false;
    int depth = 0;
    for (std::size_t at = first_end; at < text.size(); ++at) {
        char byte = text[at];
        depth += byte == '(';
        depth -= byte == ')' && depth > 0;
        if (depth == 0 && byte >= 'a' && byte <= 'z')
            return false;
    }
    return true;
}

// The line's text from start, its first byte other than white space, to its last.
std::string_view text_of(const marked_line& marked, std::size_t start)
{
    return marked.text.substr(start, end_of_text(marked) - start);
}

// Whether the line names the comets whose elements follow it; if so, name
// is set to the name it gives. start is where its first byte other than
// white space stands. The search for cut points calls it too; it stays
// inlined in the loop over lines, where most lines are no heading.
[[gnu::always_inline]] inline bool is_label_heading(const marked_line& marked, std::size_t start, std::string_view& name)
{
    std::string_view line = marked.text;
    if (start >= line.size() || !label_heading_first_byte[static_cast<unsigned char>(line[start])])
        return false;
    std::string_view text = line.substr(start);
    for (std::string_view prefix : label_heading_prefixes)
        if (has_prefix(text, prefix)) {
            name = trimmed_columns(line, start + prefix.size(), last_column);
            return true;
        }
    // Another object's designation line names its item as a comet's does;
    // neither kind of designation line holds an "=".
    if (find_equals(marked, start))
        return false;
    std::string_view trimmed_text = text_of(marked, start);
    if (trimmed_text.size() > longest_designation_line ||
        (!reads_as_designation_line(trimmed_text) && !is_object_designation_line(trimmed_text)))
        return false;
    name = trimmed_columns(line, 0, last_column);
    return true;
}

}  // namespace

bool starts_label_reading_afresh(std::string_view line)
{
    if (line.size() > max_line_length)
        return false;
    // Marks and label lookups read past a line's end, as in the reader's block.
    std::array<char, max_line_length + line_slack> copy{};
    std::copy(line.begin(), line.end(), copy.begin());
    marked_line marked = mark({copy.data(), line.size()});
    std::string_view name;
    if (!is_label_heading(marked, skip_white_space(marked, 0), name))
        return false;
    line_items items;
    line_pairs pairs;
    find_line_pairs(marked, items, pairs);
    return pairs.count == 0;
}

// Lines that hold neither a digit nor one of these have no pair and are
// no heading, nor a line that ends a name's scope, unless they begin as a
// masthead does: in lower or title case one may hold none of them.
constexpr stop_letters letters_that_matter = {byte_of_every_heading, mail_header_first, form_feed};

// The first two bytes of each masthead in either case, but for first bytes
// that skip is told to stop at.
constexpr void add_masthead_starts(byte_pairs& starts, std::string_view skip = {})
{
    for (std::string_view masthead : mastheads)
        for (char first : both_cases(masthead[0]))
            for (char second : both_cases(masthead[1]))
                if (skip.find(first) == std::string_view::npos)
                    starts.add(first, second);
}

// A line that begins with a letter the scan stops at is no line it passes.
// Where a name or a block is in force, the lines a worded set needs that
// may hold no digit are looked at too: a table's label row ("| q (au) |")
// and a listing's heading ("(au, days, deg., period=Julian yrs)"), which
// the worded reading takes only there.
constexpr byte_pairs masthead_starts = [] {
    byte_pairs starts;
    const std::array<char, 2> stopped_at{letters_that_matter.first, letters_that_matter.second};
    add_masthead_starts(starts, {stopped_at.data(), stopped_at.size()});
    for (unsigned second = 0; second < 256; ++second)
        starts.add(worded_table_bar, static_cast<char>(second));
    starts.add(listing_heading_start[0], listing_heading_start[1]);
    return starts;
}();

// The first two bytes of the lines that end a name's scope, but for
// designation lines.
constexpr byte_pairs scope_boundary_starts = [] {
    byte_pairs starts;
    for (const document_opener& opener : document_openers)
        starts.add(opener.words[0], opener.words[1]);
    add_masthead_starts(starts);
    return starts;
}();

namespace {

// Most element lines begin with two bytes that no line ending a name's
// scope begins with ("T ", "q ", "Pe"). Here a designation line is a
// heading, tested before, so a line that begins as one ends no scope.
bool may_end_scope(std::string_view line, std::size_t start)
{
    return start + 1 < line.size() && scope_boundary_starts.has(line[start], line[start + 1]);
}

// The first two bytes of the heading prefixes: a line that begins so is
// nearly always a heading, at which the passes over lines stop.
constexpr byte_pairs heading_prefix_starts = [] {
    byte_pairs starts;
    for (std::string_view prefix : label_heading_prefixes)
        starts.add(prefix[0], prefix[1]);
    return starts;
}();

bool may_begin_heading(std::string_view start)
{
    return start.size() == 2 && heading_prefix_starts.has(start[0], start[1]);
}

// Element lines begin with white space or with a label word: a guess
// from their first two bytes.
bool may_begin_element_line(std::string_view start)
{
    if (start.size() < 2 || start[0] == '\n')
        return false;
    auto first = static_cast<unsigned char>(start[0]);
    return is_white_space(start[0]) ||
           (label_word_first_bytes[first] &&
            may_begin_label_word(first, second_byte_of_word(static_cast<unsigned char>(start[1]))));
}

// The lines the loop tests as headings and as lines that end a name's
// scope, by their first two bytes: a heading prefix's, a boundary's other
// than a designation's, and on a line no longer than a designation line
// any byte a heading begins with.
constexpr line_start_stops heading_and_boundary_starts = [] {
    line_start_stops stops{};
    stops.pairs = scope_boundary_starts;
    stops.pairs.add(heading_prefix_starts);
    for (unsigned byte = 0; byte < 256; ++byte)
        if (label_heading_first_byte[byte])
            stops.short_first_bytes.add(static_cast<char>(byte));
    stops.short_text = longest_designation_line;
    stops.pairs.add(worded_line_starts);
    return stops;
}();

// Adds a run of lines skipped after those skipped so far.
void add_skipped(skipped_run& skipped, skipped_run more)
{
    if (skipped.count == 0)
        skipped.first_blank = more.first_blank;
    skipped.count += more.count;
}

// A value has a digit, and so has a designation; the other headings and
// the lines that end a name's scope have one of the letters. A pair needs
// a label word too, and a line that names an equinox one of its words:
// lines of numbers without either are passed over as well. Lines passed
// over only end blocks. Returns whether any line was passed over.
bool pass_over_lines_without_pairs(const label_run& run)
{
    label_state& block = run.reading.block;
    std::int64_t first_skipped = lines_read(run.input) + 1;
    // Where no name, equinox or block is in force a masthead changes
    // nothing, and the lines need not be looked at where they begin; before
    // a heading, which names its own comets, only the first of them ends
    // anything. A heading after rows that wait may be their magnitudes.
    line_watch watch;
    if (block.in_block || run.reading.name.size > 0 || run.reading.item_equinox != 0)
        watch.starts = &masthead_starts;
    if (!block.rows_pending)
        watch.moot_before = label_heading_prefixes;
    skipped_run skipped = skip_lines_without_digit_or(run.input, letters_that_matter, watch);
    for (;;) {
        skipped_run without_label = skip_lines_without_label_word(run.input, heading_and_boundary_starts);
        if (without_label.count == 0)
            break;
        add_skipped(skipped, without_label);
        skipped_run without_digit = skip_lines_without_digit_or(run.input, letters_that_matter, watch);
        if (without_digit.count == 0)
            break;
        add_skipped(skipped, without_digit);
    }
    if (skipped.count == 0)
        return false;
    if (block.rows_pending)
        write_rows(run);
    end_block(run, first_skipped, skipped.first_blank ? line_kind::blank : line_kind::without_pair);
    // Rows that wait for the line after the one that ended their block
    // wait no longer when that line was passed over too.
    if (block.rows_pending && skipped.count > 1)
        write_rows(run);
    return true;
}

// Whether the line begins as the pairs print them, "Peri. = 111.846" or
// "q   3.8905266": a label word first, and its "=" or its value right
// after it. No worded set opens so.
bool begins_as_pairs(const line_items& items, const line_pairs& pairs, std::size_t start)
{
    if (items.count < 2 || items.items[0].label == no_label || items.items[0].column != start)
        return false;
    return items.items[1].equals ||
           (pairs.count > 0 && pairs.pairs[0].column == start && pairs.values[pairs.pairs[0].first_value].first_item == 1);
}

// A first look at a line outside a worded set, from its marks: by its
// first two bytes, or by a group, a colon or a bar after its first word. Most lines of the other layouts ("q   3.8905266") are
// ruled out here.
bool may_open_worded_set(const marked_line& marked, std::size_t start)
{
    std::string_view line = marked.text;
    if (start + 1 >= line.size())
        return false;
    if (worded_line_starts.has(line[start], line[start + 1]) || line[start] == '(')
        return true;
    std::size_t end = next_unmarked(marked.marks.text, start);
    std::size_t next = next_marked(marked.marks.text, end, line.size());
    return next < line.size() && (line[next] == '(' || line[next] == ':' || line[next] == '|');
}

// A line of a set printed in words is that reading's; any other line
// closes such a set, and is read as the other layouts are.
worded_take take_worded(const label_run& run, std::string_view text, std::int64_t line_number)
{
    label_state& block = run.reading.block;
    // As the passes over lines watch where lines begin, but for the item's
    // equinox, which only the orbit formats look for: the sets are the same
    // whatever the format.
    bool watched = block.in_block || run.reading.name.size > 0;
    worded_take taken = take_worded_line(text, line_number, run.reading, ending_of(run), block.in_block, watched);
    if (taken == worded_take::after_block) {
        if (block.rows_pending)
            write_rows(run);
        end_block(run, line_number, line_kind::without_pair);
        if (block.rows_pending)
            write_rows(run);
        taken = take_worded_line(text, line_number, run.reading, ending_of(run), false, watched);
    }
    return taken;
}

// A long line ends the block before it, and holds its own runs of pairs.
void take_long_line(const label_run& run, std::string_view line)
{
    if (run.reading.block.rows_pending)
        write_rows(run);
    std::int64_t line_number = lines_read(run.input);
    end_block(run, line_number, line_kind::long_line);
    if (run.reading.block.rows_pending)
        write_rows(run);
    read_runs(line, line_number, run.reading, run.output, run.lost);
}

}  // namespace

void read_by_labels(line_reader& input, label_reading& reading, output_department& output,
                    const lost_block_sink& lost)
{
    const label_run run{input, reading, output, lost};
    label_state& block = reading.block;
    line_items items;
    line_pairs pairs;
    marked_line marked;
    const bool explain = explaining(lost);
    const bool looks_for_equinoxes = wants_equinox(output);
    bool after_heading = false;
    if (explain)
        watch_cut_lines(input);
    read_long_lines(input);
    for (;;) {
        // A cut line is told of once all that it caused is told, as the line
        // that begins the next part of a large file is.
        if (explain)
            tell_of_cut_time_label(input, lost);
        // Inside a block, or right after a heading, a line that begins as
        // element lines do nearly always has a digit; one that has none ends
        // the block below as it would end it here. A heading is read at
        // once. Every line of a worded set is looked at: one of another
        // label with a number refuses it, and any other closes it.
        std::string_view next_start = next_line_start(input, 2);
        bool passed = (!(block.in_block || after_heading) || !may_begin_element_line(next_start)) &&
                      !may_begin_heading(next_start) && !reading.worded.open && pass_over_lines_without_pairs(run);
        // The line right after a heading is split as a block's line is.
        const bool right_after_heading = after_heading && !passed;
        after_heading = false;
        if (output.failed || !read_marked_line(input, marked))
            break;
        std::string_view line = marked.text;
        if (is_long_line(line)) {
            take_long_line(run, line);
            continue;
        }
        // Split once, whether for the rows that wait or further down.
        bool split = block.rows_pending;
        if (split) {
            find_line_pairs(marked, items, pairs);
            if (take_late_magnitudes(run, items, pairs))
                continue;
        }
        std::int64_t line_number = lines_read(input);
        std::size_t start = skip_white_space(marked, 0);
        std::string_view name;
        if (is_label_heading(marked, start, name)) {
            end_block(run, line_number, line_kind::heading);
            assign(reading.name, name);
            reading.listing = {};  // a heading starts afresh, as a part of a large file does
            if (looks_for_equinoxes)
                reading.item_equinox = equinox_named_in(line);
            after_heading = true;
            continue;
        }
        if (line_kind boundary = held_only_a_form_feed(line) ? line_kind::form_feed
                                 : may_end_scope(line, start) ? scope_boundary(line, text_of(marked, start))
                                                              : line_kind::unknown;
            boundary != line_kind::unknown) {
            end_block(run, line_number, boundary);
            clear(reading.name);
            reading.item_equinox = 0;
            reading.listing = {};
            continue;
        }
        if (!split)
            find_line_pairs(marked, items, pairs, block.in_block || right_after_heading);
        worded_take worded = reading.worded.open || (!begins_as_pairs(items, pairs, start) && may_open_worded_set(marked, start))
                                 ? take_worded(run, text_of(marked, start), line_number)
                                 : worded_take::not_worded;
        if (worded == worded_take::taken)
            continue;
        if (worded == worded_take::unknown_label) {
            if (pairs.count == 0) {
                reading.worded.unknown_line = true;
                continue;
            }
            finish_worded_set(reading, ending_of(run), line_number, line_kind::other_layout);
        }
        // A line with no pair ends the block, whatever labels it holds
        // without values: it may hold no digit, and be passed over in bulk.
        if (pairs.count == 0) {
            end_block(run, line_number, start == line.size() ? line_kind::blank : line_kind::without_pair);
            if (int named = looks_for_equinoxes ? equinox_named_in(line) : 0)
                reading.item_equinox = named;
            continue;
        }
        // Every layout prints the times of a block's sets on one line: a
        // second line with a time is the next orbit, printed right after.
        if (block.in_block && block.has_time && holds_time(pairs))
            end_block(run, line_number, line_kind::second_time);
        if (!block.in_block)
            start_block(block);
        take_pairs(block, line_number, items, pairs);
        take_unvalued(block, pairs);
        if (looks_for_equinoxes)
            take_equinox(block, items);
    }
    if (explain)
        tell_of_cut_time_label(input, lost);
    // A block that ended before a failed read gives its rows, as every block before it.
    if (block.rows_pending && !output.failed)
        write_rows(run);
    if (!read_failed(input) && !output.failed)
        end_block(run, 0, line_kind::end_of_input);
}

}  // namespace cometcsv
