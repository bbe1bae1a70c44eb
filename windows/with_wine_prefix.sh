#!/bin/sh
# with_wine_prefix.sh PREFIX COMMAND...: runs COMMAND for the test prefix PREFIX, headless and quiet.
# Mono and Gecko are not offered at boot; msiexec is loaded from its file, which the install test
# replaces by its stand-in installer.
set -eu
WINEPREFIX=$1
shift
export WINEPREFIX WINEDEBUG=-all WINEARCH=win64 WINEDLLOVERRIDES="mscoree,mshtml=;msiexec.exe=n"
# Wine writes Windows file names as Unix ones in the locale's character set: without a UTF-8 locale
# (a login with no variables set) no non-ASCII name can be made.
export LC_ALL=C.UTF-8
unset DISPLAY WAYLAND_DISPLAY
exec "$@"
