#!/usr/bin/env bash
# Sets up everything the application needs, builds the release tree and starts
# the application.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
cd "$root"
"$root/scripts/install-deps.sh"
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DQV_TESTS=OFF >/dev/null
cmake --build build/release -j "$(nproc)"

app="$root/build/release/bin/qv-jvx-analyzer"
if [[ -x "$app" ]]; then
  exec "$app" "$@"
fi
echo "Built into build/release/bin (the application window is not part of this build yet):"
ls -1 build/release/bin
