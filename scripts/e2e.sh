#!/usr/bin/env bash
# The window's end-to-end tests: the program (QV_APP, default the release
# build) driven by WebKitWebDriver under Xvfb from Node's test runner, which
# writes a JUnit report (QV_E2E_REPORT, default window.xml among the
# artifacts). After the npm install it runs in a network namespace with
# loopback alone (scripts/sealed-run.sh), the program's update check on
# loopback. Ends with the line "window: N passed, N failed"; exits non-zero
# on any failure.
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export QV_APP="${QV_APP:-$root/build/release/bin/qv-jvx-analyzer}"
export QV_E2E_ARTIFACTS="${QV_E2E_ARTIFACTS:-$root/build/e2e-artifacts}"
mkdir -p "$QV_E2E_ARTIFACTS"
log="$QV_E2E_ARTIFACTS/e2e.log"
report="${QV_E2E_REPORT:-$QV_E2E_ARTIFACTS/window.xml}"
rm -f "$report"

# shellcheck source=node-env.sh
source "$root/scripts/node-env.sh" || { echo "window: 0 passed, 1 failed"; exit 1; }
qv_npm_ci "$root/tests/e2e" || { echo "window: 0 passed, 1 failed"; exit 1; }
# shellcheck source=sealed-run.sh
source "$root/scripts/sealed-run.sh"
qv_seal "${BASH_SOURCE[0]}" "$@"
# A screen the configured window size fits (1920 x 1080), so the tests see
# the window's own layout; screen-size.test.mjs starts screens of its own
# of other sizes.
xvfb-run -a -s "-screen 0 1920x1080x24" \
  node --test --test-reporter=tap --test-reporter-destination=stdout \
  --test-reporter=junit --test-reporter-destination="$report" --test-concurrency=1 \
  "$root"/tests/e2e/*.test.mjs 2>&1 | tee "$log"
status="${PIPESTATUS[0]}"
read -r passed failed < <(node "$root/scripts/count-tests.mjs" "$report")
if [[ "$status" != 0 && "${failed:-0}" == 0 ]]; then failed=1; fi
echo "window: ${passed:-0} passed, ${failed:-1} failed"
if [[ "$status" != 0 || "$failed" != 0 ]]; then exit 1; fi
