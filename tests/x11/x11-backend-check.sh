#!/usr/bin/env bash
# Runs the X11 back end's own checks (a GoogleTest program) on a private Xvfb
# without a window manager, so that what the program sets is what the server
# holds; those of colormapped screens again on an 8-bit one. The display is taken as tests/lib/x-session.sh says.
#
#   x11-backend-check.sh EXE
#
# Exit status: the program's; 77 when a tool is missing.

set -uo pipefail
[[ $# -eq 1 && -x $1 ]] || { echo "usage: $0 EXE" >&2; exit 2; }

LIB=$(dirname "$(realpath "${BASH_SOURCE[0]}")")/../lib
# shellcheck source=SCRIPTDIR/../lib/x-session.sh
source "$LIB/x-session.sh"

require_tools
session_begin x11-backend
start_xserver || setup_failed "could not start Xvfb on a free display in ${BLUEFORM_X_DISPLAYS:-400-999}"
DISPLAY=$XSERVER_DISPLAY "$1" || exit
# The checks of colours on a colormap once more where the default visual has one.
start_xserver 640x480x8 || setup_failed "could not start an 8-bit Xvfb"
DISPLAY=$XSERVER_DISPLAY "$1" --gtest_filter='Colormap*' 
