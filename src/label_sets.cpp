/*
 * Gathers printed values into label sets, judges whether a set can give a row, and passes the row
 * to the output. The store functions come first and keep the first value of a label, marking it in
 * `filled` or `magnitudes`. Once the set has ended, check_set looks for missing labels and then
 * for faulty values, and write_set_row takes a set that passed. Values stay as printed; a set with
 * decimal commas is checked through a copy with points. Whatever gives no row is reported through
 * the sink in set_ending.
 */
#include "label_sets.hpp"

#include "byte_scan.hpp"

#include <algorithm>
#include <optional>

namespace cometcsv {

bool is_number(std::string_view word)
{
    // `at` may equal the word's size, as after the point of "12.", and the scan is then given a
    // length of 0.
    return has_number_shape(word, [word](std::size_t at) {
        return at + first_non_digit(word.data() + at, word.size() - at);
    });
}

namespace {

// Whether the set takes a value of the label: a column's, and its first.
bool takes(label_set& set, std::uint8_t label)
{
    // The range test must come first: label_bit(8) is cut to 0 in eight bits, so the bit test
    // alone would take that label as new.
    if (label >= column_label_count || (set.filled & label_bit(label)))
        return false;
    set.filled |= label_bit(label);
    return true;
}

}  // namespace

void store_date(label_set& set, std::uint8_t label, const date_parts& date, std::uint8_t time_scale)
{
    if (!takes(set, label))
        return;
    set.time_scale = time_scale;
    assign_date(field_of(set.values, static_cast<column_label>(label)), date.year, date.month, date.day);
    set.year_size = static_cast<std::uint16_t>(date.year.size());
    set.month_size = static_cast<std::uint16_t>(date.month.size());
    // The fault is only noted here, and find_fault tells of it later. A second, correct date does
    // not clear it, since takes refuses the label.
    set.date_fault = check_date(date.year, date.month, date.day);
}

void store_number(label_set& set, std::uint8_t label, std::string_view number, std::string_view unit)
{
    if (!takes(set, label))
        return;
    field_text& field = field_of(set.values, static_cast<column_label>(label));
    assign_from_line(field, number);
    // "3.5" with the unit "AU" is stored as "3.5 AU", so check_agreement later gets the unit with
    // the number. For other labels the unit is dropped.
    if ((label == as_id(column_label::semimajor_axis) || label == as_id(column_label::period)) && !unit.empty()) {
        append(field, ' ');
        append_from_line(field, unit);
    }
}

void store_magnitude(label_set& set, std::uint8_t label, std::string_view number)
{
    if (label != total_magnitude && label != magnitude_slope)
        return;
    // Bit 1 for the total magnitude, bit 2 for the slope: both together make the 3 that
    // write_set_row asks for.
    std::uint8_t which = label == total_magnitude ? 1 : 2;
    if (set.magnitudes & which)
        return;
    set.magnitudes |= which;
    (label == total_magnitude ? set.total_magnitude : set.magnitude_slope) = value_of(number);
}

// Fills in what all reports on a set share; the caller adds the reason.
lost_block lost_set(const set_ending& ending, std::size_t k)
{
    lost_block lost;
    lost.line_number = ending.line_number;
    lost.name = ending.name->view();
    lost.set = k;
    lost.set_count = ending.set_count;
    return lost;
}

namespace {

// The elements checked before a set gives its row, in column order.
constexpr column_label checked_elements[] = {column_label::distance, column_label::eccentricity,
                                             column_label::perihelion, column_label::node, column_label::inclination};

// Whether a value of the complete set cannot be what its label says; if so,
// lost tells of the first.
bool find_fault(const label_set& set, lost_block& lost)
{
    // Set before anything is found, so `lost` means something only when the result is true.
    lost.reason = lost_reason::value_fault;
    lost.by_labels = true;
    if (set.unvalued) {
        // The lowest bit set is the first label without a value: 0b00010010 gives 1. The builtin
        // is undefined for 0, which the test above rules out.
        lost.element = static_cast<column_label>(__builtin_ctz(set.unvalued));
        lost.fault = value_fault::missing;
        return true;
    }
    if (set.date_fault != value_fault::none) {
        lost.element = column_label::time;
        lost.fault = set.date_fault;
        lost.value_text = field_of(set.values, column_label::time).view();
        return true;
    }
    for (column_label element : checked_elements) {
        // Of these elements only the eccentricity can be absent here, as check_set has already
        // required the others.
        if (!(set.filled & label_bit(element)))
            continue;
        std::string_view value = field_of(set.values, element).view();
        if (value_fault fault = check_element(element, value); fault != value_fault::none) {
            lost.element = element;
            lost.fault = fault;
            lost.value_text = value;
            return true;
        }
    }
    auto printed = [&](column_label element) {
        // An empty text stands for a label the set was not given.
        return set.filled & label_bit(element) ? field_of(set.values, element).view() : std::string_view{};
    };
    agreement agrees = check_agreement(printed(column_label::distance), printed(column_label::eccentricity),
                                       printed(column_label::semimajor_axis), printed(column_label::period));
    if (agrees.fault == value_fault::none)
        return false;
    lost.element = agrees.element;
    lost.fault = agrees.fault;
    lost.value_text = printed(agrees.element);
    lost.expected = agrees.expected;
    lost.expected_decimals = agrees.decimals;
    return true;
}

}  // namespace

namespace {

// The set as checked: a page's decimal commas read as points.
label_set with_points(const label_set& set)
{
    label_set copy = set;
    // Without this, check_set would call itself on the copy without end.
    copy.decimal_comma = false;
    // The time is not listed, since its fault was settled in store_date. In the others "1,29"
    // becomes "1.29".
    for (column_label element : {column_label::distance, column_label::eccentricity, column_label::perihelion,
                                 column_label::node, column_label::inclination, column_label::semimajor_axis,
                                 column_label::period}) {
        field_text& field = field_of(copy.values, element);
        std::replace(field.bytes.begin(), field.bytes.begin() + static_cast<std::ptrdiff_t>(field.size), ',', '.');
    }
    return copy;
}

}  // namespace

bool check_set(const set_ending& ending, const label_set& set, std::size_t k, std::int64_t ended_at,
               line_kind ended_by)
{
    if (set.decimal_comma)
        return check_set(ending, with_points(set), k, ended_at, ended_by);
    lost_block lost = lost_set(ending, k);
    if ((set.filled & required_labels) != required_labels) {
        lost.reason = lost_reason::set_incomplete;
        // A set with only T, q and Peri. leaves the bits of Node and Incl.
        lost.missing_labels = static_cast<std::uint8_t>(required_labels & ~set.filled);
        lost.ended_at = ended_at;
        lost.ended_by = ended_by;
        report_lost_block(*ending.lost, lost);
        return false;
    }
    if (find_fault(set, lost)) {
        report_lost_block(*ending.lost, lost);
        return false;
    }
    return true;
}

// A complete set's values as printed go to the output, with the equinox
// printed nearest to it: its node's, the block's, or its item's.
void write_set_row(const set_ending& ending, const label_set& set, std::size_t k, std::string_view day_for_formats)
{
    finished_orbit orbit;
    orbit.name = ending.name;
    // A pointer, not a copy: the set must stay in place until take_orbit returns.
    orbit.values = &set.values;
    orbit.printed = set.filled;
    orbit.year_size = set.year_size;
    orbit.month_size = set.month_size;
    orbit.equinox = set.equinox ? set.equinox : ending.block_equinox ? ending.block_equinox : ending.item_equinox;
    // One magnitude without the other counts as none.
    orbit.has_magnitudes = set.magnitudes == 3;
    orbit.total_magnitude = set.total_magnitude;
    orbit.magnitude_slope = set.magnitude_slope;
    orbit.line_number = ending.line_number;
    orbit.time_scale = set.time_scale;
    orbit.decimal_comma = set.decimal_comma;
    orbit.eccentricity_unknown = set.eccentricity_unknown;
    orbit.day_for_formats = day_for_formats;
    // A reason comes back only when no row was given, and it is reported like a failed check.
    if (std::optional<lost_reason> reason = take_orbit(*ending.output, orbit)) {
        lost_block lost = lost_set(ending, k);
        lost.reason = *reason;
        report_lost_block(*ending.lost, lost);
    }
}

}  // namespace cometcsv
