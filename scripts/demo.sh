#!/usr/bin/env bash
# Builds the Linux program and its emulated drives, then lets the program update two emulated
# VKM-310 drives in a demo folder (build/demo): one at an older revision, one whose identity key in
# its configuration page is damaged and gets repaired by the scan. The program shows its Qt window
# when a display is there and the terminal front-end otherwise.
#
# From a terminal, you answer the program yourself. When standard input is not a terminal (CI,
# scripts), the answers are fed in: Yes to the administrator question, Update, No to the restart.
# The demo never restarts the machine: the program's restart request goes to a bus that does not
# exist, so even a Yes is passed over.
set -euo pipefail
# What this creates may be loaded or written by a program running as root, which refuses files
# and folders others can write to: no group or other write, whatever the caller's umask.
umask 022
cd "$(dirname "$0")/.."
export CCACHE_BASEDIR="$PWD"

echo "=== Building the program and the emulated ASPI layer (build/linux)"
cmake --preset linux >/dev/null
cmake --build build/linux --target tindra wnaspi32 -j 2

demo="$PWD/build/demo"
rm -rf "$demo"
mkdir -p "$demo"
cp build/linux/libwnaspi32.so "$demo/"
# time_scale 20: a 20 s commit of an emulated drive takes one second.
cat >"$demo/tindra-sim.ini" <<'EOF'
; Two emulated VKM-310 drives for the demo; see docs/emulated-drives.md.
[layer]
time_scale = 20
state = state.ini
trace = trace.jsonl

[drive 0:1]                   ; an older revision, key 12 34 56
product = DVD-RW VKM-310
revision = KV22
new_revision = KV23
key = 12 34 56

[drive 0:3]                   ; an older revision, and the last pair of its key damaged
product = DVD-RW VKM-310
revision = KV21
new_revision = KV23
key_field = 12 ED 34 CB 56 AA
EOF

interactive=no
[ -t 0 ] && [ -t 1 ] && interactive=yes

# The program's standard error carries the package decoder's progress dots; kept out of the window.
errors="$demo/stderr.txt"
status=0
cd "$demo"
export DBUS_SYSTEM_BUS_ADDRESS="unix:path=/nonexistent/tindra-demo-bus"
if [ "$interactive" = yes ]; then
  if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ "${TINDRA_UI:-}" != terminal ]; then
    echo "=== Starting the program in its window. Answer Yes, click Update, then answer the restart question."
  else
    echo "=== Starting the program in the terminal. Answer y, type u (Update), then answer the restart question."
  fi
  ../linux/tindra /lfo 2>"$errors" || status=$?
else
  echo "=== Starting the program in the terminal, answers fed in: Yes, Update, No"
  printf 'y\nu\nn\n' | TINDRA_UI=terminal timeout 300 ../linux/tindra /lfo 2>"$errors" || status=$?
fi

echo
echo "=== Result"
echo "Exit status: $status"
[ -f outfile ] && echo "outfile: $(cat outfile)"
if [ -n "$(tr -d '.' <"$errors")" ]; then
  echo "Standard error:"
  tr -s '.' <"$errors" | sed 's/^/  /'
fi
updated=0
if [ -f state.ini ]; then
  echo "Emulated drives now (build/demo/state.ini):"
  awk '/^\[drive/ {d=$2} /^(revision|commits) =/ {printf "  drive %s %s %s\n", d, $1, $3}' state.ini | tr -d ']'
  updated=$(grep -c '^revision = KV23' state.ini || true)
fi
if [ "$status" -eq 0 ] && [ "$updated" -eq 2 ]; then
  echo "Both drives now run KV23."
  exit 0
fi
echo "The drives were not both updated (exit status $status)."
exit 1
