#!/bin/sh
# usage: hardening_check.sh <program>
# Debian's hardening-check on the program: every protection of Debian 12's hardening=+all must be
# found. Control-flow integrity is not one of them there: Debian 12's C start files carry no IBT/SHSTK
# marking, so no program linked on it is marked (its own /usr/bin programs neither), whatever the
# compiler flags; that line is shown but not required.
# hardening-check sees stack-clash protection only in a function that probes its stack in a loop,
# which only a stack frame whose size is known at run time needs; a program without one is checked
# through the compiler's record of each unit's options in the program's debug information instead.
set -eu
report=$(hardening-check "$1" 2>&1) || true
echo "$report"
missing=$(echo "$report" | tail -n +2 | grep -v ': yes' | grep -v '^ Control flow integrity:' || true)
if echo "$missing" | grep -q '^ Stack clash protection: unknown'; then
    units=$(readelf --debug-dump=info "$1" 2>/dev/null | grep 'DW_AT_producer' | grep 'GNU C' || true)
    unprotected=$(echo "$units" | grep -v -e '-fstack-clash-protection' || true)
    if [ -n "$units" ] && [ -z "$unprotected" ]; then
        echo " Stack clash protection: every one of $(echo "$units" | wc -l) units compiled with -fstack-clash-protection"
        missing=$(echo "$missing" | grep -v '^ Stack clash protection:' || true)
    fi
fi
[ -z "$missing" ] || { echo "not hardened:"; echo "$missing"; exit 1; }
