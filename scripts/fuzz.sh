#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time,
# several at once. Usage: scripts/fuzz.sh [seconds-per-target]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-${QV_FUZZ_SECONDS:-60}}"
tree="${QV_FUZZ_TREE:-$root/build/fuzz}"

cmake -S "$root" -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 -DQV_FUZZ=ON >/dev/null
cmake --build "$tree"

mapfile -t fuzzers < <(grep -v '^$' "$tree/fuzzers.txt" || true)
if ((${#fuzzers[@]} == 0)); then
  echo "fuzz: no targets"
  exit 0
fi

jobs="$(nproc)"
status=0
run_one() {
  local name="$1" corpus="$tree/corpus/$1" seeds="$root/fuzz/seeds/$1"
  mkdir -p "$corpus"
  local dirs=("$corpus")
  [[ -d "$seeds" ]] && dirs+=("$seeds")
  if "$tree/bin/$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$tree/$name-" "${dirs[@]}" >"$tree/$name.log" 2>&1; then
    echo "fuzz $name: ok ($(grep -o 'stat::number_of_executed_units: [0-9]*' "$tree/$name.log" | awk '{print $2}') runs)"
  else
    echo "fuzz $name: FAILED, see $tree/$name.log"
    tail -40 "$tree/$name.log"
    return 1
  fi
}
running=0
for f in "${fuzzers[@]}"; do
  run_one "$f" &
  running=$((running + 1))
  if ((running >= jobs)); then
    wait -n || status=1
    running=$((running - 1))
  fi
done
while ((running > 0)); do
  wait -n || status=1
  running=$((running - 1))
done
exit "$status"
