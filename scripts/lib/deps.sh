# Sourced by the scripts: installs the Debian 12 packages the build needs when any is missing.
#
#   oxl_install_deps            the native build and its tests
#   oxl_install_deps pcsc wine  also the end-to-end suites: a private pcscd with real PC/SC
#                               clients and a virtual card, and the Win32 applet under Wine
oxl_install_deps() {
  # libpcsclite-dev: the pcscd reader handler is part of the native build (its API header).
  local packages=(cmake ninja-build g++ clang libclang-rt-14-dev libgtest-dev libgmock-dev
                  libbenchmark-dev pkg-config libpcsclite-dev)
  local group
  for group in "$@"; do
    case $group in
      pcsc) packages+=(pcscd pcsc-tools opensc python3-pyscard
                       vsmartcard-vpicc vsmartcard-vpcd python3-pycryptodome util-linux) ;;
      wine) packages+=(g++-mingw-w64-x86-64-win32 binutils-mingw-w64-x86-64 wine wine64
                       fonts-wine xvfb xdotool socat imagemagick) ;;
      *) echo "oxl_install_deps: unknown group $group" >&2; return 1 ;;
    esac
  done
  local missing=() p
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "== installing: ${missing[*]}" >&2
  local sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq "${missing[@]}"
}
