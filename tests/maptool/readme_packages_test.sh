#!/usr/bin/env bash
# The README's "Build and install" section lists the Debian packages the
# build needs as scripts/packages.sh does, in its order.
# Usage: readme_packages_test.sh SOURCE_TREE
set -euo pipefail
. "$1/scripts/packages.sh"
listed="$(awk '/^## /{in_section = ($0 == "## Build and install")}
    in_section && /^    / {print; found = 1; next} found {exit}' "$1/README.md")"
[ -n "$listed" ] || { echo "the README's Build and install section lists no packages"; exit 1; }
read -ra listed_words <<<"$listed"
read -ra build_words <<<"$(tr '\n' ' ' <<<"$BUILD_PACKAGES")"
if [ "${listed_words[*]}" != "${build_words[*]}" ]; then
    echo "the README lists:             ${listed_words[*]}"
    echo "packages.sh's BUILD_PACKAGES: ${build_words[*]}"
    exit 1
fi
echo "the README lists the ${#build_words[@]} build packages of packages.sh"
