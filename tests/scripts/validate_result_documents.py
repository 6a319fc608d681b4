"""Runs the scenarios of --check and --yes with their JSON documents kept, and validates every
document against the documented schema (docs/schema/tindra-result-1.schema.json)."""
import json
import os
import subprocess
import sys
import tempfile

import jsonschema


def main(scenarios, schema_path):
    with open(schema_path, encoding="utf-8") as f:
        schema = json.load(f)
    jsonschema.Draft202012Validator.check_schema(schema)
    validator = jsonschema.Draft202012Validator(schema)
    with tempfile.TemporaryDirectory() as folder:
        env = dict(os.environ, TINDRA_RESULT_DOCUMENTS=folder)
        subprocess.run([scenarios, "--gtest_filter=Unattended*:Table/Unattended*"], env=env, check=True,
                       stdout=subprocess.DEVNULL, timeout=300)
        names = sorted(os.listdir(folder))
        if len(names) < 3:
            print(f"only {len(names)} documents were written", file=sys.stderr)
            return 1
        failures = 0
        for name in names:
            with open(os.path.join(folder, name), encoding="utf-8") as f:
                text = f.read()
            if text.count("\n") != 1 or not text.endswith("\n"):
                print(f"{name}: not one document on one line", file=sys.stderr)
                failures += 1
            for error in validator.iter_errors(json.loads(text)):
                print(f"{name}: {error.message} at {list(error.path)}", file=sys.stderr)
                failures += 1
        print(f"{len(names)} documents checked")
        return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
