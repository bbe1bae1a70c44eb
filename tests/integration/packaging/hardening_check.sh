#!/bin/sh
# usage: hardening_check.sh <program>
# Debian's hardening-check on the program: every protection it looks for must be found.
set -eu
report=$(hardening-check --color=no "$1" 2>&1) || true
echo "$report"
missing=$(echo "$report" | tail -n +2 | grep -v ': yes' || true)
[ -z "$missing" ] || { echo "not hardened:"; echo "$missing"; exit 1; }
