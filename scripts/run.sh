#!/usr/bin/env bash
# Installs what is missing, builds Magmarin (Release) and runs its main job on the default melt.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$here/scripts/setup.sh" "$here/build" Release
"$here/build/cli/magmarin" models
