#!/usr/bin/env bash
# Builds the Debian package of Lumivo: a Release build of the program alone in build-package/,
# installed under /usr, packed by CPack with the dependencies dpkg-shlibdeps finds.
#   bash scripts/package.sh     ->  build-package/lumivo_<version>_<arch>.deb
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=build-package
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DLUMIVO_BUILD_TESTS=OFF -DLUMIVO_BUILD_BENCH=OFF "${launcher[@]}"
cmake --build "$build_dir" -j"$(nproc)" --target lumivo
rm -f "$build_dir"/lumivo_*.deb
(cd "$build_dir" && cpack -G DEB)
deb=$(ls "$build_dir"/lumivo_*.deb)
echo "package.sh: $deb"
dpkg-deb --field "$deb" Package Version Architecture Depends
