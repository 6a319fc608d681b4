#!/bin/sh
# In the guest: runs the program through its terminal front-end with ANSWERS (printf format) on
# standard input and prefixes every line of its output, and of its exit status, with LABEL.
#   guest-run-program.sh LABEL ANSWERS PROGRAM [ARGUMENT...]
label=$1 answers=$2 program=$3
shift 3
{ printf "$answers" | TINDRA_UI=terminal LC_ALL=C "$program" "$@"; echo "exit status $?"; } 2>&1 | sed "s/^/$label: /"
