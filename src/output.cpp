/*
 * Routes each finished orbit to the writer of the chosen format and gathers the bytes in one block
 * before they go to the sink. The format table is indexed by the enum's value, so looking a format
 * up needs no search. A CSV row is written straight from the printed fields, while the other
 * formats first have their equinox settled; the one-line orbit formats then take their numbers
 * from figures_of. Writers append to the block, and flush_output empties it when room runs short,
 * after a line where asked, or when called.
 */
#include "output.hpp"

#include "output_writers.hpp"
#include "vocabulary.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace cometcsv {
namespace {

// A new format is its writer and one line here.
constexpr format_entry formats[] = {
    {"csv", output_format::csv, csv_header, false, false, false, write_csv_row},
    {"mpc", output_format::mpc, "", true, true, false, write_mpc_orbit},
    {"xephem", output_format::xephem, "", true, true, false, write_xephem_orbit},
    {"table", output_format::table, table_header, false, false, true, write_table_row},
    {"jsonl", output_format::jsonl, "", false, false, true, write_json_line},
};

// entry_of indexes the table with the enum's value, so a row out of the enum's order would
// silently pick the wrong writer; this stops the build instead.
static_assert([] {
    for (std::size_t index = 0; index < std::size(formats); ++index)
        if (static_cast<std::size_t>(formats[index].format) != index)
            return false;
    return true;
}(), "each format stands at its own place");

field_text make_field(std::string_view value)
{
    field_text field;
    assign(field, value);
    return field;
}

}  // namespace

const field_text empty_field = make_field(unknown_period.view());
const field_text eccentricity_without_e_field = make_field(eccentricity_without_e.view());
const field_text parabolic_period_field = make_field(parabolic_period.view());

std::span<const format_entry> output_formats() { return formats; }

const format_entry& entry_of(output_format format) { return formats[static_cast<std::size_t>(format)]; }

bool wants_equinox(const output_department& out)
{
    // The formats that tell where an orbit stands print its equinox but do without it: an unknown
    // one loses no orbit there.
    return entry_of(out.format).needs_equinox || entry_of(out.format).tells_where;
}

bool wants_magnitudes(const output_department& out) { return entry_of(out.format).writes_magnitudes; }

namespace {

// The formats other than the CSV: their orbits need a known equinox.
[[gnu::noinline]] std::optional<lost_reason> write_in_format(output_department& out, const finished_orbit& orbit)
{
    const format_entry& format = entry_of(out.format);
    // An equinox printed with the orbit wins over the one given for the run; 0 from both means
    // unknown.
    settled_orbit settled{&orbit, orbit.equinox ? orbit.equinox : out.given_equinox};
    if (format.needs_equinox && settled.equinox == 0) {
        ++out.without_equinox;
        return lost_reason::equinox_not_printed;
    }
    return format.write(out, settled);
}

}  // namespace

// The eccentricity is tested before the equinox, so an orbit lacking both is not counted in
// without_equinox. record_count grows only for orbits a writer accepted.
std::optional<lost_reason> take_orbit(output_department& out, const finished_orbit& orbit)
{
    // Rows are most of what a run writes: a CSV row's writer is called
    // directly, so that it is built into the readings' loops.
    if (out.format == output_format::csv)
        write_csv_row(out, {&orbit, 0});
    else if (orbit.eccentricity_unknown && entry_of(out.format).needs_equinox)
        return lost_reason::eccentricity_not_printed;
    else if (std::optional<lost_reason> lost = write_in_format(out, orbit))
        return lost;
    ++out.record_count;
    if (out.flush_every_line)
        flush_output(out);
    return std::nullopt;
}

namespace {

// A value whose decimals a page writes with a comma, as a point.
double value_with_point(std::string_view text)
{
    // Text longer than field_capacity is cut to it, which keeps the copy within the array.
    std::array<char, field_capacity> copy{};
    std::size_t size = std::min(text.size(), copy.size());
    std::replace_copy(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(size), copy.begin(), ',', '.');
    return value_of({copy.data(), size});
}

}  // namespace

orbit_elements figures_of(const settled_orbit& orbit)
{
    const finished_orbit& finished = *orbit.finished;
    auto text = [&](column_label label) { return column_text(finished, label).view(); };
    auto value_of = [&](std::string_view printed) {
        return finished.decimal_comma ? value_with_point(printed) : cometcsv::value_of(printed);
    };
    orbit_elements figures;
    figures.name = finished.name->view();
    std::string_view date = text(column_label::time);
    // For "1996-05-01.39" with sizes 4 and 2, the month starts at 5 and the day at 8. The std::min
    // keeps substr from throwing when the date is shorter than that.
    figures.year = date.substr(0, finished.year_size);
    figures.month = date.substr(std::min<std::size_t>(date.size(), finished.year_size + 1), finished.month_size);
    figures.day = date.substr(std::min(date.size(), std::size_t{finished.year_size} + finished.month_size + 2));
    if (!finished.day_for_formats.empty())
        figures.day = finished.day_for_formats;
    figures.q = value_of(text(column_label::distance));
    // No printed e means a parabola here; take_orbit has already turned away an unknown e for the
    // formats that need an equinox.
    figures.e = is_printed(finished, column_label::eccentricity) ? value_of(text(column_label::eccentricity)) : 1;
    figures.perihelion = value_of(text(column_label::perihelion));
    figures.node = value_of(text(column_label::node));
    figures.inclination = value_of(text(column_label::inclination));
    if (orbit.equinox == older_equinox)
        reduce_b1950_to_j2000(figures.inclination, figures.node, figures.perihelion);
    // A period printed in years is taken as it is; otherwise Kepler's third law gives it from a in
    // AU: q = 1 and e = 0.75 make a = 4 and 8 years.
    std::string_view period = text(column_label::period);
    if (is_printed(finished, column_label::period) && is_in_years(period))
        figures.period_years = value_of(period);
    else if (figures.e < 1 && figures.q > 0)
        figures.period_years = std::pow(figures.q / (1 - figures.e), 1.5);
    figures.has_magnitudes = finished.has_magnitudes;
    figures.total_magnitude = finished.total_magnitude;
    figures.magnitude_slope = finished.magnitude_slope;
    return figures;
}

// Bypasses the block, so it must run before the first flush for the header to come first. A format
// without a header succeeds without touching the sink.
bool write_header(output_format format, const byte_sink& sink)
{
    std::string_view header = header_of(format);
    return header.empty() || sink.write(sink.context, header.data(), header.size());
}

void flush_output(output_department& out)
{
    if (!out.failed && out.size > 0 && !out.sink.write(out.sink.context, out.block.data(), out.size))
        out.failed = true;
    // Emptied even after a failure, so that callers find room and can go on; failed stays set and
    // the bytes are dropped.
    out.size = 0;
}

void put_bytes(output_department& out, std::string_view bytes)
{
    // With 65530 bytes used, 6 are free, so a piece of 10 flushes first. One piece must not be
    // longer than the whole block, since a flush frees no more than that.
    if (out.block.size() - out.size < bytes.size())
        flush_output(out);
    std::memcpy(out.block.data() + out.size, bytes.data(), bytes.size());
    out.size += bytes.size();
}

}  // namespace cometcsv
