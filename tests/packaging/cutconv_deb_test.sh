#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The native build's cutconv package as a user meets it: of the machine's own
# architecture, needing only that architecture's libraries (no i386 ones, nothing of the
# module), installed with apt, used from the command line and by the desktop's
# thumbnailer, and removed.
#   cutconv_deb_test.sh BUILD_DIR SOURCE_DIR VERSION
# Installing needs root and apt, and a machine where cutconv is not installed already;
# otherwise the test says why and is skipped (status 77). It leaves the machine as it
# found it. apt and dpkg run under flock /tmp/apt.lock, so that other work installing
# on the machine waits its turn.
set -euo pipefail
build=$1 source=$2 version=$3
packages=cutconv
# shellcheck source=tests/packaging/deb_support.sh
. "$(dirname "$0")/deb_support.sh"
require_installing

machine=$(dpkg --print-architecture)
source_archive=$build/cutfilter-$version-source.tar.xz
rm -f "$build"/cutconv_*.deb "$source_archive"
(cd "$build" && cpack -G DEB >/dev/null)
deb=$build/cutconv_${version}_${machine}.deb
[ -f "$deb" ] || { echo "no $deb"; exit 1; }

hardening_tags=$hardening_tags,hardening-no-fortify-functions
lint "cutconv is bound at load, read-only after relocation, PIE, fortified, with 64-bit file offsets" "$deb"

field() { dpkg-deb --field "$deb" "$1"; }
check "cutconv is of the machine's architecture ($machine)" test "$(field Architecture)" = "$machine"
check "cutconv serves packages of any architecture" test "$(field Multi-Arch)" = foreign
check "the source archive is made beside the package" test -f "$source_archive"
check "cutconv says which libimagequant source it holds" \
  grep -qx 'libimagequant (= [^ ]*)' <<<"$(field Built-Using)"
depends=$(field Depends)
echo "  Depends: $depends"
check "cutconv needs no library of another architecture and nothing of the module" \
  test -z "$(grep -E ':[a-z0-9]+|cutfilter' <<<"$depends" || true)"
# What apt would install with it: every one of the machine's architecture (or of all),
# as where no second architecture was ever added.
simulated=$(apt-get install --simulate "$deb" 2>/dev/null | grep '^Inst ' || true)
foreign=$(grep -vE "\[($machine|all)\]\)?\$" <<<"$simulated" | grep -v '^$' || true)
check "installing it brings only packages of $machine" test -z "$foreign"
[ -z "$foreign" ] || echo "$foreign"
extra=$(sed -n 's/^Inst \([^ ]*\) .*/\1/p' <<<"$simulated" | grep -vx cutconv || true)

work=$(mktemp -d)
cleanup() {
  # shellcheck disable=SC2086
  apt purge -y -qq cutconv $extra >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
apt install -y -qq "$deb" >/dev/null
files=$(dpkg -L cutconv)

# The ELF class the machine's own programs have.
elf_class() { od -An -tu1 -j4 -N1 "$1" | tr -d ' '; }
check "cutconv is an ELF of the machine's own class" \
  test "$(elf_class /usr/bin/cutconv)" = "$(elf_class /usr/bin/dpkg)"
protected() {
  nm -D --undefined-only /usr/bin/cutconv >"$work/imports"
  grep ' __stack_chk_fail@' "$work/imports" >/dev/null &&
    grep ' __[a-z]*printf_chk@' "$work/imports" >/dev/null
}
check "cutconv has the stack protector and fortified calls" protected
check "the copyright file names exactly the files that hold libimagequant: cutconv" \
  gpl_works /usr/bin/cutconv
check "cutconv --version says $version" test "$(cutconv --version)" = "cutconv $version"
check "man finds the manual" test "$(man -w cutconv)" = /usr/share/man/man1/cutconv.1.gz
check "the reference is in cutconv's doc folder" \
  grep -qx "cutconv\(:$machine\)\?: /usr/share/doc/cutconv/cutconv.md" \
  <<<"$(dpkg -S /usr/share/doc/cutconv/cutconv.md 2>/dev/null)"
sample=$source/examples/sample.cut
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

finish
