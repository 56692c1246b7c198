# Sourced by the end-to-end suite and the benchmarks: a private pcscd that never touches the
# system one. pcscd binds the fixed socket /run/pcscd/pcscd.comm, so it runs in a mount
# namespace of its own where a folder of ours is bound over /run; clients reach it through
# PCSCLITE_CSOCK_NAME.
#
#   oxl_pcscd_start CONF_DIR RUN_DIR LOG   starts it on the reader.conf.d folder CONF_DIR, its
#                                          /run in RUN_DIR, its debug and APDU log in LOG; sets
#                                          OXL_PCSCD_PID and exports PCSCLITE_CSOCK_NAME
#   oxl_pcscd_ready LOG                    waits (10 s at most) until it serves clients
#   oxl_pcscd_stop                         ends it by its pid and returns its exit status

oxl_pcscd_start() {
  local conf=$1 run=$2 log=$3
  if ! unshare --mount --propagation private true 2>"$log"; then
    echo "a private pcscd needs a mount namespace (unshare): $(cat "$log")" >&2
    return 1
  fi
  mkdir -p "$run"
  unshare --mount --propagation private sh -c \
    'mount --bind "$1" /run && mkdir -p /run/pcscd && exec pcscd --foreground --debug --apdu --config "$2"' \
    sh "$run" "$conf" >"$log" 2>&1 &
  OXL_PCSCD_PID=$!
  export PCSCLITE_CSOCK_NAME=$run/pcscd/pcscd.comm
}

oxl_pcscd_ready() {
  local log=$1 i
  for i in $(seq 100); do
    if [ -S "$PCSCLITE_CSOCK_NAME" ] && grep -q "daemon ready" "$log"; then return 0; fi
    kill -0 "$OXL_PCSCD_PID" 2>/dev/null || { echo "pcscd ended:" >&2; cat "$log" >&2; return 1; }
    sleep 0.1
  done
  echo "pcscd not ready after 10 s" >&2
  return 1
}

oxl_pcscd_stop() {
  [ -n "${OXL_PCSCD_PID:-}" ] || return 0
  kill "$OXL_PCSCD_PID" 2>/dev/null
  wait "$OXL_PCSCD_PID" 2>/dev/null
  local status=$?
  OXL_PCSCD_PID=
  return $status
}
