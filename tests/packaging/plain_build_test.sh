#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The build a packager makes: a plain cmake, no preset, so CUT_BUILD_TESTS and
# CUT_BUILD_BENCH keep their default (off). Nothing of tests/ or bench/ is configured
# (no GoogleTest, no Google Benchmark looked for), the product still builds, installs
# and runs, and cpack makes its packages. Both kinds: the machine's own compiler (the
# codec library and cutconv, with its package) and the 32-bit toolchain (the module and
# its packages, and cutconv).
#   plain_build_test.sh SOURCE_DIR
# Builds with CMAKE_BUILD_PARALLEL_LEVEL jobs (4 when unset).
set -euo pipefail
source=$1
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-4}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# shellcheck source=tests/packaging/checks.sh
. "$(dirname "$0")/checks.sh"

# The targets CMake made and every source of each, through its file API: one line per
# target, its name, then its sources, relative to the source folder where they lie in it.
targets() {
  python3 - "$1" <<'EOF'
import glob, json, os, sys
reply = os.path.join(sys.argv[1], ".cmake/api/v1/reply")
index = json.load(open(sorted(glob.glob(os.path.join(reply, "index-*.json")))[-1]))
model = json.load(open(os.path.join(reply, index["reply"]["codemodel-v2"]["jsonFile"])))
for target in model["configurations"][0]["targets"]:
    detail = json.load(open(os.path.join(reply, target["jsonFile"])))
    print(target["name"], *[s["path"] for s in detail.get("sources", [])])
EOF
}

# Configures build folder $1 with the further arguments, and builds it.
configure_and_build() {
  local build=$1
  shift
  mkdir -p "$build/.cmake/api/v1/query"
  : >"$build/.cmake/api/v1/query/codemodel-v2"
  cmake -S "$source" -B "$build" -G Ninja "$@" >"$build.configure.txt" 2>&1 &&
    cmake --build "$build" >"$build.build.txt" 2>&1 ||
    { cat "$build.configure.txt" "$build.build.txt" 2>/dev/null | tail -n 30; return 1; }
}

# Nothing of tests/ or bench/: no folder of theirs in the build, no target with a source
# there, none of GoogleTest's or Google Benchmark's, and neither looked for.
nothing_of_tests_or_bench() {
  local build=$1 found
  found=$(targets "$build" | awk '{
      for (i = 2; i <= NF; ++i) if ($i ~ /^(tests|bench)\//) { print $1; next }
      if ($1 ~ /^(gtest|gmock|benchmark)/) print $1 }' | tr '\n' ' ')
  [ -z "$found" ] || echo "  targets of tests/ or bench/: $found"
  [ -z "$found" ] && [ ! -e "$build/tests" ] && [ ! -e "$build/bench" ] &&
    ! grep -Eq '^(GTest_DIR|benchmark_DIR|CUT_GTEST_SOURCE)[:=]' "$build/CMakeCache.txt"
}

native=$work/native
if check "a plain build with the machine's compiler configures and builds" configure_and_build "$native"; then
  check "it holds nothing of tests/ or bench/" nothing_of_tests_or_bench "$native"
  check "it builds the codec library" test -f "$native/codec/libcutcodec.a"
  native_package() {
    env -i "$native/bin/cutconv" info "$source/examples/sample.cut" |
      grep -q '320 x 200, 8 bits per pixel' &&
      (cd "$native" && cpack -G DEB >/dev/null 2>&1) && ls "$native"/cutconv_*.deb >/dev/null
  }
  check "its cutconv runs, and cpack makes cutconv's package" native_package
fi

i386=$work/i386
if check "a plain build with the 32-bit toolchain configures and builds" \
  configure_and_build "$i386" -DCMAKE_TOOLCHAIN_FILE="$source/cmake/linux-i386.cmake"; then
  check "it holds nothing of tests/ or bench/" nothing_of_tests_or_bench "$i386"
  installed() {
    cmake --install "$i386" --prefix "$work/prefix" >/dev/null &&
      env -i "$work/prefix/bin/cutconv" info "$source/examples/sample.cut" |
      grep -q '320 x 200, 8 bits per pixel' &&
      test -f "$work/prefix/include/cutfilter.h"
  }
  check "its install runs cutconv on the sample" installed
  packages() {
    (cd "$i386" && cpack -G DEB >/dev/null 2>&1) &&
      for p in cutfilter cutfilter-dev; do
        ls "$i386/${p}"_*.deb >/dev/null || return 1
      done
  }
  check "cpack makes the module's two packages" packages
fi
exit $fail
