#!/usr/bin/env bash
# Installs the Debian packages the program, its tests and its tools need, only those missing.
set -euo pipefail
packages=(
  g++ cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev libqt6svg6 libgl-dev qt6-translations-l10n
  libcups2-dev cups cups-client cups-bsd printer-driver-cups-pdf
  libzint-dev zbar-tools
  python3
  poppler-utils fonts-ocr-b fonts-ipafont-gothic fonts-ipafont-mincho
  xvfb xauth imagemagick xdotool
  clang libclang-rt-14-dev
  dpkg-dev file appstream desktop-file-utils man-db bsdextrautils
  lintian binutils
  printer-driver-gutenprint printer-driver-escpr printer-driver-hpcups printer-driver-brlaser printer-driver-foo2zjs openprinting-ppds foomatic-db-compressed-ppds cups-filters cups-ppdc cups-ipp-utils dbus-daemon ghostscript
  libharfbuzz-dev libharfbuzz-subset0 zlib1g-dev libfontconfig-dev qpdf ghostscript
  at-spi2-core python3-pyatspi dbus dbus-daemon dbus-bin dbus-session-bus-common xdg-utils shared-mime-info libglib2.0-bin
  libqt6sql6-sqlite libqt6sql6-psql postgresql
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo=""
  [[ $(id -u) -ne 0 ]] && sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -q -o DPkg::Lock::Timeout=300
  $sudo apt-get install -y -q --no-install-recommends -o DPkg::Lock::Timeout=300 "${missing[@]}"
fi
