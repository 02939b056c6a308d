#!/usr/bin/env bash
# Checks that in the given plug-in libraries only the AVX2 and AVX-512 builds of the kernels (functions
# whose names hold "Wide", reached only where the processor identification chose them) contain AVX
# instructions: everything else must run on any SSE2 processor.
# Usage: check-wide-kernels.sh <objdump> <library...>
set -euo pipefail
tool=$1
shift
status=0
for lib in "$@"; do
  "$tool" -d --no-show-raw-insn "$lib" | awk -v lib="$lib" '
    /^[0-9a-f]+ <.*>:$/ { name = $2; next }
    /^ *[0-9a-f]+:\t/ {
      split($0, field, "\t"); split(field[2], word, " ")
      if (word[1] ~ /^v/ && word[1] !~ /^ver[rw]$/) { vex[name] = 1 }
      if (name ~ /Wide/) { wide = 1 }
    }
    END {
      bad = 0
      for (n in vex) if (n !~ /Wide/) { print lib ": AVX instructions outside the wide kernels in " n; bad = 1 }
      if (!wide) { print lib ": no wide kernels found"; bad = 1 }
      exit bad
    }' || status=1
done
[ $status -eq 0 ] && echo "AVX only in the wide kernels: $*"
exit $status
