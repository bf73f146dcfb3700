#!/usr/bin/env bash
# The Debian package as a user meets it: installed with apt, used, and removed.
#   deb_test.sh BUILD_DIR SOURCE_DIR VERSION
# Installing needs root and apt, and a machine where cutfilter is not installed
# already; otherwise the test says why and is skipped (status 77). It leaves the
# machine as it found it: the package and anything apt installed with it are purged.
set -euo pipefail
build=$1 source=$2 version=$3

skip() {
  echo "skipped: $*"
  exit 77
}
[ "$(id -u)" -eq 0 ] || skip "installing a package needs root"
command -v apt-get >/dev/null || skip "no apt-get"
if dpkg-query -W -f='${Status}' cutfilter 2>/dev/null | grep -q installed; then
  skip "cutfilter is installed on this machine already"
fi

(cd "$build" && cpack -G DEB >/dev/null)
deb=$build/cutfilter_${version}_i386.deb
[ -f "$deb" ] || { echo "no $deb"; exit 1; }

if ! report=$(lintian --fail-on error "$deb" 2>&1); then
  echo "$report"
  echo "FAILED: lintian reports errors"
  exit 1
fi
echo "lintian (no errors):"
echo "$report" | grep -v "running with root privileges" || true

work=$(mktemp -d)
# What apt would install beside the package, to purge again afterwards.
extra=$(apt-get install --simulate "$deb" 2>/dev/null | sed -n 's/^Inst \([^ ]*\) .*/\1/p' |
  grep -vx cutfilter || true)
cleanup() {
  DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq cutfilter $extra >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$deb" >/dev/null
files=$(dpkg -L cutfilter)

fail=0
check() {
  local what=$1
  shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; fail=1; fi
}

check "cutconv --version says $version" test "$(cutconv --version)" = "cutconv $version"
check "man finds the manual" test "$(man -w cutconv)" = /usr/share/man/man1/cutconv.1.gz

sample=$source/examples/sample.cut
host_roundtrip() {
  local host=$1
  "$host" "$sample" "$work/$2.cut" >/dev/null && cmp -s "$sample" "$work/$2.cut" &&
    cmp -s "${sample%.cut}.PAL" "$work/$2.PAL"
}
pkg_config_host() {
  gcc -m32 -o "$work/host-pc" /usr/share/doc/cutfilter/host.c \
    $(i686-linux-gnu-pkg-config --cflags --libs cutfilter) && host_roundtrip "$work/host-pc" pc
}
check "host.c builds through pkg-config and round-trips the sample" pkg_config_host
cmake_host() {
  mkdir -p "$work/cmake"
  printf '%s\n' "cmake_minimum_required(VERSION 3.25)" "project(host C)" \
    "find_package(cutfilter $version CONFIG REQUIRED)" \
    "add_executable(host /usr/share/doc/cutfilter/host.c)" \
    "target_link_libraries(host PRIVATE cutfilter::cutfilter)" >"$work/cmake/CMakeLists.txt"
  CFLAGS=-m32 cmake -S "$work/cmake" -B "$work/cmake/build" >/dev/null &&
    cmake --build "$work/cmake/build" >/dev/null && host_roundtrip "$work/cmake/build/host" cmake
}
check "host.c builds through find_package and round-trips the sample" cmake_host
check "cutconv decodes the sample" cutconv decode -q "$sample" -o "$work/sample.png"

# The thumbnailer's Exec line as a desktop fills it in: %s the size, %i the input,
# %o a file it made for the thumbnail.
thumbnail() {
  local exec
  exec=$(sed -n 's/^Exec=//p' /usr/share/thumbnailers/cutfilter.thumbnailer)
  : >"$work/thumb.png"
  exec=${exec//%s/128}
  exec=${exec//%i/$sample}
  exec=${exec//%o/$work/thumb.png}
  $exec || return 1
  # The PNG's IHDR: width and height, big-endian, at bytes 16 and 20.
  local size
  size=$(od -An -tu1 -j16 -N8 "$work/thumb.png" | tr -s ' ')
  read -r w0 w1 w2 w3 h0 h1 h2 h3 <<<"$size"
  local width=$(((w0 << 24) | (w1 << 16) | (w2 << 8) | w3))
  local height=$(((h0 << 24) | (h1 << 16) | (h2 << 8) | h3))
  echo "  thumbnail: $width x $height"
  [ "$width" -le 128 ] && [ "$height" -le 128 ] && [ $((width > height ? width : height)) -eq 128 ]
}
check "the thumbnailer's Exec line makes a PNG of at most %s pixels" thumbnail
mime_type() {
  mkdir -p "$work/mime"
  cp -r /usr/share/mime/packages "$work/mime/"
  update-mime-database "$work/mime" >/dev/null 2>&1 &&
    grep -q '^[0-9]*:image/x-dr-halo-cut:\*\.cut$' "$work/mime/globs2"
}
check "update-mime-database gives image/x-dr-halo-cut for x.cut" mime_type
completion() {
  # shellcheck disable=SC2016
  bash -c 'source /usr/share/bash-completion/completions/cutconv
    COMP_WORDS=(cutconv de) COMP_CWORD=1
    _cutconv
    [[ " ${COMPREPLY[*]} " == *" decode "* ]]'
}
check "bash completion offers decode for cutconv de" completion

DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq cutfilter >/dev/null
left=""
for f in $files; do
  [ -f "$f" ] || [ -L "$f" ] && left="$left $f"
done
check "removing the package leaves none of its files" test -z "$left"
[ -z "$left" ] || echo "left behind:$left"
exit $fail
