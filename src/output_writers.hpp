// Inside the output department: an orbit ready for a writer, and the
// writers, one per format.
#pragma once

#include "output.hpp"
#include "output_orbits.hpp"

namespace cometcsv {

// A finished orbit with its equinox settled.
struct settled_orbit {
    const finished_orbit* finished;
    int equinox;  // printed, else given; 0: not known
};

// Whole fields, since rows are written with fixed-size moves.
extern const field_text empty_field;
extern const field_text eccentricity_without_e_field;
extern const field_text parabolic_period_field;

// The text of a column after the name, as printed or as an orbit gets it
// without: no eccentricity is a parabola's, and a parabola's period is
// "Parabolic"; an orbit whose eccentricity is printed has a period, just
// not a known one.
inline const field_text& column_text(const finished_orbit& orbit, column_label label)
{
    if (is_printed(orbit, label))
        return field_of(*orbit.values, label);
    if (orbit.eccentricity_unknown)
        return empty_field;
    if (label == column_label::eccentricity)
        return eccentricity_without_e_field;
    if (label == column_label::period && !is_printed(orbit, column_label::eccentricity))
        return parabolic_period_field;
    return empty_field;
}

// The orbit's figures for the one-line formats, read from their printed
// texts, the angles referred to J2000.0 from a settled equinox of 1950.
orbit_elements figures_of(const settled_orbit& orbit);

std::optional<lost_reason> write_csv_row(output_department& out, const settled_orbit& orbit);
std::optional<lost_reason> write_mpc_orbit(output_department& out, const settled_orbit& orbit);
std::optional<lost_reason> write_xephem_orbit(output_department& out, const settled_orbit& orbit);

// The table for analysis: the field names scripts know from the public
// small-body database, every value a plain number or empty.
inline constexpr std::string_view table_header =
    "full_name,designation,tp_cal,tp,time_scale,q,e,w,om,i,a,per_y,equinox,source,line\n";
std::optional<lost_reason> write_table_row(output_department& out, const settled_orbit& orbit);
// The same fields as one JSON object a line.
std::optional<lost_reason> write_json_line(output_department& out, const settled_orbit& orbit);

}  // namespace cometcsv
