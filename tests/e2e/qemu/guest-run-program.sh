#!/bin/sh
# In the guest: runs the program through its terminal front-end with ANSWERS (printf format) on
# standard input and prefixes every line of its output, and of its exit status, with LABEL.
#   guest-run-program.sh LABEL ANSWERS PROGRAM [ARGUMENT...]
# What this creates may be loaded or written by a program running as root, which refuses files
# and folders others can write to: no group or other write, whatever the caller's umask.
umask 022
label=$1 answers=$2 program=$3
shift 3
{ printf "$answers" | TINDRA_UI=terminal LC_ALL=C "$program" "$@"; echo "exit status $?"; } 2>&1 | sed "s/^/$label: /"
