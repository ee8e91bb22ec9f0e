#!/bin/sh
# Runs an end-to-end test on a display of its own: xvfb-run picks a free display number (-a),
# so suites running side by side never share one.
if ! command -v xvfb-run >/dev/null 2>&1; then
    echo "The end-to-end tests need xvfb-run (Debian package xvfb): run scripts/setup.sh." >&2
    exit 1
fi
exec xvfb-run -a -s "-screen 0 1600x1000x24" "$@"
