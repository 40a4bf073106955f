# Shared by scripts/run and scripts/test: install what is missing, build.
# Sourced, not run.

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# Fonts: Liberation Sans for Arial (and Hebrew), WenQuanYi for Chinese and
# Japanese, DejaVu Sans for Arabic and symbols, Noto's UI faces for
# Devanagari, Thai and the other scripts of South and South-East Asia.
BUILD_PACKAGES=(
    g++ cmake ninja-build pkg-config
    libsdl2-dev libsdl2-ttf-dev libutf8proc-dev libfontconfig-dev libxxhash-dev zlib1g-dev
    libharfbuzz-dev libfribidi-dev
    libatk1.0-dev libatk-bridge2.0-dev libdbus-1-dev
    fonts-liberation2 fonts-wqy-microhei fonts-dejavu-core fonts-noto-ui-core
)
# pango-view draws the texts that shaped scripts are compared with, and the
# colour emoji font is the one whose bitmaps must be scaled to a row.
# weston runs the board on SDL's Wayland driver in the tests; there SDL shows
# the board's software-drawn frames through OpenGL, which Mesa draws without
# a GPU (libGL, EGL, swrast). libdecor's cairo plug-in draws the title bar
# an ordinary desktop gives that window, so the tests see it as users do.
TEST_PACKAGES=(
    libgtest-dev libbenchmark-dev python3
    xvfb xdotool imagemagick x11-utils
    dbus dbus-daemon ibus ibus-m17n m17n-db
    at-spi2-core python3-pyatspi
    weston libegl1 libegl-mesa0 libgl1 libgl1-mesa-dri libdecor-0-plugin-1-cairo
    clang libclang-rt-14-dev
    desktop-file-utils appstream dpkg-dev man-db
    pango1.0-tools fonts-noto-color-emoji
)

# Installs the Debian packages of the arguments that are not installed yet;
# nothing at all when every one is there.
install_missing() {
    local missing=()
    local pkg
    for pkg in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$pkg")
        fi
    done
    if [ "${#missing[@]}" -eq 0 ]; then
        return 0
    fi
    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        sudo=(sudo)
    fi
    echo "Installing missing packages: ${missing[*]}"
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends \
        "${missing[@]}"
}

# Configures and builds a preset (release by default) in its build directory.
build_preset() {
    local preset="${1:-release}"
    cmake --preset "$preset" -S "$ROOT" >/dev/null &&
        cmake --build --preset "$preset" --parallel "$(nproc)"
}
