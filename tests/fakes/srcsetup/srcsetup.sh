#!/bin/sh
# A stand-in for the network source set-up program, one of the separate programs the suite does
# not ship, placed in the programs folder as "srcsetup" by the tests that need it. Appends
# "srcsetup" and its arguments as one line to $FAKE_SRCSETUP_LOG when set; with "-restart" it
# then starts tamrel from its own folder, as the set-up program does once the user is done.
if [ -n "$FAKE_SRCSETUP_LOG" ]; then echo "srcsetup $*" >> "$FAKE_SRCSETUP_LOG"; fi
if [ "$1" = "-restart" ]; then exec "$(dirname "$0")/tamrel"; fi
exit 0
