#!/bin/sh
# Takes the pictures of docs/screens again: starts a virtual X display with
# fluxbox as the window manager (and notification-area host), runs the
# screenshot tour (tests/e2e/screens) on it and leaves the pictures in
# docs/screens. Needs Xvfb, fluxbox, xdotool and ImageMagick:
#   sudo apt-get install xvfb fluxbox xdotool imagemagick
# Usage: tools/screens.sh [display number] [gtest filter]
set -eu
cd "$(dirname "$0")/.."
display=":${1:-99}"
filter="${2:-*}"
out="$PWD/docs/screens"
home=$(mktemp -d)
trap 'kill "$wm" "$xvfb" 2>/dev/null || true; rm -rf "$home"' EXIT INT TERM

cmake --build build --target corvane_screens
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp &
xvfb=$!
sleep 2
HOME="$home" DISPLAY="$display" fluxbox &
wm=$!
sleep 3
# The tour's programs have a home of their own; their fonts and style are
# the desktop's defaults.
HOME="$home" DISPLAY="$display" QT_QPA_PLATFORM=xcb CORVANE_SCREENS="$out" \
    build/tools/corvane_screens --gtest_filter="$filter"
