#!/usr/bin/env bash
# Sets up everything the tests need, checks the C and C++ sources' format
# (clang-format), builds the tests with AddressSanitizer and
# UndefinedBehaviorSanitizer, runs the fuzz targets for a bounded time, checks
# that the benchmarks build, runs every native test, builds and checks the
# Debian package and then runs the page's tests. Exits non-zero on any
# failure.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
cd "$root"
"$root/scripts/install-deps.sh"
"$root/scripts/build-page.sh"
jobs="$(nproc)"
status=0

# The C and C++ sources against .clang-format ("format: N passed, N failed").
"$root/scripts/check-format.sh" || status=$?

# Release tree: the shipped programs (the filter program linked statically)
# and the benchmarks, which must keep building.
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DQV_TESTS=OFF -DQV_BENCH=ON >/dev/null
cmake --build build/release -j "$jobs"

# Fuzzing: each target for about a minute, several at once.
"$root/scripts/fuzz.sh" "${QV_FUZZ_SECONDS:-60}"

cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQV_SANITIZE=ON -DQV_TESTS=ON >/dev/null
cmake --build build/asan -j "$jobs"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"
# CTest's summary, the Debian package (built from the release tree, its
# checks and its window tests: "package: N passed, N failed"), then the
# page's tests (the logic tables, the page flows and the real window, against
# the release build), which end with the plain line "page: N passed, N
# failed".
ctest --test-dir build/asan -j "$jobs" --output-on-failure || status=$?
"$root/scripts/package-tests.sh" || status=$?
"$root/scripts/page-tests.sh" || status=$?
exit "$status"
