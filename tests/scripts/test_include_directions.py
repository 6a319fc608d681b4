"""The folders of src/ show the flow of an update: each folder includes only the folders below it.

The composition root (src/Program.h, which names every subsystem's state) is outside the rule.
"""
import pathlib
import re
import tempfile
import unittest

SOURCE = pathlib.Path(__file__).resolve().parents[2] / "src"

# What each folder may include besides itself. The seams of platform/ (Ui, System, PowerState)
# are open to the core; their implementations are not.
ALLOWED = {
    "layer": set(),
    "text": {"platform"},
    "package": set(),
    "drive": {"layer", "platform", "text"},
    "update": {"drive", "layer", "package", "platform", "text"},
    "remote": {"platform", "text"},
}
SEAMS = {"platform/Ui.h", "platform/System.h", "platform/PowerState.h"}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([a-z]+)/([^"]+)"', re.MULTILINE)


def crossings(folder, source=SOURCE):
    """Every include in `folder` that reaches a folder it may not include, as 'file: target'."""
    found = []
    for path in sorted((source / folder).rglob("*")):
        if path.suffix not in {".h", ".cpp"}:
            continue
        for target_folder, rest in INCLUDE.findall(path.read_text(encoding="utf-8")):
            target = f"{target_folder}/{rest}"
            if target_folder == folder:
                continue
            if target_folder == "platform" and "platform" in ALLOWED[folder] and target not in SEAMS:
                found.append(f"{path.relative_to(source)}: {target}")
            elif target_folder not in ALLOWED[folder]:
                found.append(f"{path.relative_to(source)}: {target}")
    return found


class IncludeDirections(unittest.TestCase):
    def test_every_folder_includes_only_the_folders_below_it(self):
        for folder in ALLOWED:
            with self.subTest(folder=folder):
                self.assertTrue((SOURCE / folder).is_dir(), folder)
                self.assertEqual(crossings(folder), [])

    def test_the_rule_sees_a_crossing(self):
        # A rule that finds nothing in a tree made to cross it would pass any tree.
        with tempfile.TemporaryDirectory() as tree:
            update = pathlib.Path(tree) / "update"
            update.mkdir()
            (update / "Run.cpp").write_text(
                '#include "update/Run.h"\n#include "shell/Routines.h"\n#include "platform/Ui.h"\n'
                '#include "platform/posix/Files.h"\n', encoding="utf-8")
            self.assertEqual(crossings("update", pathlib.Path(tree)),
                             ["update/Run.cpp: shell/Routines.h", "update/Run.cpp: platform/posix/Files.h"])


if __name__ == "__main__":
    unittest.main()
