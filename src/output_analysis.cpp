// The formats for analysis: a CSV table and JSON lines with the field names
// of the public small-body database, every number a plain number, the time
// of perihelion as an ISO 8601 date-time and as a Julian date, exact to the
// printed digits.
#include "output_writers.hpp"

#include "vocabulary.hpp"

#include <erfa.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <optional>

namespace cometcsv {
namespace {

// A field of the tables: a value as printed may fill a whole field, and
// a plain number adds at most a sign and a 0 to it.
using built = text<field_capacity + 2>;

// The leading number of a printed value, as JSON and CSV readers take a
// number: "+1.5" is 1.5, ".62" 0.62, "0,62" 0.62, "09.5" 9.5, "17.9 AU"
// 17.9, "130.59+/-0.02" 130.59. Empty where the value begins with none.
built plain_number(std::string_view printed)
{
    built out{};
    std::size_t at = 0;
    bool minus = at < printed.size() && printed[at] == '-';
    at += at < printed.size() && (printed[at] == '+' || printed[at] == '-');
    std::size_t digits = at;
    while (digits < printed.size() && is_digit(printed[digits]))
        ++digits;
    bool fraction = digits + 1 < printed.size() && (printed[digits] == '.' || printed[digits] == ',') &&
                    is_digit(printed[digits + 1]);
    if (digits == at && !fraction)
        return out;
    if (minus)
        append(out, '-');
    std::size_t first = at;
    while (first + 1 < digits && printed[first] == '0')
        ++first;
    append(out, digits > at ? printed.substr(first, digits - first) : std::string_view("0"));
    at = digits;
    if (fraction) {
        append(out, '.');
        for (++at; at < printed.size() && is_digit(printed[at]); ++at)
            append(out, printed[at]);
    }
    append(out, printed.substr(at, exponent_end(printed, at) - at));
    return out;
}

// The printed time's parts: year, month number, whole day, the decimals
// of the day; for an ISO date-time, as the formats take its day.
struct printed_time {
    int year = 0, month = 0, day = 0;
    std::string_view decimals;
    bool known = false;
};

printed_time time_of(const finished_orbit& orbit)
{
    printed_time time;
    std::string_view date = column_text(orbit, column_label::time).view();
    std::string_view year = date.substr(0, orbit.year_size);
    std::string_view month = date.substr(std::min<std::size_t>(date.size(), orbit.year_size + 1u), orbit.month_size);
    std::string_view day = orbit.day_for_formats.empty()
                               ? date.substr(std::min<std::size_t>(date.size(), orbit.year_size + orbit.month_size + 2u))
                               : orbit.day_for_formats;
    if (year.empty() || year.size() > 4 || !is_all_digits(year) || !is_month_number(month))
        return time;
    std::size_t point = day.find_first_of(".,");
    std::string_view whole = day.substr(0, point);
    time.decimals = point == std::string_view::npos ? std::string_view{} : day.substr(point + 1);
    if (whole.empty() || whole.size() > 2 || !is_all_digits(whole) ||
        (!time.decimals.empty() && !is_all_digits(time.decimals)) || time.decimals.size() > 15)
        return time;
    time.year = static_cast<int>(leading_number_of(year).whole);
    time.month = static_cast<int>(leading_number_of(month).whole);
    time.day = static_cast<int>(leading_number_of(whole).whole);
    time.known = true;
    return time;
}

// The modified Julian day at the start of the printed day, if the time is
// known and a date; day 0 is the month's day before its first, as the
// astronomers write it.
std::optional<long long> start_of_day(const printed_time& time)
{
    double start = 0, offset = 0;
    if (!time.known || eraCal2jd(time.year, time.month, 1, &start, &offset) != 0)
        return std::nullopt;
    return static_cast<long long>(offset) + time.day - 1;
}

// The Julian date, on the printed digits: the day's start is JD ...5, and
// the fraction adds to it with as many decimals as printed.
built julian_date(const printed_time& time)
{
    built out{};
    std::optional<long long> mjd = start_of_day(time);
    if (!mjd)
        return out;
    long long whole = *mjd + 2400000;
    if (time.decimals.empty()) {
        append_number(out, whole);
        append(out, ".5");
        return out;
    }
    int first = time.decimals[0] - '0';
    append_number(out, whole + (first >= 5));
    append(out, '.');
    append(out, static_cast<char>('0' + (first >= 5 ? first - 5 : first + 5)));
    append(out, time.decimals.substr(1));
    return out;
}

// The ISO 8601 date-time of the printed day, its seconds with as many
// decimals as the day's decimals carry (a day's fifth decimal is about a
// second's first), rounded, the carry taken into the date.
built iso_date_time(const printed_time& time)
{
    built out{};
    std::optional<long long> start = start_of_day(time);
    if (!start)
        return out;
    long long mjd = *start;
    using wide = __int128;
    int seconds_decimals = std::max(0, static_cast<int>(time.decimals.size()) - 4);
    wide fraction = 0, scale = 1, second_scale = 1;
    for (char digit : time.decimals) {
        fraction = fraction * 10 + (digit - '0');
        scale *= 10;
    }
    for (int k = 0; k < seconds_decimals; ++k)
        second_scale *= 10;
    wide ticks = (2 * fraction * 86400 * second_scale + scale) / (2 * scale);  // of 1/second_scale s
    wide ticks_a_day = 86400 * second_scale;
    if (ticks >= ticks_a_day) {
        ticks -= ticks_a_day;
        ++mjd;
    }
    int year = 0, month = 0, day = 0;
    double rest = 0;
    if (eraJd2cal(2400000.5, static_cast<double>(mjd), &year, &month, &day, &rest) != 0 || year < 0 || year > 9999)
        return out;
    long long seconds = static_cast<long long>(ticks / second_scale);
    append_number(out, year, 4);
    append(out, '-');
    append_number(out, month, 2);
    append(out, '-');
    append_number(out, day, 2);
    append(out, 'T');
    append_number(out, seconds / 3600, 2);
    append(out, ':');
    append_number(out, seconds / 60 % 60, 2);
    append(out, ':');
    append_number(out, seconds % 60, 2);
    if (seconds_decimals > 0) {
        append(out, '.');
        append_number(out, static_cast<long long>(ticks % second_scale), seconds_decimals);
    }
    return out;
}

// An ISO date-time as printed ("2041-07-03T16:17:36.787200Z"), without the
// zone letter, so that a column holds one kind of date-time.
std::string_view printed_iso_date_time(const finished_orbit& orbit)
{
    std::string_view date = column_text(orbit, column_label::time).view();
    if (orbit.day_for_formats.empty() || date.find('T') == std::string_view::npos)
        return {};
    return date.back() == 'Z' ? date.substr(0, date.size() - 1) : date;
}

// The time scales as the table names them: UTC is a UT, TDT the old name of TT.
std::string_view scale_name(std::uint8_t scale)
{
    if (scale == 0 || scale > std::size(time_scale_words))
        return {};
    std::string_view word = time_scale_words[scale - 1];
    return word == "UTC" ? "UT" : word == "TDT" ? "TT" : word;
}

// An angle reduced to J2000.0, with the decimals it was printed with.
built angle_text(double angle, std::string_view printed)
{
    built plain = plain_number(printed);
    std::size_t point = plain.view().find('.');
    int decimals = point == std::string_view::npos ? 0 : static_cast<int>(plain.size - point - 1);
    built out{};
    std::array<char, 48> digits{};
    int count = std::snprintf(digits.data(), digits.size(), "%.*f", std::min(decimals, 12), angle);
    append(out, std::string_view(digits.data(), static_cast<std::size_t>(std::max(count, 0))));
    return out;
}

// One orbit's fields, in the table's order; empty where not printed.
struct analysis_fields {
    std::string_view full_name, designation, time_scale;
    built tp_cal, tp, q, e, w, om, i, a, per_y;
    int equinox = 0;
    std::string_view source;
    std::int64_t line = 0;
};

analysis_fields fields_of(const output_department& out, const settled_orbit& settled)
{
    const finished_orbit& orbit = *settled.finished;
    auto printed = [&](column_label label) { return column_text(orbit, label).view(); };
    analysis_fields fields;
    fields.full_name = orbit.name->view();
    fields.designation = designation_in(fields.full_name);
    printed_time time = time_of(orbit);
    std::string_view iso = printed_iso_date_time(orbit);
    if (!iso.empty())
        append(fields.tp_cal, iso);
    else
        fields.tp_cal = iso_date_time(time);
    fields.tp = julian_date(time);
    fields.time_scale = scale_name(orbit.time_scale);
    fields.q = plain_number(printed(column_label::distance));
    fields.e = plain_number(printed(column_label::eccentricity));
    fields.equinox = settled.equinox;
    if (out.given_equinox != 0 && settled.equinox == older_equinox) {
        // As the orbit formats refer them: to J2000.0.
        orbit_elements figures = figures_of(settled);
        fields.w = angle_text(figures.perihelion, printed(column_label::perihelion));
        fields.om = angle_text(figures.node, printed(column_label::node));
        fields.i = angle_text(figures.inclination, printed(column_label::inclination));
        fields.equinox = standard_equinox;
    } else {
        fields.w = plain_number(printed(column_label::perihelion));
        fields.om = plain_number(printed(column_label::node));
        fields.i = plain_number(printed(column_label::inclination));
    }
    std::string_view axis = printed(column_label::semimajor_axis);
    std::size_t blank = axis.find(' ');
    if (blank == std::string_view::npos || is_distance_unit(axis.substr(blank + 1)))
        fields.a = plain_number(axis);
    std::string_view period = printed(column_label::period);
    if (is_printed(orbit, column_label::period) && is_in_years(period))
        fields.per_y = plain_number(period);
    fields.source = out.source;
    fields.line = orbit.line_number + out.line_offset;
    return fields;
}

struct row_writer {
    output_department& out;
    bool json;
    bool first = true;

