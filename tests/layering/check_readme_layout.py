#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The README's layout names every folder at the top of the tree, and no folder that is
not there: the folders that hold a file git keeps, and build/, which the builds make.
Prints each difference and exits 1 if there is one; outside a git checkout there is
nothing to hold it to, and it exits 77 (skipped)."""
import pathlib
import re
import subprocess
import sys

root = pathlib.Path(sys.argv[1])
try:
    files = subprocess.run(["git", "-C", str(root), "ls-files"], capture_output=True, text=True,
                           check=True).stdout.splitlines()
except (OSError, subprocess.CalledProcessError):
    print("not a git checkout: skipped")
    sys.exit(77)
kept = {name.split("/")[0] for name in files if "/" in name} | {"build"}

readme = (root / "README.md").read_text(encoding="utf-8")
section = readme.split("\n## Layout\n", 1)[1].split("\n## ", 1)[0]
block = section.split("```\n", 2)[1]
listed = {match.group(1) for match in re.finditer(r"^(\S+)/\s", block, re.MULTILINE)}

for name in sorted(kept - listed):
    print(f"README.md's layout does not name {name}/")
for name in sorted(listed - kept):
    print(f"README.md's layout names {name}/, which is not in the tree")
sys.exit(1 if kept != listed else 0)
