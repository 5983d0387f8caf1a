#!/bin/sh
# Stands in for tws in the process-control tests: fake_tws.sh <pid file> <state folder> [-t -e <file>]
# Flag files in the state folder: "reject" (the check fails, printing the file), "no-pidfile"
# (the server never writes its pid file), "ignore-term" (SIGTERM is ignored). Every signal
# received is appended to <state folder>/signals.
pidfile=$1
state=$2
if [ "$3" = "-t" ]; then
  echo check >> "$state/checks"
  if [ -f "$state/reject" ]; then cat "$state/reject" > "$5"; exit 1; fi
  echo "Syntax OK" > "$5"
  exit 0
fi
if [ -f "$state/ignore-term" ]; then
  trap 'echo TERM >> "$state/signals"' TERM
else
  trap 'echo TERM >> "$state/signals"; rm -f "$pidfile"; exit 0' TERM
fi
trap 'echo USR1 >> "$state/signals"' USR1
pwd > "$state/cwd"
[ -f "$state/no-pidfile" ] || echo $$ > "$pidfile"
while :; do sleep 0.05; done
