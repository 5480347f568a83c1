#!/usr/bin/env bash
# The window's end-to-end tests: the program (QV_APP, default the release
# build) driven by WebKitWebDriver under Xvfb from Node's test runner. Ends
# with a plain "N passed, N failed" line; exits non-zero on any failure.
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export QV_APP="${QV_APP:-$root/build/release/bin/qv-jvx-analyzer}"
export QV_E2E_ARTIFACTS="${QV_E2E_ARTIFACTS:-$root/build/e2e-artifacts}"
mkdir -p "$QV_E2E_ARTIFACTS"
log="$QV_E2E_ARTIFACTS/e2e.log"

# shellcheck source=node-env.sh
source "$root/scripts/node-env.sh" || { echo "window: 0 passed, 1 failed"; exit 1; }
qv_npm_ci "$root/tests/e2e" || { echo "window: 0 passed, 1 failed"; exit 1; }
# A screen the configured window size fits (1920 x 1080), so the tests see
# the window's own layout; screen-size.test.mjs starts screens of its own
# of other sizes.
xvfb-run -a -s "-screen 0 1920x1080x24" \
  node --test --test-reporter=tap --test-concurrency=1 "$root"/tests/e2e/*.test.mjs 2>&1 | tee "$log"
status="${PIPESTATUS[0]}"
passed="$(grep -E '^# pass [0-9]+' "$log" | tail -1 | awk '{print $3}')"
failed="$(grep -E '^# fail [0-9]+' "$log" | tail -1 | awk '{print $3}')"
if [[ -z "$passed" || -z "$failed" ]]; then
  passed="${passed:-0}"
  failed=$((${failed:-0} + 1))
fi
echo "window: ${passed} passed, ${failed} failed"
if [[ "$status" != 0 || "$failed" != 0 ]]; then exit 1; fi
