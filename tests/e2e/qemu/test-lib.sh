# Shared steps of the QEMU guest tests, sourced by qemu-tests.sh and scsi-target-tests.sh after they
# set here (this folder), cache (the guest kernel's cache) and work (the case's work path; its
# console is $work.console). fail counts failures in $failures; the script reports them at its end.
failures=0

fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

# boot SCRIPT GUEST_DIR [FILE...] -- [QEMU ARGUMENT...]: boots the guest once with the test script
# read from standard input (kept as SCRIPT) and the FILEs in /tindra; the console lands in
# $work.console and its part between the script's start and end is shown.
boot() {
    local script=$1 guest=$2 start=$SECONDS status
    shift 2
    mkdir -p "$(dirname "$script")"
    cat >"$script"
    "$here/guest-run.sh" "$cache" "$guest" "$script" "$@" >"$work.console" 2>&1
    status=$?
    echo "guest booted and ended in $((SECONDS - start)) s (status $status)"
    sed -n '/^tindra-guest: start/,/^tindra-guest: end/p' "$work.console"
    grep -q '^tindra-guest: end' "$work.console" || { cat "$work.console"; fail "the guest did not finish"; }
}

expect_line() { grep -qxF -- "$1" "$work.console" || fail "no line \"$1\""; }
expect_match() { grep -qx -- "$1" "$work.console" || fail "no line matching \"$1\""; }
count_lines() { grep -cx -- "$1" "$work.console"; }

# Lines that follow one another in the console.
expect_lines() {
    local console wanted
    console=$'\n'$(cat "$work.console")$'\n'
    wanted=$'\n'$(printf '%s\n' "$@")
    [[ $console == *"$wanted"* ]] || fail "no lines \"$(printf '%s\\n' "$@")\""
}
