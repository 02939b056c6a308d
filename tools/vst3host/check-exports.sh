#!/usr/bin/env bash
# Checks that a plug-in library exports exactly the given names, no more and no fewer.
# Usage: check-exports.sh <objdump or nm> <library> <name...>
set -euo pipefail
tool=$1 lib=$2
shift 2
want=$(printf '%s\n' "$@" | sort)
case "$tool" in
  *objdump) got=$("$tool" -p "$lib" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/s/^\s*\[ *[0-9]*\] //p' | sort) ;;
  *) got=$("$tool" -D --defined-only "$lib" | awk '$2 ~ /^[TtWDB]$/ {print $3}' | sort) ;;
esac
if [ "$got" != "$want" ]; then
  echo "$lib exports:"; echo "$got"; echo "expected:"; echo "$want"
  exit 1
fi
echo "exports OK: $(echo "$got" | tr '\n' ' ')"
