#!/bin/sh
# cmake --install into a scratch prefix gives a working program, its manual page and its licence.
set -eu
build=$1 source=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
test -x "$prefix/bin/cometcsv"
test -s "$prefix/share/doc/cometcsv/copyright"
gzip -dc "$prefix/share/man/man1/cometcsv.1.gz" | cmp -s - "$source/man/cometcsv.1"
"$prefix/bin/cometcsv" "$source/examples/comets.txt" 2>"$prefix/stderr" | cmp - "$source/examples/comets.csv"
test "$(cat "$prefix/stderr")" = "4 records written."
