# Debian packages the project needs, and a helper that installs the missing ones.
# Sourced by run.sh and test.sh.

BUILD_PACKAGES="g++ cmake make pkg-config liballegro4-dev libasound2-dev libx11-dev libpng-dev libstb-dev
  zlib1g-dev libzstd-dev libpugixml-dev nlohmann-json3-dev libb64-dev nettle-dev"
TEST_PACKAGES="libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth openbox wmctrl
  xdotool x11-utils imagemagick valgrind tiled dpkg-dev file clang-14 libfuzzer-14-dev git acl chromium
  lintian man-db bash-completion cmark-gfm"
# node and npm for the engine tests, installed only where there is no npm (a machine may have
# them from elsewhere, such as NodeSource's nodejs, which Debian's npm package would conflict with).
ENGINE_PACKAGES="nodejs npm"

# Installs whichever of the given packages are not installed yet.
install_missing() {
    local missing=""
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
            missing="$missing $package"
    done
    [ -z "$missing" ] && return 0
    echo "Installing:$missing"
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get update
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends $missing
}

# Installs the game engines the engine tests draw with (tests/engines/package.json, at the
# versions its package-lock.json pins) into FOLDER/node_modules, with the machine's npm.
install_engines() {
    local folder="$1" here
    here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
    command -v npm >/dev/null || install_missing $ENGINE_PACKAGES
    mkdir -p "$folder"
    cp "$here/tests/engines/package.json" "$here/tests/engines/package-lock.json" "$folder/"
    (cd "$folder" && npm ci --no-audit --no-fund --ignore-scripts)
}
