#!/usr/bin/env bash
# Builds targets of a preset for the demo and shows how far the build has come: one line that counts
# up on a terminal, a line at every tenth of the way otherwise. The compiler's full output goes to a
# log, which is printed when the build fails.
# Usage: tools/demo/build.sh <preset> <log> <target>...
set -uo pipefail
cd "$(dirname "$0")/../.."
preset=$1 log=$2
shift 2
if [ -t 1 ]; then terminal=1; else terminal=0; fi
cmake --build --preset "$preset" -j "${JOBS:-$(nproc)}" --target "$@" 2>&1 | tee -a "$log" | awk -v terminal="$terminal" '
  match($0, /^\[[0-9]+\/[0-9]+\]/) {
    split(substr($0, 2, RLENGTH - 2), n, "/")
    step = int(10 * n[1] / n[2])
    if (terminal) { printf "\r  building: %d of %d steps", n[1], n[2]; fflush(); shown = 1 }
    else if (step > last) { printf "  building: %d of %d steps\n", n[1], n[2]; fflush(); last = step }
  }
  END { if (terminal && shown) printf "\n" }'
status=${PIPESTATUS[0]}
if [ "$status" -ne 0 ]; then
  cat "$log"
  exit "$status"
fi
