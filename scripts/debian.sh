#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian packages of debian/ (dpkg-buildpackage -us -uc -b) from
# a copy of the tree in build-debian/, and runs lintian on them: no error
# and at most three warnings, each explained by an override in debian/
# (the overridden tags are shown as O: lines, with their reasons).
#   scripts/debian.sh            build and lint
#   scripts/debian.sh --check    then install the packages, use them (the
#                                command, pkg-config, a C and a C++ program,
#                                CMake's find_package, import quorvin) and
#                                purge them, checking that no file is left
# DEB_BUILD_OPTIONS goes to the build as it is ("nocheck parallel=5" in CI,
# which runs the tests elsewhere); JOBS, when set, adds parallel=JOBS.
# --check installs into the system, so it needs root.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
check=false
[ "${1:-}" = --check ] && check=true

scripts/install-deps.sh debian
options=${DEB_BUILD_OPTIONS:-}
if [ -n "${JOBS:-}" ] && [[ "$options" != *parallel=* ]]; then
  options="$options parallel=$JOBS"
fi
profiles=
[[ " $options " == *" nocheck "* ]] && profiles=nocheck

version=$(dpkg-parsechangelog -l debian/changelog -S Version)
upstream=${version%-*}
out=$root/build-debian
rm -rf "$out"
src=$out/quorvin-$upstream
mkdir -p "$src"
# The tree as git sees it: tracked files and new ones that are not ignored.
git ls-files -z --cached --others --exclude-standard | while IFS= read -r -d '' name; do
  [ -f "$name" ] && printf '%s\0' "$name"
done | tar --null -T - -cf - | tar -xf - -C "$src"

echo "== dpkg-buildpackage -us -uc -b (DEB_BUILD_OPTIONS=${options# })"
(cd "$src" && dpkg-checkbuilddeps ${profiles:+-P "$profiles"})
(cd "$src" && DEB_BUILD_OPTIONS="${options# }" dpkg-buildpackage -us -uc -b ${profiles:+-P"$profiles"} \
  > "$out/build.log" 2>&1) || { tail -n 60 "$out/build.log"; exit 1; }
changes=$(ls "$out"/quorvin_"$version"_*.changes)
ls "$out"/*.deb | sed "s|^$out/|  |"

echo "== lintian"
lintian --fail-on error --show-overrides --tag-display-limit 0 "$changes" | tee "$out/lintian.log"
warnings=$(grep -c '^W: ' "$out/lintian.log" || true)
if grep -q '^E: ' "$out/lintian.log" || [ "$warnings" -gt 3 ]; then
  echo "lintian: errors, or $warnings warnings (at most 3)"; exit 1
fi
tags=$(sed -n 's/^O: [^:]*: \([^ ]*\).*/\1/p' "$out/lintian.log" | sort -u | paste -sd ' ')
echo "lintian: no error, $warnings warnings; overridden, with their reasons above: ${tags:-none}"

$check || exit 0
exec tests/debian_test.sh "$out" "$root"
