#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The module's Debian packages as a host author meets them: the module (cutfilter) and
# what a host builds against (cutfilter-dev), installed with apt, used, and removed
# (cutconv_deb_test.sh does the same for the native build's cutconv).
#   deb_test.sh BUILD_DIR SOURCE_DIR VERSION
# Installing needs root and apt, and a machine where none of them is installed
# already; otherwise the test says why and is skipped (status 77). It leaves the
# machine as it found it: the packages and anything apt installed with them are purged.
# apt and dpkg run under flock /tmp/apt.lock, so that other work installing on the
# machine waits its turn.
set -euo pipefail
build=$1 source=$2 version=$3
packages="cutfilter cutfilter-dev"
# shellcheck source=tests/packaging/deb_support.sh
. "$(dirname "$0")/deb_support.sh"
require_installing

source_archive=$build/cutfilter-$version-source.tar.xz
rm -f "$source_archive"
(cd "$build" && cpack -G DEB >/dev/null)
debs=""
for p in $packages; do
  deb=$(ls "$build/${p}_${version}_"*.deb 2>/dev/null || true)
  [ -f "$deb" ] || { echo "no $build/${p}_${version}_*.deb"; exit 1; }
  debs="$debs $deb"
done

# shellcheck disable=SC2086
lint "every binary is bound at load, read-only after relocation, PIE, with 64-bit file offsets" $debs

field() { dpkg-deb --field "$build/${1}_${version}_"*.deb "$2"; }
# The build's own architecture, as the compiler makes it.
arch=$(dpkg-architecture -qDEB_HOST_ARCH -t "$(gcc -m32 -print-multiarch)" 2>/dev/null)
for p in $packages; do
  check "$p is of the build's architecture ($arch)" test "$(field "$p" Architecture)" = "$arch"
done
check "cutfilter's libraries may sit beside another architecture's" \
  test "$(field cutfilter Multi-Arch)" = same
check "cutfilter-dev needs this version of the module" \
  grep -q "cutfilter (= $version)" <<<"$(field cutfilter-dev Depends)"
check "the source archive is made beside the packages" test -f "$source_archive"

work=$(mktemp -d)
# What apt would install beside the package, to purge again afterwards.
# shellcheck disable=SC2086
extra=$(apt-get install --simulate $debs 2>/dev/null | sed -n 's/^Inst \([^ ]*\) .*/\1/p' |
  grep -vx -e cutfilter -e cutfilter-dev || true)
cleanup() {
  # shellcheck disable=SC2086
  apt purge -y -qq $packages $extra >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
# shellcheck disable=SC2086
apt install -y -qq $debs >/dev/null
files=$(for p in $packages; do dpkg -L "$p"; done)

protected() {
  local elf missing=""
  for elf in $(for p in $packages; do dpkg -L "$p"; done); do
    [ -f "$elf" ] && [ "$(head -c4 "$elf")" = $'\x7fELF' ] || continue
    # Whole output to grep: grep -q stopping early would fail nm with SIGPIPE.
    nm -D --undefined-only "$elf" | grep ' __stack_chk_fail@' >/dev/null || missing="$missing $elf"
  done
  [ -z "$missing" ] || echo "  no stack protector:$missing"
  [ -z "$missing" ]
}
check "every binary has the stack protector" protected
# dpkg -S names the package that holds a file, with its architecture: "cutfilter:i386: ...".
documents() {
  local entry package file
  for entry in cutfilter/README.md cutfilter/NEWS.md cutfilter-dev/host-guide.md; do
    package=${entry%%/*} file=/usr/share/doc/$entry
    dpkg -S "$file" 2>/dev/null | grep -Eq "^$package(:[a-z0-9]+)?: $file\$" ||
      { echo "  not in $package: $file"; return 1; }
  done
}
check "each package holds its documents in its own doc folder" documents
check "the copyright files name exactly the files that hold libimagequant (none)" gpl_works ""

sample=$source/examples/sample.cut
host_roundtrip() {
  local host=$1
  "$host" "$sample" "$work/$2.cut" >/dev/null && cmp -s "$sample" "$work/$2.cut" &&
    cmp -s "${sample%.cut}.PAL" "$work/$2.PAL"
}
host_c=/usr/share/doc/cutfilter-dev/examples/host.c
pkg_config_host() {
  # shellcheck disable=SC2046
  gcc -m32 -o "$work/host-pc" "$host_c" $(i686-linux-gnu-pkg-config --cflags --libs cutfilter) &&
    host_roundtrip "$work/host-pc" pc
}
check "host.c builds through pkg-config and round-trips the sample" pkg_config_host
# Whole paths, the same when pkgconf derives the prefix from where the file lies.
pkg_config_paths() {
  local plain derived
  plain=$(i686-linux-gnu-pkg-config --cflags --libs --keep-system-cflags cutfilter)
  derived=$(i686-linux-gnu-pkg-config --define-prefix --cflags --libs --keep-system-cflags cutfilter)
  echo "  $plain"
  [ "$plain" = "$derived" ] && [[ "$plain" != *..* ]] && [[ "$plain" == *"-I/usr/include "* ]] &&
    [[ "$plain" == *"-L/usr/lib/i386-linux-gnu/cutfilter "* ]]
}
check "pkg-config's paths are whole, with and without --define-prefix" pkg_config_paths
# A project of the given word size that asks for the package.
cmake_project() {
  local dir=$work/cmake$1
  mkdir -p "$dir"
  printf '%s\n' "cmake_minimum_required(VERSION 3.25)" "project(host C)" \
    "find_package(cutfilter $version CONFIG REQUIRED)" \
    "add_executable(host $host_c)" \
    "target_link_libraries(host PRIVATE cutfilter::cutfilter)" >"$dir/CMakeLists.txt"
  CFLAGS=$2 cmake -S "$dir" -B "$dir/build" >"$dir/configure.txt" 2>&1
}
cmake_host() {
  cmake_project 32 -m32 && cmake --build "$work/cmake32/build" >/dev/null &&
    host_roundtrip "$work/cmake32/build/host" cmake
}
check "host.c builds through find_package and round-trips the sample" cmake_host
cmake_64() {
  ! cmake_project 64 "" && grep -q "for 32-bit x86 builds only" "$work/cmake64/configure.txt"
}
check "a 64-bit project that asks for the package is told it is for 32-bit builds" cmake_64

finish
