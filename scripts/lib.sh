# Shared by the scripts: root of the checkout and the installation of what is missing.
QX_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
QX_JOBS=${QX_JOBS:-$(nproc 2>/dev/null || echo 2)}

# -h or --help anywhere among a script's arguments: its usage on standard
# output, and the script ends.
qx_help() {
  local a
  for a in "$@"; do
    case "$a" in -h|--help) usage; exit 0 ;; esac
  done
}

# A script's options, read before it installs or builds anything: -h or
# --help, wherever it stands, prints its usage (the script's function
# `usage`) on standard output and ends it; an argument beginning with '-' that the script does not take,
# or more than `max` arguments, prints the usage on standard error and ends
# it with 2. The script reads its other arguments itself.
#   qx_options max "$@"
qx_options() {
  local max=$1 a
  shift
  qx_help "$@"
  for a in "$@"; do
    case "$a" in
      -*) echo "scripts/$(basename "$0"): unknown option $a" >&2; usage >&2; exit 2 ;;
    esac
  done
  if [ $# -gt "$max" ]; then
    echo "scripts/$(basename "$0"): too many arguments" >&2
    usage >&2
    exit 2
  fi
}

# What a path that is there and is no regular file is, as a message names
# it: "a folder", "a named pipe", "a socket", "a device"; nothing for a
# regular file or a path where nothing is. A file a script writes anew is
# refused when it is one of these, never removed or written into.
qx_kind_of_non_file() {
  local path=$1
  if [ -d "$path" ]; then echo "a folder"
  elif [ -p "$path" ]; then echo "a named pipe"
  elif [ -S "$path" ]; then echo "a socket"
  elif [ -c "$path" ] || [ -b "$path" ]; then echo "a device"
  elif [ -e "$path" ] && [ ! -f "$path" ]; then echo "something else"
  fi
}

# Debian packages every build needs.
QX_BUILD_PACKAGES=(cmake ninja-build g++ ccache pkg-config libgtest-dev libgmock-dev qt6-base-dev
  libbenchmark-dev libpugixml-dev libusb-1.0-0-dev libxml2-dev umockdev libumockdev-dev strace)

# The compiler cache serves rebuilds and every other clone of the tree: paths
# are hashed relative to the clone's root and the working folder is left out,
# so a fresh clone in another folder (CI's) hits what the developer compiled.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$QX_ROOT}
export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-20G}

qx_sudo() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# Installs the packages that dpkg does not know as installed; apt-get update runs once first.
qx_ensure_packages() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  qx_sudo apt-get update -qq
  qx_sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# Configures and builds one preset. CMake reads the presets from the current
# folder, so this runs in the root whatever folder the script was started in.
qx_build() {
  local preset=$1
  (cd "$QX_ROOT" && cmake --preset "$preset" >/dev/null && cmake --build --preset "$preset" -j"$QX_JOBS")
}

# Keeps a script's programs apart from whatever the user runs meanwhile: the
# lock folders of named objects and of the simulated USB interface follow
# XDG_RUNTIME_DIR, so with a runtime folder of their own the script's
# simulated interfaces are not held by the user's Nimbrel, nor the user's by
# the script's. The folder is made empty with mode 0700; the caller removes it.
qx_own_runtime_dir() {
  rm -rf "$1"
  mkdir -p "$(dirname "$1")"
  mkdir -m 0700 "$1"
  export XDG_RUNTIME_DIR=$1
}
