# SPDX-License-Identifier: MIT
# What every packaging test sources: a check that says "ok:" or "FAILED:" with what it
# checks, and remembers a failure in fail for the script's exit status.

fail=0
check() {
  local what=$1
  shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; fail=1; fi
}
