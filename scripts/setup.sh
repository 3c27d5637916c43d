#!/usr/bin/env bash
# Installs the Debian packages the build needs (when missing) and builds Magmarin.
# Usage: scripts/setup.sh BUILD_DIR BUILD_TYPE [TARGET ...]   (no target: everything)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${1:-$here/build}"
build_type="${2:-Release}"
targets=("${@:3}")

packages=(g++ cmake ninja-build pkg-config libcli11-dev libgtest-dev libgmock-dev libbenchmark-dev libpugixml-dev
          libxlsxwriter-dev python3 python3-openpyxl
          qt6-base-dev qt6-charts-dev qt6-svg-dev
          python3-dev pybind11-dev python3-pandas python3-numpy python3-dask python3-distributed
          python3-matplotlib python3-setuptools python3-wheel python3-build python3-venv python3-pip
          clang-14 libclang-rt-14-dev llvm-14)  # the sanitizer and fuzz stage of scripts/test.sh
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo_cmd=""
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd="sudo"; fi
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq "${missing[@]}"
fi

cmake -S "$here" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE="$build_type" >/dev/null
if [ ${#targets[@]} -gt 0 ]; then
  cmake --build "$build_dir" -j "$(nproc)" --target "${targets[@]}"
else
  cmake --build "$build_dir" -j "$(nproc)"
fi
