#!/usr/bin/env bash
# Compares what the Windows binaries import directly with the reviewed list beside this script.
# Every function imported by name must exist on the oldest Windows the program supports (Windows
# 2000): a missing one stops the program from starting at all. Anything newer is looked up at run
# time with a fallback. A new import fails this check until it is reviewed and added to the list.
# Usage: check-imports.sh OBJDUMP ALLOWED_LIST NAME=FILE...
set -uo pipefail
objdump="$1"
allowed="$2"
shift 2

# "NAME dll function" for each function FILE imports, the DLL in lower case.
imports_of() {
  local name="$1" file="$2"
  "$objdump" -p "$file" | awk -v name="$name" '
    /^[ \t]*DLL Name:/ { dll = tolower($3); next }
    /^[ \t]*$/ { dll = ""; next }
    dll != "" && /^[ \t]*[0-9a-f]+[ \t]+[0-9]+[ \t]+[^ \t]+/ { print name, dll, $3 }
  '
}

actual=$(for pair in "$@"; do
  name="${pair%%=*}"
  file="${pair#*=}"
  if [ ! -f "$file" ]; then echo "missing binary $file" >&2; exit 2; fi
  found=$(imports_of "$name" "$file")
  if [ -z "$found" ]; then echo "no imports read from $file" >&2; exit 2; fi
  echo "$found"
done | sort -u) || exit 1

reviewed=$(grep -vE '^[[:space:]]*(#|$)' "$allowed" | sort -u)
new=$(comm -23 <(echo "$actual") <(echo "$reviewed"))
gone=$(comm -13 <(echo "$actual") <(echo "$reviewed"))
if [ -n "$gone" ]; then
  echo "No longer imported (remove from $(basename "$allowed")):"
  echo "$gone" | sed 's/^/  /'
fi
if [ -n "$new" ]; then
  echo "Imported but not reviewed (check that it exists on Windows 2000, or look it up at run time):"
  echo "$new" | sed 's/^/  /'
  exit 1
fi
echo "$(echo "$actual" | wc -l) imports, all reviewed."
