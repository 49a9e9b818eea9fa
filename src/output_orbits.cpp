/*
 * Turns orbits into the fixed-column MPC line and the comma-separated XEphem line. Both writers go
 * through write_orbit_line, which gets numbers from figures_of, refuses what fits_the_format
 * rejects, builds the line in a local buffer and only then hands it to put_bytes. The line
 * builders rely on that check for their column widths and divisions. The name parsing also serves
 * the analysis formats through designation_in, and figures_of calls the reduction to J2000.0 kept
 * here.
 */
#include "output_orbits.hpp"

#include "output_writers.hpp"

#include "vocabulary.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>

namespace cometcsv {
namespace {

constexpr double degree = 3.14159265358979323846 / 180;

// fmod keeps the sign of its argument, hence the added turn: -30 becomes 330, and 725 becomes 5.
double in_circle(double angle)
{
    angle = std::fmod(angle, 360.0);
    return angle < 0 ? angle + 360 : angle;
}

// Indexed by the number of decimals, 0 to 12. Values below a million times 10^12 stay under 10^18,
// which a signed 64-bit integer holds.
constexpr std::int64_t powers_of_ten[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000,
                                          1000000000, 10000000000, 100000000000, 1000000000000};

// The figure rounded to decimals, right-aligned in width (as %*.*f writes
// it, without its cost); keep_zeros false drops the fraction's trailing
// zeros, and its point with the last.
template <std::size_t Capacity>
void append_fixed(text<Capacity>& out, double value, int width, int decimals, bool keep_zeros = true)
{
    // Beyond what 64 bits hold at these decimals (only XEphem's fields get
    // there: a and n of a near parabola, a misprinted magnitude), the
    // library writes it with an exponent, as XEphem reads it.
    if (!(std::fabs(value) < 1e6)) {
        // The negated test above also sends a NaN here. snprintf returns the length it wanted,
        // which may exceed the buffer, so the view is limited to the 31 characters that can be
        // there.
        char figure[32];
        int size = std::snprintf(figure, sizeof figure, "%*.12g", width, value);
        append(out, std::string_view(figure, std::min(sizeof figure - 1, static_cast<std::size_t>(size))));
        return;
    }
    // Rounding once, as an integer, lets a carry run through the point: 9.9999996 at 6 decimals
    // becomes 10000000 and is written 10.000000.
    std::int64_t scaled = std::llround(std::fabs(value) * static_cast<double>(powers_of_ten[decimals]));
    // A negative value that rounds to zero loses its sign, so -0.00001 at 4 decimals is 0.0000.
    bool minus = value < 0 && scaled != 0;
    char digits[40];
    char* end = digits + sizeof digits;
    char* at = end;
    int written = 0;
    // Digits are laid down from the right, exactly as many as there are decimals, so zeros after
    // the point survive: 0.05 at 4 decimals gives 0500.
    for (; written < decimals; ++written, scaled /= 10)
        *--at = static_cast<char>('0' + scaled % 10);
    // At 12 decimals 2.5 keeps only its 5, while 3 keeps no fraction digit and so gets no point
    // below.
    if (!keep_zeros) {
        char* last = end;
        while (last > at && last[-1] == '0')
            --last;
        end = last;
    }
    if (decimals > 0 && end > at)
        *--at = '.';
    else if (decimals > 0)
        end = at;
    // Runs at least once, so that a value below 1 still has a 0 before its point.
    do
        *--at = static_cast<char>('0' + scaled % 10);
    while ((scaled /= 10) > 0);
    if (minus)
        *--at = '-';
    // The width is a minimum: a longer figure is written whole and pushes what follows to the
    // right, so callers must bound the values of fixed columns.
    for (int pad = width - static_cast<int>(end - at); pad > 0; --pad)
        append(out, ' ');
    append(out, std::string_view(at, static_cast<std::size_t>(end - at)));
}

// An angle in 0 to 360 as %8.4f: one that rounds to 360 is 0.
void append_angle(orbit_line& out, double angle)
{
    // The test uses the rounding of the four decimals written: 359.99996 becomes 0.0000, while
    // 359.99994 stays 359.9999.
    append_fixed(out, std::llround(angle * 1e4) >= 3600000 ? 0.0 : angle, 8, 4);
}


// Two characters for a number below 620: digits below 100, then a letter
// for the tens (A0 is 100, a0 is 360).
bool pack_two(int number, char* out)
{
    // The limit is 62 possible first characters (10 digits and two alphabets) times ten. 127 has
    // 12 tens and gives C7; 359 gives Z9.
    if (number < 0 || number >= 620)
        return false;
    int tens = number / 10;
    out[0] = static_cast<char>(tens < 10 ? '0' + tens : tens < 36 ? 'A' + tens - 10 : 'a' + tens - 36);
    out[1] = static_cast<char>('0' + number % 10);
    return true;
}

// "C/1996" and "B2" (or "B2-A", or "TO20"), packed: "J96B020", "K10T20O".
bool pack_provisional(std::string_view year, std::string_view rest, text<7>& out)
{
    if (year.size() != 4 || !is_all_digits(year) || rest.size() < 2 || !is_upper(rest[0]))
        return false;
    int century = (year[0] - '0') * 10 + (year[1] - '0');
    if (century < 18 || century > 21)
        return false;
    char packed[7] = {static_cast<char>('I' + century - 18), year[2], year[3], rest[0], '0', '0', '0'};
    std::string_view after = rest.substr(1);
    char last = '0';
    // For "TO20" the O is taken as the last character and 20 is left as the number.
    if (is_upper(after[0])) {  // a minor planet's shape: second letter, then the cycle
        last = after[0];
        after.remove_prefix(1);
    } else if (std::size_t dash = after.find('-'); dash != std::string_view::npos) {
        // A fragment is one capital letter that ends the word: "B2-A" gives J96B02a, while "B2-AB"
        // is refused.
        if (dash + 2 != after.size() || !is_upper(after[dash + 1]))
            return false;
        last = static_cast<char>(after[dash + 1] - 'A' + 'a');  // a fragment
        after = after.substr(0, dash);
    }
    // No digits at all count as number 0. Three digits can still be too many, which pack_two
    // decides.
    if (after.size() > 3 || (!after.empty() && !is_all_digits(after)))
        return false;
    int number = 0;
    for (char digit : after)
        number = number * 10 + (digit - '0');
    if (!pack_two(number, packed + 4))
        return false;
    packed[6] = last;
    // Assigned only once everything has passed, so a refused designation leaves out as it was;
    // pack_designation takes an empty one as leave to keep looking.
    assign(out, std::string_view(packed, 7));
    return true;
}

// "1993e", "1976 XV", "1969 IV": the designations before 1995.
bool is_older_designation(std::string_view year, std::string_view next)
{
    // The letter form is complete in one word, so next is not looked at; the Roman form below
    // needs it.
    if (year.size() == 5 && is_all_digits(year.substr(0, 4)) && is_lower(year[4]))
        return true;
    if (year.size() != 4 || !is_all_digits(year) || next.empty())
        return false;
    for (char byte : next)
        if (byte != 'I' && byte != 'V' && byte != 'X')
            return false;
    return true;
}

// The name's words, parentheses taken off.
struct words_of_name {
    // Views into the name itself, not copies: callers subtract data pointers to find where a word
    // stands in the name. Words after the sixteenth are ignored.
    std::string_view words[16];
    std::size_t count = 0;
};

words_of_name split_name(std::string_view name)
{
    words_of_name split;
    for (std::size_t at = 0; at < name.size() && split.count < std::size(split.words);) {
        while (at < name.size() && (name[at] == ' ' || name[at] == '(' || name[at] == ')'))
            ++at;
        std::size_t end = at;
        while (end < name.size() && name[end] != ' ' && name[end] != '(' && name[end] != ')')
            ++end;
        // Separators at the end of the name lead to one last pass with nothing in it, which must
        // not count as a word.
        if (end > at)
            split.words[split.count++] = name.substr(at, end - at);
        at = end;
    }
    return split;
}

// "103P/Hartley", "1P", "2I/Borisov": the periodic number and class.
bool take_periodic_number(std::string_view word, packed_designation& packed)
{
    // "103P/Hartley" gives the number 0103 and the class P. One to four digits are taken, as the
    // number's column is four wide, and the class letter must end the word or be followed by a
    // slash or dash. A refused word leaves packed unchanged.
    std::size_t digits = 0;
    while (digits < word.size() && is_digit(word[digits]))
        ++digits;
    if (digits == 0 || digits > 4 || digits == word.size() || numbered_classes.find(word[digits]) == std::string_view::npos)
        return false;
    if (digits + 1 < word.size() && word[digits + 1] != '/' && word[digits + 1] != '-')
        return false;
    clear(packed.number);
    for (std::size_t pad = digits; pad < 4; ++pad)
        append(packed.number, '0');
    append(packed.number, word.substr(0, digits));
    packed.orbit_type = word[digits];
    return true;
}

// The characters a name keeps in the one-line formats: printable ASCII
// but the double quote, which readers of the comet format take for a CSV
// quote, blank runs made one.
template <std::size_t Capacity>
void append_plain_name(text<Capacity>& out, std::string_view name, std::size_t longest)
{
    // Blanks and length are judged from here, so whatever the line already holds before the name
    // does not matter.
    std::size_t start = out.size;
    for (char byte : name) {
        auto code = static_cast<unsigned char>(byte);
        if (code < 0x20 || code >= 0x7f || byte == '"')
            continue;
        bool blank = byte == ' ';
        if (blank && (out.size == start || out.bytes[out.size - 1] == ' '))
            continue;
        if (out.size - start == longest)
            break;
        append(out, byte);
    }
    // A blank can be left last by the name's own end or by the cut at longest.
    while (out.size > start && out.bytes[out.size - 1] == ' ')
        --out.size;
}

char orbit_type_of(const orbit_elements& orbit, char printed)
{
    // A letter found in the name wins over the figures. Without one, a period still at 0 gives C,
    // as does one of 200 years or more.
    if (printed)
        return printed;
    return orbit.e < 1 && orbit.period_years > 0 && orbit.period_years < 200 ? 'P' : 'C';
}

void pad_to(orbit_line& out, std::size_t column)
{
    // Columns count from 0, and nothing is ever cut: a line already past the column is left as it
    // is.
    while (out.size < column)
        append(out, ' ');
}

// The magnitude fields of XEphem: "g" and M1, then K1 / 2.5.
void append_xephem_magnitudes(orbit_line& out, const orbit_elements& orbit)
{
    // Both commas are written even without magnitudes, so that the fields keep their places. A K1
    // of 10 is written as 4.
    append(out, ',');
    if (orbit.has_magnitudes) {
        append(out, 'g');
        append_fixed(out, orbit.total_magnitude, 0, 12, false);
    }
    append(out, ',');
    if (orbit.has_magnitudes)
        append_fixed(out, orbit.magnitude_slope / 2.5, 0, 12, false);
}

void append_xephem_date(orbit_line& out, const orbit_elements& orbit)
{
    // Month, day, year, in the text the figures carry: unlike the MPC line, the day is not rounded
    // here.
    append(out, ',');
    append(out, orbit.month);
    append(out, '/');
    append(out, orbit.day);
    append(out, '/');
    append(out, orbit.year);
}

void append_fields(orbit_line& out, std::initializer_list<double> values)
{
    for (double value : values) {
        append(out, ',');
        append_fixed(out, value, 0, 12, false);
    }
}

}  // namespace

// Takes and gives degrees, changing all three angles in place. J is the tilt between the two
// ecliptics, and L and L_new are the longitude of the line where they cross, in the old and the
// new frame. An inclination of 0 therefore comes out as J.
void reduce_b1950_to_j2000(double& inclination, double& node, double& perihelion)
{
    // The FK4-to-FK5 rotation in ecliptical elements.
    constexpr double L = 5.19856209 * degree, L_new = 4.50001688 * degree, J = 0.00651966 * degree;
    // Both are taken before any argument is overwritten, as each formula below needs the old
    // angles.
    double i0 = inclination * degree, W = L + node * degree;
    double cos_i = std::cos(i0) * std::cos(J) - std::sin(i0) * std::sin(J) * std::cos(W);
    // atan2 keeps the quadrant but may give a negative angle, and L_new is taken off as well, so
    // in_circle must follow.
    double new_node = std::atan2(std::sin(i0) * std::sin(W),
                                 std::cos(i0) * std::sin(J) + std::sin(i0) * std::cos(J) * std::cos(W)) - L_new;
    // The orbit stays put in space while its node slides along it; the argument of perihelion,
    // counted from the node, changes by this much.
    double turn = std::atan2(std::sin(J) * std::sin(W), std::sin(i0) * std::cos(J) + std::cos(i0) * std::sin(J) * std::cos(W));
    // Rounding can push the cosine just past 1, where acos would give a NaN.
    inclination = std::acos(std::fmax(-1.0, std::fmin(1.0, cos_i))) / degree;
    node = in_circle(new_node / degree);
    perihelion = in_circle(perihelion + turn / degree);
}

rounded_date round_date(int year, int month, double day)
{
    // The day is held in ten-thousandths, so 10000 is the start of the first. December 31.99996 of
    // 1995 rounds to 320000, loses 310000 and becomes January 1.0000 of 1996. January 0.5 of 1996
    // is 5000, gains 310000 and becomes December 31.5 of 1995. The date moves by one month at
    // most.
    rounded_date date{year, month, std::llround(day * 1e4)};
    if (date.day_ten_thousandths >= std::int64_t{10000} * (days_in_month(date.year, date.month) + 1)) {
        // The length of the month being left is subtracted, so this must come before the month
        // changes; the other branch adds the length of the month it has moved to, so there it
        // comes after.
        date.day_ten_thousandths -= std::int64_t{10000} * days_in_month(date.year, date.month);
        if (++date.month > 12) {
            date.month = 1;
            ++date.year;
        }
    } else if (date.day_ten_thousandths < 10000) {
        if (--date.month < 1) {
            date.month = 12;
            --date.year;
        }
        date.day_ten_thousandths += std::int64_t{10000} * days_in_month(date.year, date.month);
    }
    return date;
}

packed_designation pack_designation(std::string_view name)
{
    packed_designation packed;
    words_of_name split = split_name(name);
    for (std::size_t w = 0; w < split.count; ++w) {
        std::string_view word = split.words[w];
        std::string_view next = w + 1 < split.count ? split.words[w + 1] : std::string_view{};
        // Only the first number and the first provisional designation are kept, but the search
        // goes on after either, as a name may hold both. The number's class letter stands
        // whichever of the two comes first.
        if (packed.number.size == 0 && take_periodic_number(word, packed))
            continue;
        bool modern = word.size() == 6 && designation_classes.find(word[0]) != std::string_view::npos && word[1] == '/';
        if (packed.provisional.size == 0 && modern && pack_provisional(word.substr(2), next, packed.provisional)) {
            if (!packed.orbit_type)
                packed.orbit_type = word[0];
            continue;
        }
        if (packed.provisional.size == 0 && is_older_designation(word, next)) {
            // "1976 XV" takes 4 + 1 + 2 = 7 characters, just what the field holds. A longer one,
            // such as "1969 VIII" with 9, is left out of the line rather than cut.
            std::size_t size = word.size() == 5 ? 5 : word.size() + 1 + next.size();
            if (size <= 7)
                assign(packed.provisional, name.substr(static_cast<std::size_t>(word.data() - name.data()), size));
        }
    }
    return packed;
}

std::string_view designation_in(std::string_view name)
{
    // The first designation in the name wins, and the result is a view into the name:
    // "103P/Hartley" gives "103P", and "C/1996 B2 (Hyakutake)" gives "C/1996 B2". The checks are
    // those of the packing, whose packed results are dropped here, but an older designation is
    // returned however long it is.
    words_of_name split = split_name(name);
    for (std::size_t w = 0; w < split.count; ++w) {
        std::string_view word = split.words[w];
        std::string_view next = w + 1 < split.count ? split.words[w + 1] : std::string_view{};
        std::size_t at = static_cast<std::size_t>(word.data() - name.data());
        packed_designation unused;
        if (take_periodic_number(word, unused))
            return name.substr(at, std::min(word.find_first_of("/-"), word.size()));
        text<7> packed;
        bool modern = word.size() == 6 && designation_classes.find(word[0]) != std::string_view::npos && word[1] == '/';
        if ((modern && pack_provisional(word.substr(2), next, packed)) || is_older_designation(word, next))
            return name.substr(at, word.size() == 5 && !modern ? 5 : word.size() + 1 + next.size());
    }
    return {};
}

bool fits_the_format(const orbit_elements& orbit, output_format format)
{
    // Comparisons with a NaN are false, so a figure that is one is refused as well.
    auto within = [](double value, double most) { return value >= 0 && value <= most; };
    bool figures = within(orbit.perihelion, 360) && within(orbit.node, 360) && within(orbit.inclination, 180) &&
                   orbit.q > 0 && std::isfinite(orbit.q) && within(orbit.e, 1e6) &&
                   std::isfinite(orbit.total_magnitude) && std::isfinite(orbit.magnitude_slope);
    if (format != output_format::mpc)
        return figures;
    // The limits are set by rounding to six decimals. A q of 999.9999996 would be written
    // 1000.000000, eleven characters that run right up to e, and an e of 9.9999996 would need nine
    // characters in a field of eight. XEphem's fields have no fixed width and skip these limits.
    return figures && !orbit.year.empty() && orbit.year.size() <= 4 && orbit.month.size() <= 2 &&
           orbit.q < 999.9999995 && orbit.e < 9.9999995;
}

void write_mpc_line(orbit_line& out, const orbit_elements& orbit)
{
    // Expects figures that have passed fits_the_format for this format. Each pad_to sets where the
    // next field begins, so an empty field simply becomes blanks.
    clear(out);
    packed_designation packed = pack_designation(orbit.name);
    append(out, packed.number.view());
    pad_to(out, 4);
    append(out, orbit_type_of(orbit, packed.orbit_type));
    append(out, packed.provisional.view());
    pad_to(out, 14);
    int year = 0, month = 0;
    for (char digit : orbit.year)
        year = year * 10 + (digit - '0');
    for (char digit : orbit.month)
        month = month * 10 + (digit - '0');
    // Rounded before any part of the date is written, because a carry out of the day can change
    // the month and the year in front of it.
    rounded_date date = round_date(year, month, value_of(orbit.day));
    append_fixed(out, date.year, 4, 0);
    append(out, ' ');
    if (date.month < 10)
        append(out, '0');
    append_fixed(out, date.month, 0, 0);
    append_fixed(out, static_cast<double>(date.day_ten_thousandths) / 1e4, 8, 4);
    pad_to(out, 30);
    append_fixed(out, orbit.q, 9, 6);
    pad_to(out, 41);
    append_fixed(out, orbit.e, 8, 6);
    pad_to(out, 51);
    append_angle(out, orbit.perihelion);
    pad_to(out, 61);
    append_angle(out, orbit.node);
    pad_to(out, 71);
    append_angle(out, orbit.inclination);
    // Columns 79 to 90, between the inclination and the magnitudes, stay blank.
    pad_to(out, 91);
    // Magnitudes that the four columns cannot hold are left out, as unprinted ones are.
    auto fits = [](double magnitude) { return magnitude > -9.95 && magnitude < 99.95; };
    // The pair is written together or not at all, and the slope is judged after the division by
    // 2.5, as it is printed. 99.94 still fits as 99.9, while 99.95 could round to the five
    // characters of 100.0.
    if (orbit.has_magnitudes && fits(orbit.total_magnitude) && fits(orbit.magnitude_slope / 2.5)) {
        append_fixed(out, orbit.total_magnitude, 4, 1);
        pad_to(out, 96);
        append_fixed(out, orbit.magnitude_slope / 2.5, 4, 1);
    }
    pad_to(out, 102);
    // At most 55 characters, so that two blanks always end the name.
    append_plain_name(out, orbit.name, 55);
    pad_to(out, mpc_line_length);
}

void write_xephem_line(orbit_line& out, const orbit_elements& orbit)
{
    clear(out);
    // A line that begins otherwise than with a letter or digit is a comment
    // to XEphem; "," and "|" separate its fields and names.
    std::size_t first = 0;
    while (first < orbit.name.size() && !is_digit(orbit.name[first]) && !is_upper(orbit.name[first]) &&
           !is_lower(orbit.name[first]))
        ++first;
    text<field_capacity> plain;
    append_plain_name(plain, orbit.name.substr(first), field_capacity);
    for (char byte : plain.view())
        if (byte != ',' && byte != '|')
            append(out, byte);
    if (out.size == 0)
        append(out, "comet");
    // Each kind's fields in XEphem's order; the epoch of an ellipse is T, at M = 0.
    if (orbit.e < 1) {
        // With e below 1 the divisor is above 0. The daily motion in degrees falls with a to the
        // power 1.5: q = 1 and e = 0.75 give a = 4, and so an eighth of the constant.
        double a = orbit.q / (1 - orbit.e);
        append(out, ",e");
        append_fields(out, {orbit.inclination, orbit.node, orbit.perihelion, a, 0.9856076686 / (a * std::sqrt(a)),
                            orbit.e, 0.0});
        append_xephem_date(out, orbit);
    } else if (orbit.e == 1) {
        // The exact comparison holds for the 1 that figures_of sets where no e is printed. The
        // kind of orbit already says e, so it is not among the fields.
        append(out, ",p");
        append_xephem_date(out, orbit);
        append_fields(out, {orbit.inclination, orbit.perihelion, orbit.q, orbit.node});
    } else {
        append(out, ",h");
        append_xephem_date(out, orbit);
        append_fields(out, {orbit.inclination, orbit.node, orbit.perihelion, orbit.e, orbit.q});
    }
    // One equinox serves every line, since figures_of has already turned the angles of the older
    // one.
    append_fields(out, {static_cast<double>(standard_equinox)});
    append_xephem_magnitudes(out, orbit);
}

namespace {

// The orbit's line in a one-line format, and its line feed; none for an
// orbit the format cannot hold.
std::optional<lost_reason> write_orbit_line(output_department& out, const settled_orbit& orbit, output_format format,
                                            void (*write_line)(orbit_line&, const orbit_elements&))
{
    // The check comes before any byte is put, so a refused orbit leaves nothing behind in the
    // output. A flush may fall between the line and its line feed without changing the order of
    // the bytes.
    orbit_elements figures = figures_of(orbit);
    if (!fits_the_format(figures, format))
        return lost_reason::outside_the_format;
    orbit_line line;
    write_line(line, figures);
    put_bytes(out, line.view());
    put_bytes(out, "\n");
    return std::nullopt;
}

}  // namespace

std::optional<lost_reason> write_mpc_orbit(output_department& out, const settled_orbit& orbit)
{
    // The format named here selects the limits checked, so it must belong to the line builder
    // passed with it.
    return write_orbit_line(out, orbit, output_format::mpc, write_mpc_line);
}

std::optional<lost_reason> write_xephem_orbit(output_department& out, const settled_orbit& orbit)
{
    return write_orbit_line(out, orbit, output_format::xephem, write_xephem_line);
}

}  // namespace cometcsv
