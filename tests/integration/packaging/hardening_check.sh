#!/bin/sh
# usage: hardening_check.sh <program>
# Debian's hardening-check on the program: every protection of Debian 12's hardening=+all must be
# found. Control-flow integrity is not one of them there: Debian 12's C start files carry no IBT/SHSTK
# marking, so no program linked on it is marked (its own /usr/bin programs neither), whatever the
# compiler flags; that line is shown but not required.
set -eu
report=$(hardening-check "$1" 2>&1) || true
echo "$report"
missing=$(echo "$report" | tail -n +2 | grep -v ': yes' | grep -v '^ Control flow integrity:' || true)
[ -z "$missing" ] || { echo "not hardened:"; echo "$missing"; exit 1; }
