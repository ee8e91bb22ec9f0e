#!/bin/sh
# Runs an end-to-end test on an X display of its own. xvfb-run -a takes the first free display
# from the one given; starting the search at a number taken from this process id keeps two
# runs that start at the same moment (other suites, other checkouts) from racing for one.
if ! command -v xvfb-run >/dev/null 2>&1; then
    echo "The end-to-end tests need xvfb-run (Debian package xvfb): run scripts/setup.sh." >&2
    exit 1
fi
exec xvfb-run -a -n $((100 + $$ % 500)) -s "-screen 0 1600x1000x24" "$@"
