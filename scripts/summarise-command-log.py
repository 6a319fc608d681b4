#!/usr/bin/env python3
"""Summarises a command record (the file TINDRA_LOG names; docs/command-log.md describes it).

For each run of the program in the file: the drives it sent commands to, the commands per kind,
the requests that failed, the message boxes, the exit status, and the time spent in uploads,
commits and reload waits.

Usage: summarise-command-log.py RECORD
"""

import json
import sys
from collections import Counter, OrderedDict

SS_COMP = 1
TEST_UNIT_READY = "test unit ready"
UPLOAD_KINDS = {"block write", "write buffer mode 6"}
COMMIT_KINDS = {"commit", "write buffer mode 7"}

VENDOR_KINDS = {
    ("0E", "02"): "read vendor info",
    ("0F", "00"): "probe vendor commands",
    ("0F", "01"): "write config page",
    ("0F", "02"): "read config page",
    ("0F", "80"): "commit",
    ("0F", "82"): "block write",
}


def command_kind(cdb):
    """The kind of a command from its command block ("12 00 00 ...")."""
    b = cdb.split()
    if not b:
        return "empty"
    if b[0] == "12":
        return "inquiry"
    if b[0] == "00":
        return TEST_UNIT_READY
    if b[0] == "3B" and len(b) > 1:
        return "write buffer mode %d" % (int(b[1], 16) & 0x1F)
    if b[0] == "F3" and len(b) > 2:
        return VENDOR_KINDS.get((b[1], b[2]), "vendor F3 %s %s" % (b[1], b[2]))
    return "opcode " + b[0]


class Run:
    def __init__(self, started):
        self.started = started
        self.requests = []
        self.timeouts = 0
        self.messages = []
        self.exit_status = None

    def drives(self):
        return list(OrderedDict.fromkeys(r["drive"] for r in self.requests))

    def failures(self):
        return [r for r in self.requests if r.get("status") != SS_COMP]

    def times(self):
        """Milliseconds in uploads, commits and reload waits.

        Uploads: from the start of the first to the end of the last of each series of upload
        commands to one drive. Commits: the commits' own durations. Waits: from the end of each
        commit to the start of the drive's next command that is not TEST UNIT READY (or the end
        of its last one when nothing follows).
        """
        upload = commit = wait = 0
        by_drive = OrderedDict()
        for r in self.requests:
            by_drive.setdefault(r["drive"], []).append(r)
        for requests in by_drive.values():
            series_start = None
            for i, r in enumerate(requests):
                kind = command_kind(r["cdb"])
                end = r["t"] + r["ms"]
                if kind in UPLOAD_KINDS:
                    if series_start is None:
                        series_start = r["t"]
                    following = requests[i + 1] if i + 1 < len(requests) else None
                    if following is None or command_kind(following["cdb"]) not in UPLOAD_KINDS:
                        upload += end - series_start
                        series_start = None
                if kind in COMMIT_KINDS:
                    commit += r["ms"]
                    waited_until = end
                    for later in requests[i + 1:]:
                        if command_kind(later["cdb"]) != TEST_UNIT_READY:
                            waited_until = later["t"]
                            break
                        waited_until = later["t"] + later["ms"]
                    wait += waited_until - end
        return upload, commit, wait


def read_runs(lines):
    runs = []
    for number, line in enumerate(lines, 1):
        line = line.strip()
        if not line:
            continue
        try:
            entry = json.loads(line)
        except ValueError:
            # A line cut short by a crash or a power cut: everything before it still counts.
            print("line %d is not a complete record line; skipped" % number, file=sys.stderr)
            continue
        event = entry.get("event")
        if event == "start" or not runs:
            runs.append(Run(entry.get("time", "?")))
            if event == "start":
                continue
        run = runs[-1]
        if event == "request":
            run.requests.append(entry)
        elif event == "timeout":
            run.timeouts += 1
        elif event == "message":
            run.messages.append(entry)
        elif event == "end":
            run.exit_status = entry.get("exit_status")
    return runs


def seconds(ms):
    return "%.1f s" % (ms / 1000.0)


def summary(runs):
    out = []
    for index, run in enumerate(runs, 1):
        status = "did not end (no end line)" if run.exit_status is None else "exit status %s" % run.exit_status
        out.append("Run %d, started %s: %s" % (index, run.started, status))
        out.append("  Drives: %s" % (", ".join(run.drives()) or "none"))
        kinds = Counter(command_kind(r["cdb"]) for r in run.requests)
        out.append("  Commands: %d" % len(run.requests))
        for kind, count in sorted(kinds.items(), key=lambda item: (-item[1], item[0])):
            out.append("    %-24s %d" % (kind, count))
        if run.timeouts:
            out.append("  Time-outs set: %d" % run.timeouts)
        failures = run.failures()
        out.append("  Failures: %d" % len(failures))
        for r in failures:
            sense = r.get("sense", "")
            key = ""
            if sense:
                b = sense.split()
                if len(b) >= 14:
                    key = ", sense %s/%s/%s" % ("%02X" % (int(b[2], 16) & 0x0F), b[12], b[13])
            out.append("    %s %s: status %s, host %s, target %s%s" % (
                r["drive"], command_kind(r["cdb"]), r.get("status"), r.get("host_status"),
                r.get("target_status"), key))
        out.append("  Messages: %d" % len(run.messages))
        for m in run.messages:
            out.append("    %s -> %s" % (m.get("text", "").replace("\n", " / "), m.get("answer")))
        upload, commit, wait = run.times()
        out.append("  Time: uploads %s, commits %s, reload waits %s" % (seconds(upload), seconds(commit), seconds(wait)))
    return "\n".join(out) + "\n"


def main(argv):
    if len(argv) != 2:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    try:
        with open(argv[1], encoding="utf-8") as record:
            runs = read_runs(record)
    except OSError as error:
        print("cannot read %s: %s" % (argv[1], error.strerror), file=sys.stderr)
        return 1
    sys.stdout.write(summary(runs))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
