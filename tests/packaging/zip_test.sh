#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Windows archive as a user and a host author meet it, under Wine: unpacked in a
# folder whose name no ANSI code page holds, it holds one folder of its own name, in
# which cutconv.exe converts the sample, and a MinGW host found through find_package
# and a host of the MSVC ABI linked against cutfilter.lib both run.
#   zip_test.sh BUILD_DIR SOURCE_DIR VERSION
# CUT_WINE_PREFIX names the build's Wine prefix.
set -euo pipefail
build=$1 source=$2 version=$3

source_archive=$build/cutfilter-$version-source.tar.xz
rm -f "$source_archive"
(cd "$build" && cpack -G ZIP >/dev/null)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
unpacked=$work/cutfilter-表示-Ελλάδα
mkdir -p "$unpacked"
(cd "$unpacked" && cmake -E tar xf "$build/cutfilter-$version-win32.zip")
root=$unpacked/cutfilter-$version-win32

# Wine reads Linux's file names in a UTF-8 locale; the DLLs are found through WINEPATH.
run() { LC_ALL=C.UTF-8 WINEPATH="$root/bin" "$source/cmake/wine-exec" "$@"; }

# shellcheck source=tests/packaging/checks.sh
. "$(dirname "$0")/checks.sh"

check "the archive holds one folder, cutfilter-$version-win32" \
  test "$(ls -A "$unpacked")" = "cutfilter-$version-win32"
check "the source archive is made beside it" test -f "$source_archive"

licences=$root/share/doc/cutfilter/licences
licence_texts() {
  cmp -s "$licences/cutfilter.txt" "$source/LICENSE" && cmp -s "$licences/GPL-3.txt" /usr/share/common-licenses/GPL-3
}
check "the licences hold the project's MIT licence and the text of the GPL, version 3" licence_texts
# The binaries that hold libimagequant's code, found by the names it tags its objects
# with, are the ones the note names as works under the GPL; every text it names is there.
gpl_works() {
  local holders named texts missing=""
  holders=$(cd "$root" && grep -la liq_remapping_result bin/* | sort)
  named=$(grep -o 'bin/[^ ,;:)]*' "$licences/README.txt" | sort -u)
  echo "  holding libimagequant:" $holders "; named in the note:" $named
  texts=$(grep -oE '[A-Za-z0-9-]+\.txt' "$licences/README.txt" | sort -u)
  for t in $texts; do [ -f "$licences/$t" ] || missing="$missing $t"; done
  [ -z "$missing" ] || echo "  texts named but missing:$missing"
  [ -n "$holders" ] && [ "$holders" = "$named" ] && [ -z "$missing" ] &&
    grep -q "cutfilter-$version-source.tar.xz" "$licences/README.txt"
}
check "the licences' note names exactly the binaries that hold libimagequant, and its source" gpl_works
check "the archive holds no source tree" test "$(ls "$root")" = "$(printf '%s\n' bin include lib share)"

sample=$source/examples/sample.cut
convert() {
  run "$root/bin/cutconv.exe" decode -q "$sample" -o "$work/sample.png" &&
    run "$root/bin/cutconv.exe" encode -q "$work/sample.png" -o "$work/again.cut" &&
    cmp -s "$sample" "$work/again.cut"
}
check "cutconv.exe from the archive decodes the sample and encodes it back byte for byte" convert

mingw_host() {
  mkdir -p "$work/mingw"
  printf '%s\n' "cmake_minimum_required(VERSION 3.25)" "project(host C)" \
    "find_package(cutfilter $version CONFIG REQUIRED)" \
    "add_executable(host \"$root/share/doc/cutfilter/host.c\")" \
    "target_link_libraries(host PRIVATE cutfilter::cutfilter)" >"$work/mingw/CMakeLists.txt"
  cmake -S "$work/mingw" -B "$work/mingw/build" -DCMAKE_TOOLCHAIN_FILE="$source/cmake/mingw-i686.cmake" \
    -DCMAKE_PREFIX_PATH="$root" -DCMAKE_FIND_ROOT_PATH="$root" >/dev/null &&
    cmake --build "$work/mingw/build" >/dev/null &&
    run "$work/mingw/build/host.exe" "$sample" "$work/mingw.cut" >/dev/null &&
    cmp -s "$sample" "$work/mingw.cut"
}
check "a MinGW host built with find_package against the archive round-trips the sample" mingw_host

msvc_host() {
  mkdir -p "$work/msvc"
  llvm-dlltool -m i386 -k -D kernel32.dll -d "$source/tests/sdk/kernel32-msvc.def" -l "$work/msvc/kernel32.lib" &&
    clang --target=i686-pc-windows-msvc -O2 -I"$root/include" -c "$source/tests/sdk/msvc_host.c" \
      -o "$work/msvc/host.obj" &&
    lld-link /nologo /entry:start /subsystem:console /nodefaultlib /out:"$work/msvc/host.exe" \
      "$work/msvc/host.obj" "$root/lib/cutfilter.lib" "$work/msvc/kernel32.lib" &&
    (cd "$work/msvc" && run "$work/msvc/host.exe")
}
check "an MSVC-ABI host links against the archive's cutfilter.lib with /safeseh and runs" msvc_host
exit $fail
