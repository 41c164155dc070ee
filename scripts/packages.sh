# Debian packages the project needs, and a helper that installs the missing ones.
# Sourced by run.sh and test.sh.

BUILD_PACKAGES="g++ cmake make pkg-config liballegro4-dev libasound2-dev libx11-dev libpng-dev libstb-dev
  zlib1g-dev libzstd-dev libpugixml-dev nlohmann-json3-dev libb64-dev nettle-dev"
TEST_PACKAGES="libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth openbox wmctrl
  xdotool x11-utils imagemagick valgrind tiled dpkg-dev file clang-14 libfuzzer-14-dev git acl chromium
  lintian man-db bash-completion cmark-gfm"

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
