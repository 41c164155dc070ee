#!/usr/bin/env bash
# The README's "Build and install" section lists the Debian packages the
# build needs as scripts/packages.sh does, in its order.
# Usage: readme_packages_test.sh SOURCE_TREE
set -euo pipefail
. "$1/scripts/packages.sh"
listed="$(awk '/^## /{in_section = ($0 == "## Build and install")}
    in_section && /^    / {print; found = 1; next} found {exit}' "$1/README.md")"
[ -n "$listed" ] || { echo "the README's Build and install section lists no packages"; exit 1; }
# shellcheck disable=SC2086  # word splitting is the point: one package a word
if [ "$(echo $listed)" != "$(echo $BUILD_PACKAGES)" ]; then
    echo "the README lists:      $(echo $listed)"
    echo "packages.sh's BUILD_PACKAGES: $(echo $BUILD_PACKAGES)"
    exit 1
fi
echo "the README lists the $(echo $BUILD_PACKAGES | wc -w) build packages of packages.sh"
