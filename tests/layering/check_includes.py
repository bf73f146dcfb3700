#!/usr/bin/env python3
"""The module's includes run one way, bottom to top; nothing in it includes the toolkit
or the tools. Prints every include that runs the wrong way and exits 1 if there is one."""
import pathlib
import re
import sys

# A folder may include its own layer and those below it.
LAYERS = {"abi": 0, "platform": 1, "kernel": 1, "runtime": 2, "cut": 3, "palette": 3, "filter": 4}

root = pathlib.Path(sys.argv[1])
wrong = []
for folder, level in LAYERS.items():
    for path in sorted((root / folder).rglob("*")):
        if path.suffix not in (".h", ".cpp"):
            continue
        for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
            match = re.match(r'\s*#\s*include\s+"([^/"]+)/', line)
            if not match:
                continue
            target = match.group(1)
            if LAYERS.get(target, 99) > level:
                wrong.append(f"{path.relative_to(root)}:{number}: {folder}/ includes {target}/")
for line in wrong:
    print(line)
print(f"{len(wrong)} includes run upward" if wrong else "every include runs downward")
sys.exit(1 if wrong else 0)
