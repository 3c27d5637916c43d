#!/usr/bin/env bash
# Installs what is missing, builds Magmarin (Release) and runs its main job: the forward
# crystallisation of the built-in default melt with the default olivine (Ford et al. 1983),
# plagioclase and clinopyroxene (Ariskin et al. 1993) models, reporting every 5 % and stopping at
# 50 % crystallised. The report goes to standard output,
# the result tables to output/default_FRAC__.csv and output/default_FRAC__EL.csv.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# Only the command-line program: the main job needs nothing else, and the window, the Python module,
# the tests and the benchmarks are built by scripts/test.sh (or `cmake --build build`) when wanted.
"$here/scripts/setup.sh" "$here/build" Release magmarin
cd "$here"
build/cli/magmarin run --calc fractional --model plagioclase=Arisk93 --model clinopyroxene=Arisk93 \
  --stop frac=50 --output frac=5 --out output/default