    void put(std::string_view bytes) { put_bytes(out, bytes); }

    void separator(std::string_view name)
    {
        if (json) {
            put(first ? "{\"" : ",\"");
            put(name);
            put("\":");
        } else if (!first) {
            put(",");
        }
        first = false;
    }

    // A string in UTF-8: in the CSV quoted where a reader would split it;
    // in JSON quoted and escaped.
    void text(std::string_view name, std::string_view value)
    {
        separator(name);
        if (json)
            put_json_string(value);
        else
            put_csv_field(value);
    }

    // A string, or in JSON null where none is printed.
    void optional_text(std::string_view name, std::string_view value)
    {
        if (json && value.empty())
            number(name, value);
        else
            text(name, value);
    }

    void number(std::string_view name, std::string_view value)
    {
        separator(name);
        put(value.empty() && json ? std::string_view("null") : value);
    }

    void put_csv_field(std::string_view value)
    {
        bool quoted = value.find_first_of(",\"\r\n") != std::string_view::npos;
        if (quoted)
            put("\"");
        put_utf8(value, false);
        if (quoted)
            put("\"");
    }

    void put_json_string(std::string_view value)
    {
        put("\"");
        put_utf8(value, true);
        put("\"");
    }

    void put_utf8(std::string_view value, bool json);
};

// The length of the UTF-8 character at text[at], or 0 where the bytes are none.
std::size_t utf8_length(std::string_view text, std::size_t at)
{
    auto byte = static_cast<unsigned char>(text[at]);
    std::size_t length = byte < 0x80 ? 1 : utf8_announced_length(text[at]);
    if (length == 0 || at + length > text.size())
        return 0;
    for (std::size_t k = 1; k < length; ++k)
        if ((static_cast<unsigned char>(text[at + k]) & 0xc0) != 0x80)
            return 0;
    auto second = static_cast<unsigned char>(text[at + 1 < text.size() ? at + 1 : at]);
    if ((byte == 0xe0 && second < 0xa0) || (byte == 0xed && second > 0x9f) || (byte == 0xf0 && second < 0x90) ||
        (byte == 0xf4 && second > 0x8f))
        return 0;  // overlong, a surrogate, or past U+10FFFF
    return length;
}

// The text in UTF-8, a byte that is none taken as the Latin-1 character it
// stands for; in JSON escaped, in the CSV its quotes doubled.
void row_writer::put_utf8(std::string_view value, bool json)
{
    for (std::size_t at = 0; at < value.size();) {
        auto byte = static_cast<unsigned char>(value[at]);
        std::size_t length = utf8_length(value, at);
        if (byte == '"' && !json) {
            put("\"\"");
        } else if (json && (byte == '"' || byte == '\\')) {
            char escaped[2] = {'\\', static_cast<char>(byte)};
            put({escaped, 2});
        } else if (json && byte < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            put(escaped);
        } else if (length == 0) {
            char latin[2] = {static_cast<char>(0xc0 | (byte >> 6)), static_cast<char>(0x80 | (byte & 0x3f))};
            put({latin, 2});
            length = 1;
        } else {
            put(value.substr(at, length));
        }
        at += length == 0 ? 1 : length;
    }
}

void write_fields(output_department& out, const analysis_fields& fields, bool json)
{
    row_writer row{out, json};
    built equinox{}, line{};
    if (fields.equinox != 0)
        append_number(equinox, fields.equinox);
    append_number(line, fields.line);
    row.text("full_name", fields.full_name);
    row.optional_text("designation", fields.designation);
    row.optional_text("tp_cal", fields.tp_cal.view());
    row.number("tp", fields.tp.view());
    row.optional_text("time_scale", fields.time_scale);
    row.number("q", fields.q.view());
    row.number("e", fields.e.view());
    row.number("w", fields.w.view());
    row.number("om", fields.om.view());
    row.number("i", fields.i.view());
    row.number("a", fields.a.view());
    row.number("per_y", fields.per_y.view());
    row.number("equinox", equinox.view());
    row.optional_text("source", fields.source);
    row.number("line", line.view());
    row.put(json ? "}\n" : "\n");
}

}  // namespace

std::optional<lost_reason> write_table_row(output_department& out, const settled_orbit& orbit)
{
    write_fields(out, fields_of(out, orbit), false);
    return std::nullopt;
}

std::optional<lost_reason> write_json_line(output_department& out, const settled_orbit& orbit)
{
    write_fields(out, fields_of(out, orbit), true);
    return std::nullopt;
}

}  // namespace cometcsv
