#!/bin/sh
# usage: foreign_names.sh <cpack> <cpack config> NAME...
# Makes the package and fails when any NAME (letter case aside) appears in it: in the names of its
# files, in their contents (the program's strings, the desktop entry, AppStream, the compressed
# manual page, changelog and guide, the translations) or in its control fields.
set -eu
cpack=$1
config=$2
shift 2
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
directory=$(sed -n 's/^set(CPACK_PACKAGE_DIRECTORY "\(.*\)")$/\1/p' "$config")
rm -rf "$directory"
"$cpack" --config "$config" >/dev/null
deb=$(ls "$directory"/*.deb)
dpkg-deb -x "$deb" "$tree/root"
dpkg-deb -e "$deb" "$tree/control"
find "$tree/root" -name '*.gz' -exec gunzip {} +
found=0
for name in "$@"; do
    if find "$tree/root" | sed "s|^$tree/root||" | grep -i -F -- "$name"; then found=1; fi
    if grep -r -i -F -l -a -- "$name" "$tree/root" "$tree/control"; then
        grep -r -i -F -o -h -a -- "$name" "$tree/root" "$tree/control" | sort | uniq -c
        found=1
    fi
done
if [ "$found" = 1 ]; then echo "$(basename "$deb") names another edition"; exit 1; fi
echo "$(basename "$deb"): $(find "$tree/root" -type f | wc -l) files, none names: $*"
