#!/usr/bin/env bash
# The page's tests, on the pinned Node.js: the linters (ESLint with the
# Svelte plugin's recommended rules, svelte-check, which fails on any
# warning, accessibility warnings included, and Prettier's check of the
# page's formatting), the sealed run's own checks
# (tests/scripts), the logic tables (Vitest, ui/tests/unit), the page flows in
# Chromium against the application started with --headless (ui/tests/flows)
# and the real window's tests (scripts/e2e.sh). After the npm installs
# everything runs in a network namespace with loopback alone
# (scripts/sealed-run.sh), every program's update check on loopback.
# Expects the built page (ui/dist) and the release build
# (QV_APP). Each kind's output goes to a log under QV_PAGE_ARTIFACTS and is
# shown when that kind fails (QV_PAGE_VERBOSE=1 shows it always); each
# runner writes a report file beside it, and scripts/count-tests.mjs adds the
# reports up. Ends with the one plain line "page: N passed, N failed"; exits
# non-zero on any failure.
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export QV_APP="${QV_APP:-$root/build/release/bin/qv-jvx-analyzer}"
artifacts="${QV_PAGE_ARTIFACTS:-$root/build/page-tests}"
mkdir -p "$artifacts"

passed=0
failed=0
finish() {
  echo "page: ${passed} passed, ${failed} failed"
  if ((failed > 0)); then exit 1; fi
  exit 0
}

# shellcheck source=node-env.sh
if ! source "$root/scripts/node-env.sh" || ! qv_npm_ci "$root/ui" || ! qv_npm_ci "$root/tests/e2e"; then
  failed=1
  finish
fi
# shellcheck source=sealed-run.sh
source "$root/scripts/sealed-run.sh"
qv_seal "${BASH_SOURCE[0]}" "$@"

# Adds one kind's counts from its reports (given after the kind's name, its
# run's status and its log); a run that failed without a failing test (it
# did not start, or a file did not load) counts as one failure, and so does
# a report that is missing.
count() {
  local name="$1" status="$2" log="$3" p f
  shift 3
  read -r p f < <(node "$root/scripts/count-tests.mjs" "$@")
  p="${p:-0}"
  f="${f:-1}"
  if [[ "$status" != 0 && "$f" == 0 ]]; then f=1; fi
  echo "${name}: ${p} passed, ${f} failed"
  if [[ "$f" != 0 && "${QV_PAGE_VERBOSE:-0}" != 1 ]]; then
    echo "---- ${name}: the end of ${log}"
    tail -n 80 "$log"
    echo "----"
  fi
  passed=$((passed + p))
  failed=$((failed + f))
}

show() {
  if [[ "${QV_PAGE_VERBOSE:-0}" == 1 ]]; then tee "$1"; else cat >"$1"; fi
}

# 0. The linters, each file a check: ESLint over the page, its tests and its
# benchmarks (ui/eslint.config.js), then svelte-check over the page with
# its script checked against its JSDoc types (ui/jsconfig.json), then the
# formatting of the page, its tests and its benchmarks against
# ui/.prettierrc (scripts/prettier-report.mjs).
lint_log="$artifacts/lint.log"
eslint_json="$artifacts/eslint.json"
svelte_check_txt="$artifacts/svelte-check.txt"
prettier_json="$artifacts/prettier.json"
rm -f "$eslint_json" "$svelte_check_txt" "$prettier_json"
(
  cd "$root/ui" || exit 1
  status=0
  npx eslint --max-warnings 0 --format json --output-file "$eslint_json" . || status=1
  # The readable form of the same findings, for the log.
  if ((status != 0)); then npx eslint . || true; fi
  npx svelte-check --fail-on-warnings --output machine | tee "$svelte_check_txt" || status=1
  node "$root/scripts/prettier-report.mjs" "$prettier_json" src tests bench || status=1
  exit "$status"
) 2>&1 | show "$lint_log"
lint_status="${PIPESTATUS[0]}"
count lint "$lint_status" "$lint_log" "$eslint_json" "$svelte_check_txt" "$prettier_json"

# 0. The sealed run itself, and the loopback update endpoint in every place
# that starts the program.
sealed_log="$artifacts/sealed.log"
sealed_xml="$artifacts/sealed.xml"
rm -f "$sealed_xml"
node --test --test-reporter=tap --test-reporter-destination=stdout \
  --test-reporter=junit --test-reporter-destination="$sealed_xml" "$root"/tests/scripts/*.test.mjs 2>&1 |
  show "$sealed_log"
sealed_status="${PIPESTATUS[0]}"
count sealed "$sealed_status" "$sealed_log" "$sealed_xml"

# 1. The logic tables.
unit_log="$artifacts/unit.log"
unit_json="$artifacts/unit.json"
rm -f "$unit_json"
(cd "$root/ui" && npx vitest run --reporter=default --reporter=json --outputFile.json="$unit_json") 2>&1 |
  show "$unit_log"
unit_status="${PIPESTATUS[0]}"
count tables "$unit_status" "$unit_log" "$unit_json"

# 2. The page flows, each call of the page in the log; a test that leaves
# something running cannot hold the run, and no test waits forever.
flows_log="$artifacts/flows.log"
flows_xml="$artifacts/flows.xml"
rm -f "$flows_xml"
QV_FLOW_LOG=1 node --test --test-reporter=tap --test-reporter-destination=stdout \
  --test-reporter=junit --test-reporter-destination="$flows_xml" --test-force-exit --test-timeout=180000 \
  "$root"/ui/tests/flows/*.test.mjs 2>&1 | show "$flows_log"
flows_status="${PIPESTATUS[0]}"
count flows "$flows_status" "$flows_log" "$flows_xml"

# 3. The real window.
window_log="$artifacts/window.log"
window_xml="$artifacts/window.xml"
rm -f "$window_xml"
QV_E2E_REPORT="$window_xml" "$root/scripts/e2e.sh" 2>&1 | show "$window_log"
window_status="${PIPESTATUS[0]}"
count window "$window_status" "$window_log" "$window_xml"

finish
