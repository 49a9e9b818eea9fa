#!/usr/bin/env python3
"""Python's csv module and SQLite's command line load cometcsv's output unchanged.

    csv_readers.py PROGRAM SOURCE_DIR
"""
import csv
import io
import os
import shutil
import subprocess
import sys
import tempfile

HEADER = ["Name", "Perihelion time", "Perihelion AU", "Eccentricity", "Long. perihelion",
          "Long. node", "Inclination", "Semimajor axis", "Period"]

EXPECTED = {
    "examples/comets.txt": [
        ["HALLEY (1P)", "1986-2-9.459", "0.587", "0.967", "111.846", "58.145", "162.24", "17.9 AU", "76.0 years"],
        ["KOHOUTEK-LINDSAY (C/2025 K1)", "2025-12-29.533", "0.1424", "1", "37.861", "257.725", "14.304", "",
         "Parabolic"],
        ["MACHHOLZ-SATO (C/2026 A3)", "2026-1-14.12", "1.0253", "0.99812", "301.447", "92.004", "71.83", "",
         ""],
        ["ENCKE (2P)", "2023-10-22.5064", "0.3393", "0.8471", "186.547", "334.569", "11.353", "2.219 AU",
         "3.31 years"],
    ],
    "tests/fixtures/names_with_commas_and_quotes.txt": [
        ["SMITH, JONES AND BROWN (C/2027 S1)", "2027-5-5.5", "0.5", "1", "10.1", "30.3", "20.2", "", "Parabolic"],
        ['"THE GREAT" COMET OF 2027', "2027-6-6.5", "0.6", "1", "11.1", "31.3", "21.2", "", "Parabolic"],
        ["EMPTY VALUES (999P)", "2027-7-7.5", "0.8", "0.7", "12.1", "13.1", "14.1", "4.0 n", ""],
    ],
}

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAILED:", what)


def convert(program, path):
    return subprocess.run([program, path], check=True, capture_output=True).stdout


def check_python_csv(name, output, expected):
    rows = list(csv.reader(io.StringIO(output.decode("utf-8"), newline="")))
    check(rows[0] == HEADER, f"{name}: header {rows[0]}")
    for number, row in enumerate(rows[1:], 1):
        check(len(row) == 9, f"{name}: row {number} has {len(row)} columns")
    check(rows[1:] == expected, f"{name}: rows {rows[1:]}")


def check_sqlite(name, output, expected, scratch):
    csv_path = os.path.join(scratch, "comets.csv")
    database = os.path.join(scratch, "comets.db")
    with open(csv_path, "wb") as out:
        out.write(output)
    if os.path.exists(database):
        os.remove(database)
    subprocess.run(["sqlite3", database, f".import --csv {csv_path} comets"], check=True)
    columns = subprocess.run(["sqlite3", database, "SELECT name FROM pragma_table_info('comets')"],
                             check=True, capture_output=True, text=True).stdout.splitlines()
    check(columns == HEADER, f"{name}: SQLite columns {columns}")
    query = 'SELECT "Name", "Eccentricity", "Semimajor axis", "Period" FROM comets ORDER BY rowid'
    answer = subprocess.run(["sqlite3", "-csv", database, query], check=True, capture_output=True).stdout
    rows = list(csv.reader(io.StringIO(answer.decode("utf-8"), newline="")))
    check(rows == [[row[0], row[3], row[7], row[8]] for row in expected], f"{name}: SQLite rows {rows}")


# The README's recipe for numeric columns.
NUMERIC_TABLE = """CREATE TABLE comets (name TEXT, perihelion_time TEXT, perihelion_au REAL,
  eccentricity REAL, long_perihelion REAL, long_node REAL, inclination REAL,
  semimajor_axis TEXT, period TEXT);
.import --csv --skip 1 comets.csv comets
"""


def check_sqlite_numeric(name, output, expected, scratch):
    with open(os.path.join(scratch, "comets.csv"), "wb") as out:
        out.write(output)
    database = os.path.join(scratch, "numeric.db")
    if os.path.exists(database):
        os.remove(database)
    subprocess.run(["sqlite3", database], input=NUMERIC_TABLE, text=True, check=True, cwd=scratch)
    query = "SELECT name, typeof(perihelion_au), perihelion_au FROM comets ORDER BY perihelion_au"
    answer = subprocess.run(["sqlite3", "-csv", database, query], check=True, capture_output=True,
                            text=True, cwd=scratch).stdout
    rows = list(csv.reader(io.StringIO(answer, newline="")))
    by_distance = sorted(expected, key=lambda row: float(row[2]))
    check([row[0] for row in rows] == [row[0] for row in by_distance], f"{name}: numeric order {rows}")
    check(all(row[1] == "real" for row in rows), f"{name}: numeric types {rows}")


def main():
    program, source = sys.argv[1], sys.argv[2]
    if shutil.which("sqlite3") is None:
        print("sqlite3 is not installed")
        return 77
    with tempfile.TemporaryDirectory() as scratch:
        for name, expected in EXPECTED.items():
            output = convert(program, os.path.join(source, name))
            check_python_csv(name, output, expected)
            check_sqlite(name, output, expected, scratch)
            check_sqlite_numeric(name, output, expected, scratch)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
