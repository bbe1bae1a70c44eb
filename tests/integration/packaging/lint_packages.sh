#!/bin/sh
# usage: lint_packages.sh <cpack> <cpack config>...
# Makes each package and checks it: lintian must report no error, no warning and no hardening tag
# (other information tags are allowed), and the desktop entries and AppStream files inside must
# validate without a remark.
set -eu
cpack=$1
shift
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
for config in "$@"; do
    directory=$(sed -n 's/^set(CPACK_PACKAGE_DIRECTORY "\(.*\)")$/\1/p' "$config")
    rm -rf "$directory"
    "$cpack" --config "$config" >/dev/null
    for deb in "$directory"/*.deb; do
        echo "== $deb"
        tags=$(lintian --fail-on error,warning --display-info --tag-display-limit 0 "$deb" 2>/dev/null) ||
            { echo "$tags"; exit 1; }
        [ -z "$tags" ] || echo "$tags"
        if echo "$tags" | grep -q ' hardening-'; then echo "lintian: the program is not hardened"; exit 1; fi
        rm -rf "$tree/root"
        dpkg-deb -x "$deb" "$tree/root"
        for entry in "$tree"/root/usr/share/applications/*.desktop; do
            remarks=$(desktop-file-validate "$entry" 2>&1) || { echo "$remarks"; exit 1; }
            [ -z "$remarks" ] || { echo "$remarks"; exit 1; }
            echo "desktop-file-validate $(basename "$entry"): no remarks"
        done
        for metainfo in "$tree"/root/usr/share/metainfo/*.xml; do
            appstreamcli validate --no-net --pedantic "$metainfo"
        done
    done
done
