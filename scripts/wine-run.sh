#!/usr/bin/env bash
# Runs a Windows program under wine64 (the emulator of the win64 build's tests).
# Under many parallel starts wine now and then ends a program before it has run a line of it: exit
# status non-zero and nothing printed at all. Such a start is tried again (twice at most); a program
# that printed anything keeps its result, so a failing test still fails.
out=$(mktemp) err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
for attempt in 1 2 3; do
  /usr/lib/wine/wine64 "$@" >"$out" 2>"$err"
  status=$?
  if [ $status -eq 0 ] || [ -s "$out" ] || [ $attempt -eq 3 ]; then
    break
  fi
  echo "wine-run: $1 ended with status $status before printing anything (attempt $attempt); starting it again" >&2
done
cat "$out"
cat "$err" >&2
exit $status
