"""The summary of a command record: drives, commands per kind, failures, times."""

import importlib.machinery
import io
import json
import os
import sys
import types
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.join(HERE, "..", "..", "scripts", "summarise-command-log.py")
# The script's file name has dashes, so it is loaded from its path rather than imported.
loader = importlib.machinery.SourceFileLoader("summarise", SCRIPT)
summarise = types.ModuleType(loader.name)
loader.exec_module(summarise)


def request(t, ms, cdb, drive="0:1", status=1, **extra):
    line = {"t": t, "event": "request", "drive": drive, "cdb": cdb, "ms": ms, "status": status,
            "host_status": 0, "target_status": 0}
    line.update(extra)
    return line


INQUIRY = "12 00 00 00 24 00 00 00 00 00 00 00"
TUR = "00 00 00 00 00 00 00 00 00 00 00 00"
BLOCK = "F3 0F 82 00 00 01 00 00 80 00 00 00"
COMMIT = "F3 0F 80 00 00 00 00 00 00 00 00 00"
SENSE_UA = "70 00 06 00 00 00 00 0A 00 00 00 00 29 00"

# One drive: an inquiry, three blocks (10 ms apart), a commit of 20 s, a reload wait of 5 s of
# sleep and two TEST UNIT READY (the first UNIT ATTENTION), then an inquiry. A second drive whose
# block is rejected.
RECORD = [
    {"t": 0, "event": "start", "time": "2026-01-01T00:00:00.000Z"},
    {"t": 0, "event": "timeout", "drive": "0:1", "half_seconds": 14, "status": 1, "ms": 0},
    request(0, 2, INQUIRY),
    request(100, 5, BLOCK), request(110, 5, BLOCK), request(120, 5, BLOCK),
    request(200, 20000, COMMIT, path="long"),
    request(25200, 1, TUR, status=4, sense=SENSE_UA),
    request(25201, 1, TUR),
    request(25300, 1, INQUIRY),
    request(25400, 3, BLOCK, drive="0:3", status=4, target_status=2),
    {"t": 25500, "event": "message", "text": "Error 911!\nPlease contact your vendor!", "caption": None, "answer": "ok"},
    {"t": 25600, "event": "end", "exit_status": 0},
]


def runs_of(lines):
    return summarise.read_runs(io.StringIO("".join(json.dumps(line) + "\n" for line in lines)))


class Summary(unittest.TestCase):
    def test_drives_kinds_and_failures(self):
        runs = runs_of(RECORD)
        self.assertEqual(len(runs), 1)
        run = runs[0]
        self.assertEqual(run.drives(), ["0:1", "0:3"])
        self.assertEqual(run.exit_status, 0)
        self.assertEqual([r["drive"] + " " + r["cdb"][:8] for r in run.failures()], ["0:1 00 00 00", "0:3 F3 0F 82"])
        text = summarise.summary(runs)
        self.assertIn("    block write              4\n", text)
        self.assertIn("    inquiry                  2\n", text)
        self.assertIn("    0:1 test unit ready: status 4, host 0, target 0, sense 06/29/00\n", text)
        self.assertIn("Error 911! / Please contact your vendor! -> ok", text)

    def test_upload_commit_and_wait_times(self):
        # Uploads: 100..125 on 0:1 and 25400..25403 on 0:3; commit 20 s; wait from the commit's
        # end (20200) to the inquiry after the TEST UNIT READY loop (25300).
        self.assertEqual(runs_of(RECORD)[0].times(), (25 + 3, 20000, 5100))
        self.assertIn("Time: uploads 0.0 s, commits 20.0 s, reload waits 5.1 s", summarise.summary(runs_of(RECORD)))

    def test_kinds_of_command_blocks(self):
        cases = {
            INQUIRY: "inquiry", TUR: "test unit ready", BLOCK: "block write", COMMIT: "commit",
            "F3 0F 02 00 00 00 07 00 80 00 00 00": "read config page",
            "F3 0E 02 00 00 00 00 00 00 00 00 00": "read vendor info",
            "3B 06 00 00 80 00 00 80 00 00 00 00": "write buffer mode 6",
            "3B 07 00 00 00 00 00 00 00 00 00 00": "write buffer mode 7",
            "F3 0A 01 00 00 00 00 00 00 00 00 00": "vendor F3 0A 01",
            "25 00 00 00 00 00 00 00 00 00 00 00": "opcode 25",
        }
        for cdb, kind in cases.items():
            self.assertEqual(summarise.command_kind(cdb), kind, cdb)

    def test_runs_appended_and_a_line_cut_short(self):
        text = "".join(json.dumps(line) + "\n" for line in RECORD[:4])
        text += '{"t": 130, "event": "requ'  # the power went here
        text += "\n" + "".join(json.dumps(line) + "\n" for line in RECORD)
        stderr, sys.stderr = sys.stderr, io.StringIO()
        try:
            runs = summarise.read_runs(io.StringIO(text))
        finally:
            sys.stderr = stderr
        self.assertEqual(len(runs), 2)
        self.assertIsNone(runs[0].exit_status)
        self.assertEqual(len(runs[0].requests), 2)
        self.assertIn("Run 1, started 2026-01-01T00:00:00.000Z: did not end (no end line)", summarise.summary(runs))


if __name__ == "__main__":
    unittest.main()
