#!/usr/bin/python3
"""Skyfield and PyEphem load cometcsv's one-line formats, and find the orbits they describe.

Every fixture and the example are converted with --format=mpc and
--format=xephem (--equinox=2000 for blocks that print none). Skyfield's
comet loader must read every MPC line back to the values written in it,
and the heliocentric distance it computes at perihelion must be q; PyEphem
must read every .edb line and find the same distance. A block printed for
1950.0 must give, once reduced and loaded, the position at T + 100 days
that its own elements give in B1950 rotated to J2000.0 by ERFA.

    orbit_readers.py PROGRAM SOURCE_DIR
"""
import glob
import io
import math
import os
import subprocess
import sys

try:
    import ephem
    import erfa
    import numpy
    from skyfield.api import load
    from skyfield.constants import GM_SUN_Pitjeva_2005_km3_s2 as GM_SUN
    from skyfield.data import mpc
except ImportError as missing:
    print(f"skipped: {missing}")
    sys.exit(77)

PROGRAM, SOURCE = sys.argv[1], sys.argv[2]
INPUTS = sorted(glob.glob(os.path.join(SOURCE, "tests/fixtures/**/*.txt"), recursive=True)) + [
    os.path.join(SOURCE, "examples/comets.txt")]
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


def convert(path, *options):
    done = subprocess.run([PROGRAM, *options, path], capture_output=True, check=True)
    return done.stdout.decode("ascii")


def columns(line, start, end):
    return line[start:end].strip()


def check_mpc(path, text, ts):
    lines = text.splitlines()
    for line in lines:
        check(len(line) == 168, f"{path}: an MPC line of {len(line)} columns")
    if not lines:
        return
    frame = mpc.load_comets_dataframe(io.BytesIO(text.encode("ascii")))
    check(len(frame) == len(lines), f"{path}: Skyfield read {len(frame)} of {len(lines)} lines")
    for (_, row), line in zip(frame.iterrows(), lines):
        written = {
            "perihelion_year": int(line[14:18]), "perihelion_month": int(line[19:21]),
            "perihelion_day": float(line[22:29]), "perihelion_distance_au": float(line[30:39]),
            "eccentricity": float(line[41:49]), "argument_of_perihelion_degrees": float(line[51:59]),
            "longitude_of_ascending_node_degrees": float(line[61:69]), "inclination_degrees": float(line[71:79]),
        }
        for name, value in written.items():
            check(row[name] == value, f"{path}: Skyfield read {name} {row[name]} where {value} is written")
        name = row["designation"] if isinstance(row["designation"], str) else ""  # pandas reads no name as NaN
        check(name == columns(line, 102, 158), f"{path}: the name {name!r}")
        orbit = mpc.comet_orbit(row, ts, GM_SUN)
        t = ts.tt(row.perihelion_year, row.perihelion_month, row.perihelion_day)
        distance = orbit.at(t).distance().au
        check(abs(distance - row.perihelion_distance_au) < 1e-9,
              f"{path}: {row.designation}: Skyfield finds {distance} AU at T, not q {row.perihelion_distance_au}")


def check_xephem(path, text):
    for line in text.splitlines():
        fields = line.split(",")
        kind = fields[1]
        check(len(fields) == {"e": 13, "p": 10, "h": 11}[kind], f"{path}: {len(fields)} fields in {line}")
        body = ephem.readdb(line)
        date_field = fields[9] if kind == "e" else fields[2]
        month, day, year = date_field.split("/")
        perihelion = ephem.Date((int(year), int(month), float(day)))
        body.compute(perihelion, epoch=ephem.J2000)
        q = float(fields[5]) * (1 - float(fields[7])) if kind == "e" else float(fields[5] if kind == "p" else fields[7])
        check(abs(body.sun_distance - q) < 1e-6 * max(q, 1),
              f"{path}: PyEphem finds {body.sun_distance} AU at T for {fields[0]}, not q {q}")


