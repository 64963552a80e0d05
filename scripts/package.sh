#!/usr/bin/env bash
# Builds the Debian package from the tree and leaves zarn_VERSION_amd64.deb
# in the tree's top folder, checked by lintian.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --package

# The package's version is the project's one version number.
version=$(sed -n 's/^project(zarn VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
when=$(git log -1 --format=%ct 2>/dev/null || date +%s)
cat > debian/changelog <<CHANGES
zarn ($version) unstable; urgency=medium

  * Release $version.

 -- zarn developers <maintainers@users.noreply.c-seed-465d9c98.example>  $(date -R -u -d "@$when")
CHANGES

# dpkg-buildpackage writes its results beside the tree: build in a copy of the
# tracked files so that nothing lands outside the tree and the work tree's
# own build folders stay out of the package.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/zarn"
git ls-files -z | xargs -0 cp --parents -t "$work/zarn"
cp debian/changelog "$work/zarn/debian/changelog"
(cd "$work/zarn" && dpkg-buildpackage -b -us -uc -j"$(nproc)" >"$work/build.log" 2>&1) \
    || { tail -n 60 "$work/build.log"; exit 1; }
deb="zarn_${version}_amd64.deb"
cp "$work/$deb" .
lintian --fail-on error,warning --suppress-tags-from-file debian/lintian-accepted "$deb"
echo "$deb"
