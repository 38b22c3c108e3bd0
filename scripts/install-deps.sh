#!/usr/bin/env bash
# Installs the Debian packages of the chosen lists that are missing. Idempotent; runs as root or
# through sudo.
#
#   scripts/install-deps.sh [--run] [--build] [--demo] [--test]
#
#   --run    what the installed program needs
#   --build  what building the program needs (-DTORVANE_BUILD_TESTS=OFF)
#   --demo   the simulated service and a private keyring and display for scripts/demo.sh
#   --test   the tests, fuzzing and packaging checks (includes --demo)
#
# Without an option it installs every list.
set -euo pipefail

run=(
  libqt6core6 libqt6gui6 libqt6widgets6 libqt6network6 libqt6dbus6
  libqt6webenginewidgets6 libqt6webenginecore6 libqt6webenginecore6-bin
  libqt6svg6 qt6-qpa-plugins qt6-translations-l10n libqt6keychain1 libcurl4 ca-certificates
  fonts-noto-cjk gnome-keyring xdg-utils desktop-file-utils
)
build=(
  cmake g++ pkg-config ninja-build
  qt6-base-dev qt6-base-dev-tools qt6-webengine-dev qt6-webengine-dev-tools
  libcurl4-openssl-dev qtkeychain-qt6-dev libssl-dev librsvg2-bin rapidjson-dev
  qt6-l10n-tools qt6-tools-dev
)
demo=(
  libcpp-httplib-dev libssl-dev gnome-keyring dbus xvfb
)
test=(
  "${demo[@]}"
  dpkg-dev file appstream lintian desktop-file-utils clang-14 libclang-rt-14-dev lld
  nginx curl openssl python3 xvfb xauth dbus-x11 xdg-utils libgl1-mesa-dri
)

wanted=()
while [ $# -gt 0 ]; do
  case "$1" in
    --run) wanted+=("${run[@]}") ;;
    --build) wanted+=("${build[@]}") ;;
    --demo) wanted+=("${demo[@]}") ;;
    --test) wanted+=("${test[@]}") ;;
    -h|--help) sed -n '2,12p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "install-deps.sh: unknown option '$1' (try --help)" >&2; exit 2 ;;
  esac
  shift
done
[ ${#wanted[@]} -gt 0 ] || wanted=("${run[@]}" "${build[@]}" "${test[@]}")

missing=()
for p in $(printf '%s\n' "${wanted[@]}" | sort -u); do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
$sudo apt-get update -q
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
