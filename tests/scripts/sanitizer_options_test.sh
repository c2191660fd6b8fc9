#!/usr/bin/env bash
# The run scripts' sanitizer options: what the tests need is added to what
# the caller set, never dropped, and the caller's own values stay.
set -u
. "$1"
failed=0
check() {
  local given="$1" want="$2" got
  got="$(jix_asan_options "$given" "${@:3}")"
  if [ "$got" != "$want" ]; then
    echo "ASAN_OPTIONS '$given': got '$got', want '$want'"
    failed=1
  fi
}
check "" "detect_leaks=1:abort_on_error=0:intercept_tls_get_addr=0"
check "halt_on_error=1" "halt_on_error=1:detect_leaks=1:abort_on_error=0:intercept_tls_get_addr=0"
check "detect_leaks=0" "detect_leaks=0:abort_on_error=0:intercept_tls_get_addr=0"
check "abort_on_error=1:detect_leaks=1" "abort_on_error=1:detect_leaks=1:intercept_tls_get_addr=0"
check "intercept_tls_get_addr=1" "intercept_tls_get_addr=1:detect_leaks=1:abort_on_error=0"
check "detect_leaks=1:abort_on_error=0:intercept_tls_get_addr=0" "detect_leaks=1:abort_on_error=0:intercept_tls_get_addr=0"
check "detect_leaks=0,intercept_tls_get_addr=1" "detect_leaks=0,intercept_tls_get_addr=1:abort_on_error=0"
check "halt_on_error=1 detect_leaks=0" "halt_on_error=1 detect_leaks=0:abort_on_error=0:intercept_tls_get_addr=0"
# A name that only ends like a needed one is another option.
check "no_intercept_tls_get_addr=1" \
  "no_intercept_tls_get_addr=1:detect_leaks=1:abort_on_error=0:intercept_tls_get_addr=0"
# The caller's defaults go after the tests' own, and a value given wins.
check "" "detect_leaks=1:abort_on_error=0:intercept_tls_get_addr=0:quarantine_size_mb=32" quarantine_size_mb=32
check "quarantine_size_mb=256" "quarantine_size_mb=256:detect_leaks=1:abort_on_error=0:intercept_tls_get_addr=0" \
  quarantine_size_mb=32
[ "$failed" -eq 0 ] && echo "sanitizer options: every case holds"
exit "$failed"
