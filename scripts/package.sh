#!/usr/bin/env bash
# package.sh: builds the suite for installation (build/package, Release, no tests) with Debian's
# hardening build flags and makes the Debian package with cpack; prints the path of the .deb
# (install: apt install ./FILE). SUITE_MAINTAINER="Name <address>" names the package's maintainer.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh" build deb
build=$top/build/package

# Debian's build flags with every hardening feature, and stack clash protection, which dpkg
# adds itself to hardening=+all from version 1.22 on.
cd "$top"
flag() { DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get "$1"; }
cxxflags="$(flag CXXFLAGS) $(flag CPPFLAGS)"
[[ " $cxxflags " == *" -fstack-clash-protection "* ]] || cxxflags+=" -fstack-clash-protection"
flags=(-DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF "-DCMAKE_CXX_FLAGS=$cxxflags"
       "-DCMAKE_EXE_LINKER_FLAGS=$(flag LDFLAGS)")
if [ -n "${SUITE_MAINTAINER:-}" ]; then flags+=("-DSUITE_MAINTAINER=$SUITE_MAINTAINER"); fi

cmake -S "$top" -B "$build" -G Ninja "${flags[@]}" > /dev/null
cmake --build "$build" -j "${JOBS:-$(nproc)}"
rm -f "$build"/*.deb
(cd "$build" && cpack -G DEB > cpack.log 2>&1) || { tail -n 20 "$build/cpack.log"; exit 1; }
deb=$(ls "$build"/*.deb)
dpkg-deb --info "$deb" | sed -n 's/^ \(Package\|Version\|Architecture\|Depends\|Recommends\): /\1: /p'
echo "$deb"
