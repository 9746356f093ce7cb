#!/usr/bin/env bash
# Installs everything the build, the programs and the tests need (Debian 12), then proves
# it: a throw-away configure of the project must succeed, or the script stops and names
# what is missing (scripts/setup.sh --sanitize adds the sanitizer and fuzz tools).
# Idempotent: installs nothing when every package is already there.
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(
  # compiler and build tools
  build-essential cmake pkg-config git ccache
  # Qt 6 (Qt Charts' CMake files need Qt6OpenGL's, which only the -dev package brings)
  qt6-base-dev qt6-base-dev-tools qt6-charts-dev libqt6opengl6-dev
  libgl1-mesa-dev libxkbcommon-dev qt6-qpa-plugins libqt6svg6
  # serial port list and hot-plug
  libudev-dev udev
  # tests: GoogleTest, pty pairs, a virtual X server, network namespaces
  libgtest-dev googletest socat xvfb xauth iproute2 python3 procps
  # XMODEM/YMODEM tests talk to the lrzsz programs (sz, rz, sx, rx, sb, rb)
  lrzsz
  # packaging and checking desktop entries
  dpkg-dev file desktop-file-utils
  # the Chinese interface needs a font that has the glyphs
  fonts-noto-cjk fonts-wqy-microhei
)

# The sanitizer and fuzz builds (test.sh --sanitize, fuzz.sh) also need clang, its
# sanitizer and libFuzzer runtimes, and llvm-symbolizer for readable stack traces.
if [ "${1:-}" = "--sanitize" ]; then
  PACKAGES+=(clang-14 libclang-rt-14-dev llvm-14)
fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" != 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Proof: configure the project in a scratch folder. A package list that misses something
# fails here, with CMake's own words about what it could not find, rather than half-way
# through a build.
probe=$(mktemp -d "${TMPDIR:-/tmp}/tarvic-setup-probe.XXXXXX")
trap 'rm -rf "$probe"' EXIT
if ! cmake -S . -B "$probe" -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$probe.log" 2>&1; then
  echo "setup.sh: the packages are installed but the project does not configure." >&2
  echo "setup.sh: what CMake could not find:" >&2
  grep -E 'Could not find|not found|Could NOT find|No package|CMake Error|Failed to find' "$probe.log" \
    | sed 's/^/  /' | head -20 >&2
  echo "setup.sh: full configure log: $probe.log" >&2
  exit 1
fi
rm -f "$probe.log"
