#!/bin/sh
# cut_release.sh RELEASE-COMMAND SOURCE WORK: cuts testbed 1.0.2 with the release command, as a maker
# does from a checkout, into WORK/release. The checkout is a copy of SOURCE in WORK/tree (the release
# command writes the version into its edition file); its build folder stays between runs and the
# copied files keep their times, so a run builds again only what the new version changes.
set -eu
release=$1
source=$2
work=$3
tree=$work/tree
build=$tree/build-release-testbed

mkdir -p "$work"
if [ -d "$build" ]; then mv "$build" "$work/build-kept"; fi
rm -rf "$tree" "$work/release"
mkdir -p "$tree"
(cd "$source" && tar --exclude='./build*' --exclude=./.git --exclude=./out -cf - .) | (cd "$tree" && tar -xf -)
if [ -d "$work/build-kept" ]; then mv "$work/build-kept" "$build"; fi

# A compiler cache, where the machine has one, spares the first run most of its compiling.
if command -v ccache >/dev/null 2>&1; then
    export CMAKE_C_COMPILER_LAUNCHER="${CMAKE_C_COMPILER_LAUNCHER:-ccache}"
    export CMAKE_CXX_COMPILER_LAUNCHER="${CMAKE_CXX_COMPILER_LAUNCHER:-ccache}"
fi
printf '%s\n' '- Windows open where they were left.' > "$work/notes.txt"
exec "$release" build testbed 1.0.2 --source "$tree" --notes "$work/notes.txt" \
    --base-url https://releases.testbed.test/testbed-desktop \
    --key "$source/tests/fixtures/testbed-signing.key" --out "$work/release"