def heliocentric_ecliptic(i, node, peri, q, e, days_after_perihelion):
    """The position of an elliptical orbit, by its own elements (degrees, AU, days)."""
    k = 0.01720209895
    a = q / (1 - e)
    mean_anomaly = k / a ** 1.5 * days_after_perihelion
    E = mean_anomaly
    for _ in range(100):
        E -= (E - e * math.sin(E) - mean_anomaly) / (1 - e * math.cos(E))
    x, y = a * (math.cos(E) - e), a * math.sqrt(1 - e * e) * math.sin(E)
    i, node, peri = map(math.radians, (i, node, peri))
    cw, sw, cn, sn, ci, si = math.cos(peri), math.sin(peri), math.cos(node), math.sin(node), math.cos(i), math.sin(i)
    px, py = x * cw - y * sw, x * sw + y * cw
    return numpy.array([px * cn - py * sn * ci, px * sn + py * cn * ci, py * si])


def rotate_x(vector, angle_degrees):
    c, s = math.cos(math.radians(angle_degrees)), math.sin(math.radians(angle_degrees))
    return numpy.array([vector[0], c * vector[1] - s * vector[2], s * vector[1] + c * vector[2]])


def check_1950_reduction(ts):
    # Encke, B1950.0, the published worked example of the reduction.
    text = ("PERIODIC COMET ENCKE (2P)\n"
            "     T = 1990 Oct. 28.54502 TT   Peri. = 186.24444\n"
            "     e = 0.8502196                Node  = 334.04096   1950.0\n"
            "     q = 0.3309343                Incl. =  11.93911\n")
    path = os.path.join(os.environ.get("TMPDIR", "/tmp"), "cometcsv-encke-1950.txt")
    with open(path, "w") as out:
        out.write(text)
    line = convert(path, "--format=mpc")
    os.remove(path)
    check(line[51:59] == "186.2333" and line[61:69] == "334.7504" and line[71:79] == " 11.9452",
          f"the reduction of Encke's 1950.0 angles gives {line[51:79]!r}")
    row = next(mpc.load_comets_dataframe(io.BytesIO(line.encode("ascii"))).iterrows())[1]
    orbit = mpc.comet_orbit(row, ts, GM_SUN)
    t = ts.tt(1990, 10, 28.54502 + 100)
    found = orbit.at(t).position.au
    # The same position by the printed B1950.0 elements, then B1950.0 ecliptic to
    # equatorial, then ERFA's precession to J2000.0.
    ecliptic = heliocentric_ecliptic(11.93911, 334.04096, 186.24444, 0.3309343, 0.8502196, 100)
    equatorial_1950 = rotate_x(ecliptic, 23.4457889)
    precession = erfa.pmat76(2400000.5, 33281.9235)  # J2000.0 to B1950.0
    expected = precession.T @ equatorial_1950
    angle = math.degrees(math.acos(min(1.0, numpy.dot(found, expected) / numpy.linalg.norm(found)
                                       / numpy.linalg.norm(expected)))) * 3600
    check(angle < 2, f"the reduced orbit is {angle:.2f} arcseconds from the rotated one at T + 100 days")


def main():
    ts = load.timescale(builtin=True)
    lines = 0
    for path in INPUTS:
        mpc_text = convert(path, "--format=mpc", "--equinox=2000")
        check_mpc(path, mpc_text, ts)
        xephem_text = convert(path, "--format=xephem", "--equinox=2000")
        check_xephem(path, xephem_text)
        check(len(mpc_text.splitlines()) == len(xephem_text.splitlines()), f"{path}: the formats give as many lines")
        lines += len(mpc_text.splitlines())
    check(lines > 20, f"only {lines} lines from the fixtures")
    check_1950_reduction(ts)
    for failure in failures:
        print(failure)
    print(f"{lines} lines checked, {len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
