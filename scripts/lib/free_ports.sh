# Sourced by the end-to-end suites and the benchmarks: loopback ports that nothing holds.
#
#   oxl_free_ports [COUNT]   prints the first of COUNT (default 1) consecutive TCP ports that
#                            are free on 127.0.0.1 now (a program may still take one before
#                            the caller does); fails with a message after 100 tries
oxl_free_ports() {
  if ! [[ ${1:-1} =~ ^[1-9][0-9]{0,3}$ ]]; then
    echo "usage: oxl_free_ports [COUNT], COUNT from 1 to 9999" >&2
    return 2
  fi
  /usr/bin/python3 - "${1:-1}" <<'PY'
import socket
import sys

count = int(sys.argv[1])
for _ in range(100):
    held = []
    try:
        for i in range(count):
            held.append(socket.socket())
            held[-1].bind(("127.0.0.1", held[0].getsockname()[1] + i if i else 0))
        print(held[0].getsockname()[1])
        sys.exit(0)
    except (OSError, OverflowError):
        pass
    finally:
        for s in held:
            s.close()
sys.exit(f"oxl_free_ports: no {count} consecutive free ports found")
PY
}
