#!/bin/sh
# cpack -G DEB makes a package with the program and its manual page at their usual places.
set -eu
build=$1
command -v dpkg-deb >/dev/null 2>&1 || { echo "dpkg-deb is not installed"; exit 77; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$out" >/dev/null
package=$(ls "$out"/*.deb)
contents=$(dpkg-deb -c "$package")
echo "$contents" | grep -Eq ' \./usr/bin/cometcsv$' || { echo "no /usr/bin/cometcsv in:"; echo "$contents"; exit 1; }
echo "$contents" | grep -Eq ' \./usr/share/man/man1/cometcsv\.1\.gz$' || { echo "no manual page in:"; echo "$contents"; exit 1; }
test "$(dpkg-deb -f "$package" Package)" = cometcsv
