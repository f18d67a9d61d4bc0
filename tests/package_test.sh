#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the single .deb of CPack from the build folder and checks its contents
# and its version.
#   tests/package_test.sh BUILD VERSION
set -euo pipefail
build=$1
version=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$build" && cpack -G DEB -B "$work" >/dev/null)
deb=$(find "$work" -maxdepth 1 -name '*.deb' | head -n 1)
[ -n "$deb" ]
contents=$(dpkg-deb -c "$deb")
for path in ./usr/bin/quorvin ./usr/include/quorvin/quorvin.h ./usr/share/man/man1/quorvin.1 \
            ./usr/lib/libQuorvinLZH.so.1.0.0.1 ./usr/lib/libQuorvinLZARI.so.1.0.0.1 ./usr/lib/libQuorvinLZW.so.1.0.0.1 \
            ./usr/lib/libQuorvinLZH.so.1 ./usr/lib/libquorvin.so.$version ./usr/lib/pkgconfig/QuorvinLZW.pc ./usr/lib/cmake/Quorvin/QuorvinConfig.cmake \
            ./usr/lib/cmake/Quorvin/QuorvinConfigVersion.cmake ./usr/include/quorvin/api.h ./usr/lib/libquorvin.so.1 \
            ./usr/lib/libquorvin.a ./usr/lib/pkgconfig/quorvin.pc ./usr/include/quorvin/version.h; do
  grep -q " $path\( \|$\)" <<<"$contents" || { echo "missing from the package: $path"; echo "$contents"; exit 1; }
done
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || { echo "package version: $(dpkg-deb -f "$deb" Version)"; exit 1; }
dpkg-deb -f "$deb" Package Version
echo "package: contents as expected"
