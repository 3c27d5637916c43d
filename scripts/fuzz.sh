#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang, AddressSanitizer and UndefinedBehaviorSanitizer,
# and runs each for SECONDS (default 30) from its seeds in fuzz/corpus/<target>. docs/fuzzing.md
# says what each target checks. A finding stops the run with the target's name and the input that
# made it, under BUILD/fuzz-findings/; it then belongs in the tests of the unit at fault.
# Usage: scripts/fuzz.sh [SECONDS] [TARGET...]
# MAGMARIN_FUZZ_BUILD names the build folder (default build-fuzz; scripts/test.sh shares build-asan).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-30}"
shift || true
build_dir="${MAGMARIN_FUZZ_BUILD:-$here/build-fuzz}"
all_targets=(fuzz_data_file fuzz_melt_option fuzz_dset_file fuzz_param_file fuzz_last_result fuzz_evaluation
             fuzz_output_path fuzz_tables)
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=("${all_targets[@]}")

if [ ! -f "$build_dir/CMakeCache.txt" ]; then
  CC=clang-14 CXX=clang++-14 cmake -S "$here" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" -DMAGMARIN_SANITIZE=ON -DMAGMARIN_FUZZ=ON \
    -DMAGMARIN_BUILD_GUI=OFF -DMAGMARIN_BUILD_BENCH=OFF -DMAGMARIN_PYTHON=none >/dev/null
fi
cmake --build "$build_dir" -j "$(nproc)" --target "${targets[@]}"

findings="$build_dir/fuzz-findings"
mkdir -p "$findings"
failed=()
for t in "${targets[@]}"; do
  # New inputs go to a working corpus in the build folder; the seeds in the tree stay as they are.
  work="$build_dir/fuzz-corpus/$t"
  mkdir -p "$work"
  echo "== $t: ${seconds} s"
  if ! "$build_dir/fuzz/$t" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 \
       -print_final_stats=1 -artifact_prefix="$findings/$t-" "$work" "$here/fuzz/corpus/$t" \
       >"$findings/$t.log" 2>&1; then
    failed+=("$t")
    tail -n 60 "$findings/$t.log"
  else
    grep -E "^(stat::number_of_executed_units|stat::new_units_added)" "$findings/$t.log" | tr '\n' ' '
    echo
  fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzzing found faults in: ${failed[*]} (inputs in $findings)" >&2
  exit 1
fi
echo "fuzzing: ${#targets[@]} targets clean for ${seconds} s each"
