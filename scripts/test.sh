#!/usr/bin/env bash
# Installs what is missing, builds Magmarin and runs every test.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$here/scripts/setup.sh" "$here/build-test" Release
cd "$here/build-test"
ctest --output-on-failure -j "$(nproc)"
