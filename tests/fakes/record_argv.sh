#!/bin/sh
# A stand-in for a program the suite starts (the browser opener, the help viewer): writes its
# arguments, each followed by a NUL byte, to the file named by $ARGV_RECORD, then exits 0.
printf '%s\0' "$@" > "$ARGV_RECORD.tmp" && mv "$ARGV_RECORD.tmp" "$ARGV_RECORD"
