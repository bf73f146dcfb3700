#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The source archive that goes with the packages, as the GPL asks for cutconv: made by
# package_source, it holds every file of the tree and the libimagequant and libpng
# sources the build compiled, no build output, and configures and builds the quantiser
# where it is unpacked; the copyright file's patterns are paths in it, as lintian's
# check of the machine-readable format reads them.
#   source_test.sh BUILD_DIR SOURCE_DIR VERSION
set -euo pipefail
build=$1 source=$2 version=$3
name=cutfilter-$version-source

(cd "$build" && cpack --config CPackSourceConfig.cmake >/dev/null)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
archive=$build/$name.tar.xz
(cd "$work" && cmake -E tar xf "$archive")
root=$work/$name

# shellcheck source=tests/packaging/checks.sh
. "$(dirname "$0")/checks.sh"

check "the archive holds one folder, $name" test "$(ls -A "$work")" = "$name"
check "it holds the licence, the codec's header and libimagequant's source where the build looks" \
  test -f "$root/LICENSE" -a -f "$root/codec/cutcodec.h" -a -f "$root/build/deps/libimagequant/libimagequant.c"
check "it holds libpng's source, which cutconv.exe links" test -f "$root/build/deps/libpng/png.c"
check "its build folder holds the dependency sources alone" test "$(ls -A "$root/build")" = deps
tracked() {
  local missing
  # Outside a git checkout there is no list to hold the archive to.
  git -C "$source" rev-parse --git-dir >/dev/null 2>&1 || return 0
  missing=$(git -C "$source" ls-files | while read -r f; do
    [ -e "$root/$f" ] || [ -L "$root/$f" ] || echo "$f"
  done)
  [ -z "$missing" ] || echo "  missing: $missing"
  [ -z "$missing" ]
}
check "it holds every file git tracks" tracked
check "the scripts stay executable" test -x "$root/scripts/setup"

# The copyright file as a source package's, of the unpacked archive; the check of the
# format reads its patterns against the package's files.
dep5() {
  local pkg=$work/lint/cutfilter-$version
  mkdir -p "$work/lint"
  cp -a "$root" "$pkg"
  mkdir -p "$pkg/debian/source"
  cp "$source/packaging/copyright" "$pkg/debian/copyright"
  echo "3.0 (native)" >"$pkg/debian/source/format"
  printf '%s\n' "Source: cutfilter" "Maintainer: Test <test@example.org>" "" \
    "Package: cutconv" "Architecture: any" "Description: test" " test" >"$pkg/debian/control"
  printf '%s\n' "cutfilter ($version) unstable; urgency=medium" "" "  * test" "" \
    " -- Test <test@example.org>  Sat, 26 Dec 2026 00:00:00 +0000" >"$pkg/debian/changelog"
  (cd "$work/lint" && dpkg-source -Zgzip -z1 -b "cutfilter-$version" >/dev/null) || return 1
  local report
  report=$(lintian -C debian/copyright/dep5 "$work/lint/cutfilter_$version.dsc" 2>&1 | grep -E '^[EW]: ' || true)
  [ -z "$report" ] || echo "$report"
  [ -z "$report" ]
}
check "lintian finds the copyright file well formed, each pattern naming files of the archive" dep5

unpacked_build() {
  (cd "$root" && cmake --preset linux >"$work/configure.txt" 2>&1 &&
    cmake --build --preset linux --target imagequant_static >"$work/build.txt" 2>&1) || {
    tail -n 20 "$work/configure.txt" "$work/build.txt" 2>/dev/null
    return 1
  }
}
check "the unpacked archive configures and builds libimagequant" unpacked_build
exit $fail
