#!/usr/bin/env bash
# Builds the window's page (ui/ into ui/dist) from its locked packages; the
# program embeds ui/dist when it is built, so this runs before CMake builds.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root/ui"
npm ci --no-audit --no-fund --loglevel=error
npm run build --silent >/dev/null
echo "page: built into ui/dist"
