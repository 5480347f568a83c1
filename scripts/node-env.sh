# Sourced by the scripts that build or test the page: installs the pinned
# Node.js and npm of tools/node (the system's Node.js only bootstraps them)
# and puts them first on PATH. Also defines qv_npm_ci DIR, which installs a
# folder's locked packages with that npm unless they are already in place.

qv_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
qv_node_dir="$qv_root/tools/node"

# A folder's packages are in place when the lock file they were installed
# from is the one there now; the stamp holds that lock file's checksum.
_qv_npm_ci_with() {
  local npm_cmd="$1" dir="$2"
  local stamp="$dir/node_modules/.qv-installed"
  local want
  want="$(sha256sum "$dir/package-lock.json" | cut -d' ' -f1)"
  if [[ -f "$stamp" && "$(cat "$stamp")" == "$want" ]]; then
    return 0
  fi
  (cd "$dir" && "$npm_cmd" ci --no-audit --no-fund --loglevel=error) || return 1
  echo "$want" >"$stamp"
}

if ! _qv_npm_ci_with npm "$qv_node_dir"; then
  echo "Could not install the pinned Node.js (tools/node)" >&2
  return 1
fi
export PATH="$qv_node_dir/node_modules/.bin:$PATH"
if [[ "$(node --version)" != v24.* ]]; then
  echo "The pinned Node.js did not start: $(node --version 2>&1)" >&2
  return 1
fi

qv_npm_ci() {
  _qv_npm_ci_with npm "$1"
}
