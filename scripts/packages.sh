# Installs the Debian packages named as arguments when any is missing (run as root).
install_missing_packages() {
    local missing=()
    local package
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -ne 0 ]; then
        echo "Missing Debian packages: ${missing[*]}" >&2
        echo "Install them as root: apt-get install --no-install-recommends ${missing[*]}" >&2
        return 1
    fi
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

BUILD_PACKAGES=(cmake ninja-build g++ pkg-config qt6-base-dev qt6-base-dev-tools libgl-dev libvulkan-dev
                libicu-dev libxcb1-dev qt6-translations-l10n fonts-noto-cjk qt6-wayland)
DISPLAY_PACKAGES=(xvfb openbox x11-utils xdotool imagemagick)
TEST_PACKAGES=(fonts-noto-core fonts-noto-color-emoji fonts-dejavu-core xclip wmctrl util-linux attr acl dbus-daemon dbus-bin fcitx5 fcitx5-anthy fcitx5-frontend-qt6
               x11-session-utils x11-xserver-utils desktop-file-utils appstream man-db weston xwayland
               at-spi2-core gir1.2-atspi-2.0 python3-gi orca python3-fusepy fuse3 fusefat dosfstools
               libc-l10n clang libclang-rt-14-dev)

build_quorvel() {
    local top=$1
    cmake -S "$top" -B "$top/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build "$top/build" -j"$(nproc)"
}

# The fuzz targets, every library under the sanitizers, in a Clang build of their own.
build_fuzz_targets() {
    local top=$1
    CC=clang CXX=clang++ cmake -S "$top" -B "$top/build-fuzz" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DQUORVEL_FUZZ=ON >/dev/null
    cmake --build "$top/build-fuzz" --target fuzz_targets -j"$(nproc)"
}
