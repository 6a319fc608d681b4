#!/bin/sh
# In the guest: runs the program through its terminal front-end with ANSWERS (printf format) on
# standard input and prefixes every line of its output, and of its exit status, with LABEL.
#   guest-run-program.sh LABEL ANSWERS PROGRAM
{ printf "$2" | TINDRA_UI=terminal LC_ALL=C "$3"; echo "exit status $?"; } 2>&1 | sed "s/^/$1: /"
