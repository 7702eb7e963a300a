#!/usr/bin/env bash
# Fuzzes the readers of outside input (configuration file and lists, tnsnames,
# text streams, support responses) with clang's libFuzzer. Not part of CI.
#
#   bash scripts/fuzz.sh [SECONDS] [TARGET...]
#
# Builds the targets of fuzz/ with clang into build-fuzz/ (address and
# undefined-behaviour sanitizers) and runs each for SECONDS (default 600), one
# after the other on one core. TARGET names are those of fuzz/seeds/ (default:
# all). The working corpus grows in build-fuzz/corpus/TARGET, started from
# fuzz/seeds/TARGET; an input that fails lands in build-fuzz/findings/TARGET/
# and the run goes on with the next target. Keep a finding by copying it to
# fuzz/findings/TARGET/ and by adding it as a test case of its unit.
# Reproduce one: build-fuzz/bin/fuzz_TARGET INPUT
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-fuzz"
seconds=${1:-600}
[ $# -gt 0 ] && shift
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(config_file config_list tnsnames text_stream support_response)

# Debian 12: clang 14 with its compiler-rt (libFuzzer and the sanitizer runtimes).
fuzz_packages=(clang libclang-rt-14-dev)

bash "$root/scripts/install-deps.sh" "${fuzz_packages[@]}"

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKESTREL_FUZZ=ON -DKESTREL_BUILD_TESTS=OFF -DKESTREL_SANITIZE=OFF
for t in "${targets[@]}"; do
  nice cmake --build "$build" --parallel "${KESTREL_JOBS:-$(nproc)}" --target "fuzz_$t"
done

# Short allocation stacks and a smaller quarantine roughly halve the time the
# sanitizer spends per allocation; run a finding on its own for full reports.
export ASAN_OPTIONS=${ASAN_OPTIONS:-malloc_context_size=4:quarantine_size_mb=32}

summary=()
status=0
for t in "${targets[@]}"; do
  corpus="$build/corpus/$t"
  findings="$build/findings/$t"
  log="$build/fuzz_$t.log"
  mkdir -p "$corpus" "$findings"
  echo "=== fuzz_$t for ${seconds}s (log: $log)"
  set +e
  ( cd "$build" && nice "$build/bin/fuzz_$t" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$findings/" "$corpus" "$root/fuzz/seeds/$t" ) >"$log" 2>&1
  code=$?
  set -e
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  last=$(grep -E '^#[0-9]+' "$log" | tail -1 || true)
  cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$last")
  ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last")
  corp=$(sed -n 's/.* corp: \([0-9]*\/[0-9a-zA-Z]*\).*/\1/p' <<<"$last")
  found=$(find "$findings" -type f | wc -l)
  summary+=("$(printf '%-18s exit %-3s runs %-10s exec/s %-7s cov %-6s ft %-7s corpus %-12s findings %s' \
    "$t" "$code" "${runs:-?}" "${speed:-?}" "${cov:-?}" "${ft:-?}" "${corp:-?}" "$found")")
  [ "$code" -ne 0 ] && status=1
  tail -n 3 "$log"
done

echo
echo "=== summary (${seconds}s per target)"
printf '%s\n' "${summary[@]}"
exit $status
