#!/bin/sh
# cpack -G DEB makes a package with the program, its manual page, its licence
# and its changelog at their usual places, and lintian finds nothing wrong.
set -eu
build=$1
for tool in dpkg-deb lintian; do
  command -v "$tool" >/dev/null 2>&1 || { echo "$tool is not installed"; exit 77; }
done
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$out" >/dev/null
package=$(ls "$out"/*.deb)
contents=$(dpkg-deb -c "$package")
for file in usr/bin/cometcsv usr/share/man/man1/cometcsv.1.gz usr/share/doc/cometcsv/copyright \
            usr/share/doc/cometcsv/changelog.gz; do
  echo "$contents" | grep -Eq " \./$file\$" || { echo "no /$file in:"; echo "$contents"; exit 1; }
done
test "$(dpkg-deb -f "$package" Package)" = cometcsv
# Every error and warning counts.
if ! findings=$(lintian --fail-on error,warning "$package" 2>&1); then
  echo "$findings"
  exit 1
fi
