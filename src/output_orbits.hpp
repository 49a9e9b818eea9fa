// The one-line formats that orbit and planetarium software import: the
// Minor Planet Center's comet format (Skyfield, Stellarium's Solar System
// Editor) and XEphem's .edb lines (XEphem, PyEphem). Both take the angles
// of the equinox J2000.0 only.
#pragma once

#include "comet.hpp"
#include "output.hpp"

#include <cstdint>
#include <string_view>

namespace cometcsv {

// One complete set, its figures read from their printed texts and its
// angles already referred to J2000.0.
struct orbit_elements {
    std::string_view name;
    std::string_view year, month, day;  // the date as printed, the month a number
    double q = 0, e = 1, perihelion = 0, node = 0, inclination = 0;
    double period_years = 0;  // printed or from a; 0 when neither is known
    bool has_magnitudes = false;
    double total_magnitude = 0, magnitude_slope = 0;  // M1 and K1
};

// Refers the inclination, node and argument of perihelion of the equinox
// B1950.0 (FK4) to J2000.0 (FK5); the angles stay in 0 to 360.
void reduce_b1950_to_j2000(double& inclination, double& node, double& perihelion);

// The perihelion date rounded to 4 decimals of its day, the carry taken
// into month and year either way ("1999 12 31.99996" is 2000 1 1.0000,
// "1986 3 0.25" is 1986 2 28.2500).
struct rounded_date {
    int year = 0, month = 0;
    std::int64_t day_ten_thousandths = 0;
};
rounded_date round_date(int year, int month, double day);

// What the comet format's first twelve columns say of the designation.
struct packed_designation {
    text<4> number;       // "0001" for 1P; empty for none
    char orbit_type = 0;  // C, P, D, X, I, A; 0 when the name gives none
    text<7> provisional;  // "J96B020", or an older one as printed ("1976 XV")
};
packed_designation pack_designation(std::string_view name);

// The designation a name holds, as printed: "C/2031 K2", "141P", "1976 XV";
// empty for none.
std::string_view designation_in(std::string_view name);

inline constexpr std::size_t mpc_line_length = 168;
// The longest XEphem line: a name and a date as long as fields hold, and
// twelve figures of at most 24 characters with their commas.
using orbit_line = text<2 * field_capacity + 12 * 25>;

// Whether the format holds the orbit: every figure finite, the angles in
// 0 to 360 (the inclination to 180), q above 0 and e at least 0, by their
// whole values (a value passes its check by its leading number: "1.3E+148"
// passes as 1.3); for the comet format's columns also a year of at most four
// digits, q below 1000 AU and e below 10.
bool fits_the_format(const orbit_elements& orbit, output_format format);

// One line without its line feed; the comet format's for an orbit that fits it.
void write_mpc_line(orbit_line& out, const orbit_elements& orbit);
void write_xephem_line(orbit_line& out, const orbit_elements& orbit);

}  // namespace cometcsv
