# The checks of the shell tests (sourced): each check prints "ok: ..." or
# "FAILED: ..." and counts the failures in $failures.
failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}
check() {  # check DESCRIPTION COMMAND...: the command must succeed
  local what=$1
  shift
  if "$@"; then echo "ok: $what"; else fail "$what"; fi
}
