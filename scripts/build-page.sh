#!/usr/bin/env bash
# Builds the window's page (ui/ into ui/dist) from its locked packages with
# the pinned Node.js; the program embeds ui/dist when it is built, so this
# runs before CMake builds.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/scripts/node-env.sh"
qv_npm_ci "$root/ui"
cd "$root/ui"
npm run build --silent >/dev/null
echo "page: built into ui/dist"
