#!/usr/bin/python3
"""pandas, SQLite and json read cometcsv's tables for analysis as numbers and date-times.

Every fixture and the example are converted with --format=table and
--format=jsonl. pandas must read every table's number columns as floats
and tp_cal as date-times; SQLite's .import must compare them as numbers;
json.loads must read every jsonl line, with the table's values. The values
must be the CSV's, and tp the Julian date of the printed day, by ERFA.

    analysis_readers.py PROGRAM SOURCE_DIR
"""
import csv
import glob
import io
import json
import math
import os
import shutil
import subprocess
import sys
import tempfile

try:
    import erfa
    import pandas
except ImportError as missing:
    print(f"skipped: {missing}")
    sys.exit(77)
if not shutil.which("sqlite3"):
    print("skipped: no sqlite3")
    sys.exit(77)

PROGRAM, SOURCE = sys.argv[1], sys.argv[2]
INPUTS = sorted(glob.glob(os.path.join(SOURCE, "tests/fixtures/**/*.txt"), recursive=True)) + [
    os.path.join(SOURCE, "examples/comets.txt")]
NUMBERS = ["tp", "q", "e", "w", "om", "i", "a", "per_y"]
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


def convert(path, *options):
    return subprocess.run([PROGRAM, *options, path], capture_output=True, check=True).stdout


def plain(printed):
    """The leading number of a CSV value as printed, or None."""
    text = printed.replace(",", ".").split(" ")[0].split("+/-")[0]
    try:
        return float(text)
    except ValueError:
        return None


def julian_date(printed_time):
    """The Julian date of the CSV's "Y-M-D.d", by ERFA: the day's start and its fraction."""
    year, month, day = printed_time.split("-", 2)
    day = day.replace(",", ".")
    if "T" in day:
        whole, clock = day.rstrip("Z").split("T")
        hours, minutes, seconds = clock.split(":")
        fraction = (int(hours) * 3600 + int(minutes) * 60 + float(seconds)) / 86400
    else:
        whole, fraction = int(float(day)), float(day) - int(float(day))
    start, mjd = erfa.cal2jd(int(year), int(month), 1)
    return start + mjd + int(whole) - 1 + fraction


def check_table(path, table, rows):
    frame = pandas.read_csv(io.BytesIO(table), keep_default_na=True)
    check(len(frame) == len(rows), f"{path}: pandas read {len(frame)} of {len(rows)} rows")
    for name in NUMBERS:
        check(frame[name].dtype == "float64" or frame[name].isna().all() or frame[name].dtype == "int64",
              f"{path}: pandas reads {name} as {frame[name].dtype}")
    times = pandas.to_datetime(frame["tp_cal"])
    check(str(times.dtype).startswith("datetime64"), f"{path}: tp_cal reads as {times.dtype}")
    for (_, got), row in zip(frame.iterrows(), rows):
        where = f"{path}: {row['Name']}"
        for name, column in [("q", "Perihelion AU"), ("e", "Eccentricity"), ("w", "Long. perihelion"),
                             ("om", "Long. node"), ("i", "Inclination")]:
            expected = plain(row[column])
            check(math.isclose(got[name], expected) if expected is not None else math.isnan(got[name]),
                  f"{where}: {name} {got[name]} where the CSV prints {row[column]!r}")
        expected_tp = julian_date(row["Perihelion time"])
        check(abs(got["tp"] - expected_tp) < 1e-6, f"{where}: tp {got['tp']} where ERFA gives {expected_tp}")
        check(abs((times[_] - pandas.Timestamp("2000-01-01T12:00:00")).total_seconds() / 86400 + 2451545.0
                  - got["tp"]) < 1e-4, f"{where}: tp_cal {got['tp_cal']} is not tp {got['tp']}")


def check_sqlite(path, table):
    with tempfile.TemporaryDirectory() as scratch:
        table_path = os.path.join(scratch, "table.csv")
        with open(table_path, "wb") as out:
            out.write(table)
        script = (".mode csv\n"
                  "CREATE TABLE comets (full_name TEXT, designation TEXT, tp_cal TEXT, tp REAL, time_scale TEXT,"
                  " q REAL, e REAL, w REAL, om REAL, i REAL, a REAL, per_y REAL, equinox INTEGER, source TEXT,"
                  " line INTEGER);\n"
                  f".import --skip 1 {table_path} comets\n"
                  "SELECT count(*) FROM comets WHERE typeof(q) NOT IN ('real', 'integer')"
                  " OR (a != '' AND typeof(a) NOT IN ('real', 'integer'))"
                  " OR (per_y != '' AND typeof(per_y) NOT IN ('real', 'integer'));\n"
                  "SELECT count(*) FROM comets WHERE date(tp_cal) IS NULL;\n")
        done = subprocess.run(["sqlite3", ":memory:"], input=script.encode(), capture_output=True)
        check(done.returncode == 0 and not done.stderr, f"{path}: sqlite3 says {done.stderr!r}")
        check(done.stdout.split() == [b"0", b"0"], f"{path}: SQLite holds values as text: {done.stdout!r}")


def check_jsonl(path, lines, table):
    frame = list(csv.DictReader(io.StringIO(table.decode("utf-8"))))
    records = [json.loads(line) for line in lines.decode("utf-8").splitlines()]
    check(len(records) == len(frame), f"{path}: {len(records)} JSON lines for {len(frame)} rows")
    for record, row in zip(records, frame):
        for name, value in row.items():
            got = record[name]
            if name in NUMBERS + ["equinox", "line"]:
                check((got is None and value == "") or (got is not None and math.isclose(got, float(value))),
                      f"{path}: JSON {name} {got!r} where the table holds {value!r}")
            else:
                check((got is None and value == "") or got == value,
                      f"{path}: JSON {name} {got!r} where the table holds {value!r}")


for path in INPUTS:
    rows = list(csv.DictReader(io.StringIO(convert(path, "--labels").decode("utf-8", "replace"))))
    table = convert(path, "--format=table")
    check_table(path, table, rows)
    check_sqlite(path, table)
    check_jsonl(path, convert(path, "--format=jsonl"), table)

# With --equinox=2000 a block printed for 1950.0 is referred to J2000.0, as the comet format refers it.
for path in INPUTS:
    table = pandas.read_csv(io.BytesIO(convert(path, "--format=table", "--equinox=2000")))
    mpc_lines = convert(path, "--format=mpc", "--equinox=2000").decode("ascii").splitlines()
    check(len(mpc_lines) <= len(table), f"{path}: more comet-format lines than table rows")
    check((table["equinox"] == 2000).all(), f"{path}: --equinox=2000 leaves equinoxes {set(table['equinox'])}")
    for line in mpc_lines:
        match = table[(abs(table["q"] - float(line[30:39])) < 1e-6) & (abs(table["om"] - float(line[61:69])) < 1e-3)]
        check(len(match) > 0, f"{path}: no table row has the node {line[61:69]} of the comet format")

if failures:
    print("\n".join(failures[:40]))
    sys.exit(1)
print(f"{len(INPUTS)} inputs: pandas, SQLite and json read every table")
