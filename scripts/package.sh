#!/usr/bin/env bash
# Builds the Debian package tarvic_<version>_amd64.deb into the project's root folder.
# Uses its own build folder (build-package, Release, installed under /usr).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
BUILD_DIR=${PACKAGE_BUILD_DIR:-build-package}
JOBS=${JOBS:-$(nproc)}
# Only the programs and the manual page are built; the tests and benchmarks are not part of the package.
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON >/dev/null
cmake --build "$BUILD_DIR" -j"$JOBS" --target tarvic tarvic-isp modfinder manpages
(cd "$BUILD_DIR" && cpack -G DEB -B "$PWD/cpack" >/dev/null)
deb=$(ls -t "$BUILD_DIR"/cpack/tarvic_*.deb | head -n 1)
cp "$deb" .
echo "built $(basename "$deb"):"
dpkg-deb --field "$(basename "$deb")" Package Version Architecture Depends Recommends
