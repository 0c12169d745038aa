#!/usr/bin/env bash
# Installs the Debian packages that building (with "package", also packaging;
# with "test", testing) Pelkorin needs, when they are missing. Uses sudo when
# not run as root.
set -euo pipefail

packages=(cmake make g++ pkg-config qt6-base-dev qt6-qpa-plugins libgl-dev fonts-dejavu-core
  libgtest-dev attr lame libglib2.0-dev shared-mime-info libcanberra-dev
  sound-theme-freedesktop libxcb1-dev libfontconfig-dev zlib1g-dev)
if [ "${1:-}" = "package" ] || [ "${1:-}" = "test" ]; then
  # CPack's Debian package: its Depends from dpkg-shlibdeps, which it runs on
  # the files that `file` tells are programs and libraries; Debian's build
  # flags from dpkg-buildflags.
  packages+=(dpkg-dev file)
fi
if [ "${1:-}" = "test" ]; then
  # The package is checked as Debian checks packages (lintian, and its
  # metainfo by appstreamcli).
  packages+=(lintian appstream)
  # Independent tag tools (mutagen, TagLib) check our files; a FAT image stands
  # for a USB stick; an X server and a window manager
  # check the window as a desktop user meets it, with a file manager to drag
  # from and its widgets found over AT-SPI on a session bus of its own (and
  # libfm's modules, without which pcmanfm shows no file-manager actions;
  # Nemo for its own actions; a dark Qt style to read the window in); clang
  # builds the fuzzers.
  packages+=(e2fsprogs util-linux id3v2 libimage-exiftool-perl python3-mutagen
    xvfb xauth openbox xdotool x11-utils imagemagick clang libclang-rt-14-dev
    desktop-file-utils pcmanfm libfm-modules nemo dbus-x11 dbus-daemon dbus-bin at-spi2-core python3-pyatspi
    gir1.2-atspi-2.0 python3-gi x11-xkb-utils adwaita-qt6 python3-taglib dosfstools)
  # A real notification service, for the undo's notification and its Redo.
  packages+=(dunst)
  # A Wayland compositor with XWayland and Qt's Wayland plug-in: the window
  # as a GNOME, KDE or sway user meets it.
  packages+=(weston xwayland qt6-wayland)
  # The order of a batch's system calls (its journal synced before each
  # song is written).
  packages+=(strace)
  # The load under which scripts/loaded-runs.sh looks for flaky tests.
  packages+=(stress-ng)
  # The scripts' linter.
  packages+=(shellcheck)
  # A file system that answers each call after a delay, as a network share
  # does: the benchmark's share rows and the batch's test on it.
  packages+=(libfuse3-dev fuse3)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
# Another install may hold the package lock (a second checkout set up at the
# same time): wait for it rather than fail.
apt=(apt-get -o DPkg::Lock::Timeout=600)
"${sudo[@]}" "${apt[@]}" update -qq
"${sudo[@]}" "${apt[@]}" install -y -qq --no-install-recommends "${missing[@]}"
