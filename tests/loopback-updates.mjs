// The update endpoint that every program a test or a benchmark starts is
// given (QV_UPDATER_ENDPOINT): an HTTPS address on loopback where nothing
// listens, so the start-up update check fails at once on this machine and
// never asks the resolver for the configured update host. A test of the
// updater gives the address of its own server instead
// (tests/e2e/update-server.mjs), after these. The native tests and
// benchmarks get the same address from CMakeLists.txt
// (QV_TEST_UPDATER_ENDPOINT), the sealed test runs from
// scripts/sealed-run.sh.
export const loopbackUpdateEndpoint = 'https://127.0.0.1:9/latest.json';

// The variables to put into a started program's environment.
export const loopbackUpdates = Object.freeze({ QV_UPDATER_ENDPOINT: loopbackUpdateEndpoint });
