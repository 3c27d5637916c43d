#!/usr/bin/env bash
# Installs what is missing, builds Magmarin and runs every test. The Release tree is build/, the
# one scripts/run.sh builds (the tests are built into it), so a newcomer builds it once.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$here/scripts/setup.sh" "$here/build" Release
cd "$here/build"
ctest --output-on-failure -j "$(nproc)"

# The unit tests once more under AddressSanitizer and UndefinedBehaviorSanitizer (clang; any
# finding fails the test), then each fuzz target for a short fixed time from its seeds. Both share
# build-asan, without debug information (it only slows the build; scripts/fuzz.sh alone keeps line
# numbers for its findings). MAGMARIN_QUICK_TEST=1 skips this stage for a quick local check; CI
# always runs it.
if [ "${MAGMARIN_QUICK_TEST:-0}" = "1" ]; then
  echo "MAGMARIN_QUICK_TEST=1: sanitizer and fuzz stage skipped"
  exit 0
fi
asan="$here/build-asan"
CC=clang-14 CXX=clang++-14 cmake -S "$here" -B "$asan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1" -DMAGMARIN_SANITIZE=ON -DMAGMARIN_FUZZ=ON \
  -DMAGMARIN_BUILD_GUI=OFF -DMAGMARIN_BUILD_BENCH=OFF -DMAGMARIN_PYTHON=none >/dev/null
# Everything the tree configures (the window, the benchmarks and the Python module are off): a test
# program added later is built here without a list to keep up, and the fuzz targets are ready.
cmake --build "$asan" -j "$(nproc)"
(cd "$asan" && UBSAN_OPTIONS="print_stacktrace=1" \
   ctest --output-on-failure -j "$(nproc)")
MAGMARIN_FUZZ_BUILD="$asan" "$here/scripts/fuzz.sh" "${MAGMARIN_FUZZ_SECONDS:-15}"
