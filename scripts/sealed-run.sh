# shellcheck shell=bash
# Sourced by the scripts that run the page's, the window's and the
# package's tests. qv_seal SCRIPT ARGS... runs the rest of SCRIPT in a
# network namespace of its own that has only loopback (unshare -n, as root),
# so that a test reaching for any other address fails at once instead of
# leaving the machine; it starts SCRIPT ARGS again in there, so call it
# after everything that needs the network (the npm installs) and before
# anything else. Inside it returns at once, and so it does after a run
# without a namespace. Where no namespace can be made, it says so on one line
# and the run goes on with the update endpoint override alone.
#
# Either way every program started gets the loopback update endpoint
# (QV_UPDATER_ENDPOINT), and QV_SEALED tells the tests which run this is:
# "namespace" or "override".

qv_loopback_update_endpoint="https://127.0.0.1:9/latest.json"

# The network interfaces of this process's namespace, one a line.
_qv_interfaces() {
  tail -n +3 /proc/net/dev | cut -d: -f1 | tr -d ' '
}

qv_seal() {
  export QV_UPDATER_ENDPOINT="$qv_loopback_update_endpoint"
  unset QV_UPDATER_CA_FILE
  # Inside a namespace with loopback alone (ours, or one made before).
  if [[ "$(_qv_interfaces)" == lo ]]; then
    ip link set lo up 2>/dev/null || true
    export QV_SEALED=namespace
    return 0
  fi
  # A run that could make none: said once, by the outermost script.
  if [[ "${QV_SEALED:-}" == override ]]; then return 0; fi
  local why=""
  if ! command -v unshare >/dev/null; then
    why="no unshare command"
  elif ! command -v ip >/dev/null; then
    why="no ip command (iproute2)"
  elif ! unshare --net -- ip link set lo up 2>/dev/null; then
    why="unshare -n was refused; it needs root"
  fi
  if [[ -n "$why" ]]; then
    echo "sealed run: no network namespace ($why): the tests run with the loopback update endpoint alone"
    export QV_SEALED=override
    return 0
  fi
  export QV_SEALED=namespace
  exec unshare --net -- bash -c 'ip link set lo up && exec bash "$@"' qv-sealed "$@"
}
