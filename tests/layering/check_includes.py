#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The module's includes run one way, bottom to top; nothing in it includes the toolkit
or the tools. At the bottom lie the codec library (codec/), so that it builds for any
machine, and the public header (include/), which a host compiles alone and from which
the module takes its records, statuses and defaults; neither includes anything of the
project's but itself. The hosts (the toolkit, the benchmarks) reach the module through
the public header and the codec library, and into the module's folders only where a
host has to: the kernel implements the module's import header. cutconv uses the codec
library alone. Prints every include that runs the wrong way and exits 1 if there is
one."""
import pathlib
import re
import sys

# The bottom: each of these includes only itself, and any layer may include them.
BOTTOM = ["codec", "include"]
# A folder may include its own layer and those below it.
LAYERS = {"abi": 0, "platform": 1, "kernel": 1, "runtime": 2, "cut": 3, "palette": 3, "filter": 4}

# What each host folder may include besides itself and the public header.
HOSTS = {
    "toolkit": ["toolkit/", "codec/", "kernel/kernel.h", "abi/callconv.h"],
    # cutconv builds for any machine: the codec library and its own files, and on Windows
    # the host library's UTF-16 conversions; nothing of the module, not even its header.
    "tools": ["tools/", "codec/", "toolkit/host/wide_text.h"],
    "bench": ["bench/", "toolkit/", "tools/", "codec/"],
    # The web page is cutconv's conversions on the codec library, in WebAssembly.
    "web": ["web/", "tools/", "codec/"],
}

root = pathlib.Path(sys.argv[1])
wrong = []

def may_include(folder, target):
    if folder in BOTTOM:
        return target == folder
    return target in BOTTOM or LAYERS.get(target, 99) <= LAYERS[folder]


for folder in BOTTOM + list(LAYERS):
    for path in sorted((root / folder).rglob("*")):
        if path.suffix not in (".h", ".cpp"):
            continue
        for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
            match = re.match(r'\s*#\s*include\s+"([^/"]+)/', line)
            if match and not may_include(folder, match.group(1)):
                wrong.append(f"{path.relative_to(root)}:{number}: {folder}/ includes {match.group(1)}/")
for folder, allowed in HOSTS.items():
    for path in sorted((root / folder).rglob("*")):
        if path.suffix not in (".h", ".cpp", ".c"):
            continue
        name = str(path.relative_to(root))
        for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
            match = re.match(r'\s*#\s*include\s+"([^"]+/[^"]+)"', line)
            if not match:
                continue
            target = match.group(1)
            public = target.startswith("include/") and folder != "tools"
            if public or any(target.startswith(a) for a in allowed):
                continue
            wrong.append(f"{name}:{number}: a host includes the module's {target}")
for line in wrong:
    print(line)
print(f"{len(wrong)} includes run the wrong way" if wrong else "every include runs the right way")
sys.exit(1 if wrong else 0)
