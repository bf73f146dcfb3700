# SPDX-License-Identifier: MIT
# What the package tests share, sourced by each: skipping where installing is not
# allowed, the checks (checks.sh), apt under the machine's lock, lintian, the
# GPL's combined works, and removing the packages again. The sourcing script sets
# packages (the names it installs) and calls finish last.

skip() {
  echo "skipped: $*"
  exit 77
}

# Skips unless this process may install, and none of $packages is installed already.
require_installing() {
  [ "$(id -u)" -eq 0 ] || skip "installing a package needs root"
  command -v apt-get >/dev/null || skip "no apt-get"
  local p
  for p in $packages; do
    if dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q installed; then
      skip "$p is installed on this machine already"
    fi
  done
}

apt() { DEBIAN_FRONTEND=noninteractive flock /tmp/apt.lock apt-get "$@"; }

# shellcheck source=tests/packaging/checks.sh
. "$(dirname "${BASH_SOURCE[0]}")/checks.sh"

# lintian on the .debs given: no error and no warning, and Debian's hardening and 64-bit
# file offsets, which lintian tells only as information (file offsets as an experimental
# tag). $1 says what the binaries are.
lint() {
  local what=$1
  shift
  local report hardening
  report=$(lintian --fail-on error,warning "$@" 2>&1) || true
  check "lintian reports no error and no warning" \
    test -z "$(echo "$report" | grep -E '^[EW]: ' || true)"
  echo "$report" | grep -v "running with root privileges" || true
  hardening=$(lintian -I -E -T "$hardening_tags" "$@" 2>&1 | grep -E '^[EWIX]: ' || true)
  check "$what" test -z "$hardening"
  [ -z "$hardening" ] || echo "$hardening"
}
hardening_tags=hardening-no-bindnow,hardening-no-relro,hardening-no-pie,binary-file-built-without-LFS-support

# The installed files that hold libimagequant's code, found by the names it tags its
# objects with, are $1 (a list, perhaps empty), and the ones the packages' copyright
# files name as combined works under the GPL. $files is what the packages installed.
gpl_works() {
  local expected=$1
  local holders named p
  # shellcheck disable=SC2086
  holders=$(for f in $files; do [ -f "$f" ] && grep -qa liq_remapping_result "$f" && echo "$f"; done | sort -u)
  named=$(for p in $packages; do grep -o '/usr/[^ ,;:)]*' "/usr/share/doc/$p/copyright"; done |
    sort -u | grep -Fx -f <(echo "$files") || true)
  # shellcheck disable=SC2086
  echo "  holding libimagequant:" $holders "; named in the copyright files:" $named
  [ "$holders" = "$expected" ] && [ "$named" = "$expected" ]
}

# Removes the packages, checks that none of their files stays, and exits with what the
# checks found.
finish() {
  # shellcheck disable=SC2086
  apt purge -y -qq $packages >/dev/null
  local left="" f
  for f in $files; do
    [ -f "$f" ] || [ -L "$f" ] && left="$left $f"
  done
  check "removing the package leaves none of its files" test -z "$left"
  [ -z "$left" ] || echo "left behind:$left"
  exit $fail
}
