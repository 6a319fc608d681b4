#!/usr/bin/env bash
# Checks the built man pages: groff and man render them without a single warning, and tindra-pack(1)
# names every command that `tindra-pack --help` lists.
# Usage: check-man-pages.sh MAN_DIR TINDRA_PACK
set -uo pipefail
man_dir="$1"
tindra_pack="$2"
status=0
for page in "$man_dir"/tindra.1 "$man_dir"/tindra-pack.1; do
  if [ ! -s "$page" ]; then echo "missing: $page"; status=1; continue; fi
  warnings=$(groff -ww -man -Tutf8 -z "$page" 2>&1)
  if [ -n "$warnings" ]; then echo "groff -ww $page:"; echo "$warnings"; status=1; fi
  warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
  if [ -n "$warnings" ]; then echo "man --warnings $page:"; echo "$warnings"; status=1; fi
done
rendered=$(MANWIDTH=200 man -l "$man_dir/tindra-pack.1" 2>/dev/null)
commands=$("$tindra_pack" --help | sed -nE 's/^  ([a-z][a-z0-9-]+) .*/\1/p')
if [ -z "$commands" ]; then echo "$tindra_pack --help lists no commands"; status=1; fi
for command in $commands; do
  if ! grep -qE "^ +$command( |$)" <<<"$rendered"; then
    echo "tindra-pack(1) does not describe the command $command"; status=1
  fi
done
[ $status -eq 0 ] && echo "man pages: no warnings, every command described"
exit $status
