#!/usr/bin/env bash
# Installs every Debian package the project needs. Idempotent; runs as root or through sudo.
set -euo pipefail
packages=(
  cmake g++ make pkg-config ninja-build
  qt6-base-dev qt6-base-dev-tools qt6-tools-dev qt6-tools-dev-tools
  qt6-webengine-dev qt6-webengine-dev-tools libqt6webenginecore6-bin
  libcurl4-openssl-dev qtkeychain-qt6-dev libcpp-httplib-dev libssl-dev openssl ca-certificates
  fonts-noto-cjk libqt6svg6
  gnome-keyring dbus dbus-x11 xvfb xauth xdg-utils desktop-file-utils
  nginx curl
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
$sudo apt-get update -q
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
