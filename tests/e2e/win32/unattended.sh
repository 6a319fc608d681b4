#!/usr/bin/env bash
# /check and then --yes --json=result.json against one emulated VKM-310 drive at KV22: neither run
# ever shows a window (xdotool --onlyvisible finds none while they run), the check sends nothing
# that writes, the unattended run updates the drive to KV23, and both result files follow the
# documented schema.
source "$(dirname "$0")/lib.sh"
e2e_begin unattended "$1" "$2"
e2e_emulated_drives "$3"
SCHEMA=$4
e2e_one_older_drive

# unattended_run ARGS...: runs the program to its end, failing on any visible top-level window.
unattended_run() {
    e2e_start "$@"
    local waited=0 shown
    while kill -0 "$PROGRAM_PID" 2>/dev/null; do
        shown=$(xdotool search --onlyvisible --name '.' 2>/dev/null || true)
        [ -z "$shown" ] || e2e_fail "a window showed during $*: $(xdotool getwindowname $shown 2>/dev/null)"
        sleep 0.2
        waited=$((waited + 1))
        [ $waited -lt $((WAIT_SECONDS * 5)) ] || e2e_fail "$* did not end"
    done
    EXIT_STATUS=0
    wait "$PROGRAM_PID" || EXIT_STATUS=$?
    PROGRAM_PID=
}

validate() {
    python3 - "$SCHEMA" "$1" <<'PY' || e2e_fail "$1 does not follow the schema"
import json, sys, jsonschema
schema = json.load(open(sys.argv[1], encoding="utf-8"))
jsonschema.validate(json.load(open(sys.argv[2], encoding="utf-8")), schema,
                    cls=jsonschema.Draft202012Validator)
PY
}

unattended_run /check /json=check.json
[ "$EXIT_STATUS" -eq 0 ] || e2e_fail "the check ended with $EXIT_STATUS"
validate "$RUN_DIR/check.json"
grep -q '"action":"update"' "$RUN_DIR/check.json" || e2e_fail "check: $(cat "$RUN_DIR/check.json")"
! grep -Eq '"cdb":"(F3 0F 01|F3 0F 8|3B)' "$RUN_DIR/trace.jsonl" || e2e_fail "the check sent a command that writes"
# The layer writes its state file when a drive's state changes; the check must leave none.
[ ! -f "$RUN_DIR/state.ini" ] || [ "$(e2e_state_value revision)" = KV22 ] || e2e_fail "the check changed the drive"
e2e_log "the check wrote nothing and showed no window"

unattended_run --yes --json=result.json
[ "$EXIT_STATUS" -eq 0 ] || e2e_fail "the unattended run ended with $EXIT_STATUS"
validate "$RUN_DIR/result.json"
grep -q '"outcome":"updated"' "$RUN_DIR/result.json" || e2e_fail "result: $(cat "$RUN_DIR/result.json")"
[ "$(e2e_state_value revision)" = KV23 ] || e2e_fail "the drive reports $(e2e_state_value revision)"
[ -z "$(e2e_messages)" ] || e2e_fail "message boxes: $(e2e_messages)"
e2e_log "passed"
