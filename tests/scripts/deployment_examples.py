#!/usr/bin/env python3
"""Runs the shell example and the Ansible playbook of docs/deployment.md against emulated drives.

Both are taken from the document's fenced blocks (the one ```sh block under "From a script" and the
one ```yaml block), so the examples an administrator copies are the ones tested. Each case gets a
folder of its own with the loadable emulated layer and its drives; the commands run in it, and the
program's single instance and update record stay there. What the test changes in the examples:
the program's path (the playbook's `tindra` variable, a `tindra` on PATH for the script), a `sudo`
that runs its command as the test's user, and the result file's place (the playbook's
`tindra_result` variable; the script's one absolute path).

Usage: deployment_examples.py DEPLOYMENT_MD TINDRA_PROGRAM EMULATED_LAYER
Exit status 77 when ansible-playbook is not installed (the Ansible cases are skipped then, after
the shell cases ran).
"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

SKIPPED = 77

DRIVE = """[layer]
time_scale = 100
state = state.ini
[drive 0:1]
vendor = NORLO
product = DVD-RW VKM-310
key = 12 34 56
new_revision = KV23
"""

# An update of the drive at 0:1 from KV22 to KV23 that was cut off during the reload wait.
UNFINISHED_RECORD = "".join(
    json.dumps(line, separators=(",", ":")) + "\n"
    for line in [
        {"time": "2026-01-01T00:00:00.000Z", "id": "2026-01-01T00:00:00.000Z 0:1", "event": "start",
         "drive": "0:1", "vendor": "NORLO", "product": "DVD-RW VKM-310", "revision": "KV22",
         "installing": "KV23", "family": "package"},
        {"time": "2026-01-01T00:00:01.000Z", "id": "2026-01-01T00:00:00.000Z 0:1", "event": "blocks",
         "first": 0, "count": 52, "installing": "KV23"},
        {"time": "2026-01-01T00:00:02.000Z", "id": "2026-01-01T00:00:00.000Z 0:1", "event": "commit", "flags": 0},
        {"time": "2026-01-01T00:00:03.000Z", "id": "2026-01-01T00:00:00.000Z 0:1", "event": "reload"},
    ])

failures = []


def check(condition, what, detail=""):
    if not condition:
        failures.append(what)
        print("FAILED: " + what + ("\n" + detail if detail else ""), flush=True)


def fenced_blocks(document, language):
    return re.findall(r"^```" + language + r"\n(.*?)^```$", document, re.S | re.M)


def one_block(document, language):
    blocks = fenced_blocks(document, language)
    if len(blocks) != 1:
        sys.exit("docs/deployment.md holds %d ```%s blocks, not one" % (len(blocks), language))
    return blocks[0]


def make_folder(root, name, layer, drive_lines, record=None):
    folder = os.path.join(root, name)
    os.makedirs(folder)
    shutil.copyfile(layer, os.path.join(folder, "libwnaspi32.so"))
    with open(os.path.join(folder, "tindra-sim.ini"), "w") as f:
        f.write(DRIVE + drive_lines)
    if record is not None:
        with open(os.path.join(folder, "updates.jsonl"), "w") as f:
            f.write(record)
    return folder


def environment(folder, extra_path=None):
    env = {
        "PATH": (extra_path + ":" if extra_path else "") + os.environ.get("PATH", "/usr/bin:/bin"),
        "HOME": folder,
        # ansible insists on a UTF-8 locale.
        "LC_ALL": "C.UTF-8",
        "LANG": "C.UTF-8",
        # The program's single instance and update record stay in the case's folder.
        "XDG_RUNTIME_DIR": folder,
        "TINDRA_STATE_DIR": folder,
        # Never a real restart from a test.
        "DBUS_SYSTEM_BUS_ADDRESS": "unix:path=/nonexistent/tindra-test-bus",
        "ANSIBLE_NOCOLOR": "1",
        "ANSIBLE_LOCAL_TEMP": os.path.join(folder, ".ansible-tmp"),
        "ANSIBLE_REMOTE_TEMP": os.path.join(folder, ".ansible-tmp"),
        "PYTHONDONTWRITEBYTECODE": "1",
    }
    if "TMPDIR" in os.environ:
        env["TMPDIR"] = os.environ["TMPDIR"]
    return env


def read_result(path):
    try:
        with open(path) as f:
            return json.load(f)
    except (OSError, ValueError) as error:
        return {"unreadable": str(error)}


def record_events(folder):
    try:
        with open(os.path.join(folder, "updates.jsonl")) as f:
            return [json.loads(line) for line in f if line.strip()]
    except OSError:
        return []


# --- The shell example ------------------------------------------------------------------------

RESULT_PATH = re.compile(r"/var/[A-Za-z0-9._/-]+\.json")


def shell_case(root, script, program, layer, name, drive_lines, status, says, outcome):
    folder = make_folder(root, "sh-" + name, layer, drive_lines)
    result = os.path.join(folder, "result.json")
    places = set(RESULT_PATH.findall(script))
    check(len(places) == 1, "sh %s: the script names one result file" % name, str(places))
    local = RESULT_PATH.sub(result, script)
    check("/var/" not in local, "sh %s: nothing left to write outside the case's folder" % name, local)
    tools = os.path.join(folder, "bin")
    os.makedirs(tools)
    for tool, body in (("sudo", 'exec "$@"'), ("tindra", 'exec "%s" "$@"' % program)):
        with open(os.path.join(tools, tool), "w") as f:
            f.write("#!/bin/sh\n" + body + "\n")
        os.chmod(os.path.join(tools, tool), 0o755)
    with open(os.path.join(folder, "example.sh"), "w") as f:
        f.write(local)
    run = subprocess.run(["sh", "example.sh"], cwd=folder, env=environment(folder, tools), stdin=subprocess.DEVNULL,
                         capture_output=True, text=True, timeout=300)
    transcript = run.stdout + run.stderr
    check(run.returncode == status, "sh %s: exit status %d, not %d" % (name, run.returncode, status), transcript)
    check("0:1 update\n" in run.stdout, "sh %s: jq lists the drive's action" % name, run.stdout)
    check(says in run.stdout, "sh %s: the script says %r" % (name, says), run.stdout)
    document = read_result(result)
    drives = document.get("drives") or [{}]
    check(document.get("mode") == "yes" and drives[0].get("outcome") == outcome,
          "sh %s: the result says %s" % (name, outcome), json.dumps(document))


# --- The playbook -------------------------------------------------------------------------------

def playbook_case(root, playbook, program, layer, name, drive_lines, ansible_status, result_expected, record=None):
    folder = make_folder(root, "yml-" + name, layer, drive_lines, record)
    result = os.path.join(folder, "result.json")
    with open(os.path.join(folder, "tindra.yml"), "w") as f:
        f.write(playbook)
    run = subprocess.run(
        ["ansible-playbook", "-c", "local", "-i", "localhost,", "tindra.yml",
         "-e", "tindra=" + program, "-e", "tindra_result=" + result],
        cwd=folder, env=environment(folder), stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=300)
    transcript = run.stdout + run.stderr
    check(run.returncode == ansible_status,
          "yml %s: ansible-playbook ended with %d, not %d" % (name, run.returncode, ansible_status), transcript)
    if result_expected is None:
        check(not os.path.exists(result), "yml %s: the update task was skipped" % name, transcript)
        check(re.search(r"TASK \[Update the drives\].*?skipping: \[localhost\]", transcript, re.S) is not None,
              "yml %s: ansible reports the update as skipped" % name, transcript)
        return folder
    document = read_result(result)
    drives = document.get("drives") or [{}]
    for field, wanted in result_expected.items():
        got = drives[0].get(field) if field in ("outcome", "action", "revisionAfter") else document.get(field)
        check(got == wanted, "yml %s: %s is %r, not %r" % (name, field, got, wanted),
              json.dumps(document) + "\n" + transcript)
    return folder


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    document_path, program, layer = sys.argv[1:]
    with open(document_path) as f:
        document = f.read()
    script = one_block(document, "sh")
    playbook = one_block(document, "yaml")
    root = tempfile.mkdtemp(prefix="tindra-deployment-")

    shell_case(root, script, program, layer, "update", "revision = KV22\n", 0, "done\n", "updated")
    shell_case(root, script, program, layer, "in-doubt", "revision = KV22\nfault = commit_fails\n", 0,
               "a drive's firmware is in doubt: run the update again\n", "in-doubt")

    if shutil.which("ansible-playbook") is None:
        print("ansible-playbook is not installed: the playbook is not tested")
        return SKIPPED if not failures else 1

    playbook_case(root, playbook, program, layer, "update", "revision = KV22\n", 0,
                  {"mode": "yes", "exitStatus": 0, "outcome": "updated", "revisionAfter": "KV23"})
    playbook_case(root, playbook, program, layer, "boot-state", "revision = KV22\nfirmware_state = boot\n", 0,
                  {"mode": "yes", "exitStatus": 0, "action": "flash-without-checks", "outcome": "updated"})
    playbook_case(root, playbook, program, layer, "up-to-date", "revision = KV23\n", 0, None)
    # Cut off during the reload: the drive already runs KV23. The update runs for the unfinished
    # update alone, skips the drive by rule and closes the record's entry.
    folder = playbook_case(root, playbook, program, layer, "unfinished", "revision = KV23\n", 0,
                           {"mode": "yes", "exitStatus": 0, "outcome": "skipped"}, UNFINISHED_RECORD)
    cut_off = [line for line in record_events(folder) if line.get("id") == "2026-01-01T00:00:00.000Z 0:1"]
    check(len(cut_off) == 5 and cut_off[-1].get("event") == "verified" and cut_off[-1].get("checked") == "next start",
          "yml unfinished: the record's entry is closed as verified, once", json.dumps(cut_off))
    # A failed commit: the task fails (ansible-playbook ends with 2), the result says 5.
    playbook_case(root, playbook, program, layer, "in-doubt", "revision = KV22\nfault = commit_fails\n", 2,
                  {"mode": "yes", "exitStatus": 5, "outcome": "in-doubt"})

    if failures:
        print("%d check(s) failed; the cases' folders are in %s" % (len(failures), root))
        return 1
    shutil.rmtree(root, ignore_errors=True)
    print("the shell example and the playbook ran as documented")
    return 0


if __name__ == "__main__":
    sys.exit(main())
