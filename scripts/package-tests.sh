#!/usr/bin/env bash
# The Debian package's build and checks: builds it from the release tree
# (scripts/package-deb.sh), validates its desktop entry, runs lintian (no
# error and no hardening tag allowed; every tag is shown), then builds the
# update tests' programs and their package and runs the window tests of the
# package (tests/e2e/package.test.mjs) under Xvfb. Expects the release tree.
# After the npm install everything runs in a network namespace with loopback
# alone (scripts/sealed-run.sh), every program's update check on loopback
# unless a test gives its own update server's.
# Ends with one plain line "package: N passed, N failed"; exits non-zero on any
# failure.
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
tree="${QV_RELEASE_TREE:-$root/build/release}"
out="$root/build/package"
artifacts="${QV_E2E_ARTIFACTS:-$root/build/e2e-artifacts}"
mkdir -p "$artifacts"
passed=0
failed=0
check() {
  local name="$1"
  shift
  if "$@"; then
    echo "ok: $name"
    passed=$((passed + 1))
  else
    echo "FAILED: $name"
    failed=$((failed + 1))
  fi
}
finish() {
  echo "package: ${passed} passed, ${failed} failed"
  ((failed == 0))
  exit
}

# The window tests' packages need the network: installed first.
# shellcheck source=node-env.sh
source "$root/scripts/node-env.sh" || { failed=$((failed + 1)); finish; }
qv_npm_ci "$root/tests/e2e" || { failed=$((failed + 1)); finish; }
# shellcheck source=sealed-run.sh
source "$root/scripts/sealed-run.sh"
qv_seal "${BASH_SOURCE[0]}" "$@"
check "sealed run" node --test --test-reporter=tap "$root/tests/scripts/sealed-run.test.mjs"

rm -rf "$out"
if ! deb="$("$root/scripts/package-deb.sh" --bin "$tree/bin" --out "$out")"; then
  failed=$((failed + 1))
  finish
fi
echo "built $deb"
unpacked="$(mktemp -d)"
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb -x "$deb" "$unpacked"
check "desktop entry" desktop-file-validate "$unpacked/usr/share/applications/qv-jvx-analyzer.desktop"
check "icon is 256 x 256" bash -c \
  "file '$unpacked/usr/share/icons/hicolor/256x256/apps/jvx-analyzer.png' | grep -q 'PNG image data, 256 x 256'"
# Every tag is shown, the informational and the overridden ones too (their
# reasons are in packaging/lintian-overrides); an error tag that is not
# overridden fails.
lintian_clean() {
  local log="$artifacts/lintian.log"
  lintian --fail-on none --info --display-info --show-overrides "$deb" 2>&1 | grep -v '^running with root privileges' >"$log"
  local status="${PIPESTATUS[0]}"
  grep -E '^[EWIPXO]: ' "$log"
  [[ "$status" == 0 ]] && ! grep -qE '^E: ' "$log"
}
check "lintian: no errors" lintian_clean
# The programs are built with the distribution's hardening flags: a
# hardening tag (no RELRO, no immediate binding, no fortified functions, no
# PIE), at any level and overridden or not, fails.
lintian_hardened() {
  ! grep -E '^[EWIPXO]: [^ ]+: hardening-' "$artifacts/lintian.log"
}
check "lintian: hardening flags" lintian_hardened

# The update tests: the application with the tests' key as the packaged
# version and as a newer one, and a package of the first.
if ! cmake --build "$tree" --target qv_update_test_programs >"$artifacts/update-test-build.log" 2>&1; then
  cat "$artifacts/update-test-build.log"
  failed=$((failed + 1))
  finish
fi
version="$(python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))["version"])' "$root/app.conf.json")"
test_dir="$tree/update-test"
newer="$(cat "$test_dir/newer-version")"
if ! test_deb="$("$root/scripts/package-deb.sh" --bin "$tree/bin" --app "$test_dir/$version/qv-jvx-analyzer" \
  --out "$out/update-test")"; then
  failed=$((failed + 1))
  finish
fi

log="$artifacts/package.log"
QV_PACKAGE_DEB="$deb" QV_UPDATE_TEST_DEB="$test_deb" QV_UPDATE_TEST_DIR="$test_dir" QV_UPDATE_TEST_VERSION="$newer" \
  xvfb-run -a -s "-screen 0 1280x1024x24" \
  node --test --test-reporter=tap --test-concurrency=1 "$root/tests/e2e/package.test.mjs" 2>&1 | tee "$log"
status="${PIPESTATUS[0]}"
p="$(grep -E '^# pass [0-9]+' "$log" | tail -1 | awk '{print $3}')"
f="$(grep -E '^# fail [0-9]+' "$log" | tail -1 | awk '{print $3}')"
p="${p:-0}"
f="${f:-0}"
if [[ "$status" != 0 && "$f" == 0 ]]; then f=1; fi
passed=$((passed + p))
failed=$((failed + f))
finish
