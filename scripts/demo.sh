#!/usr/bin/env bash
# The client on its demo: the simulated service on 127.0.0.1 with the demo catalogue, the client
# pointed at it, and the demo purchase handed over through the URL scheme as the web site would
# (a second launch with the torvanedwformac:// address).
#
#   bash scripts/demo.sh [--home DIR | --my-home] [--headless] [--screenshot FILE]
#
#   --home DIR         keep the demo's settings and downloads in DIR (created if missing)
#   --my-home          use your own home: your settings and download folder
#   --headless         run on a virtual display (the default when there is no display), wait
#                      until every file is in place, then stop
#   --screenshot FILE  save a picture of the window (PNG) while the files download
#
# Without --home or --my-home the demo uses a new temporary home, so it never touches your
# settings, keyring or download folder; it prints where the files go.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
home_mode=temp
home_dir=""
headless=auto
screenshot=""
while [ $# -gt 0 ]; do
  case "$1" in
    --home) home_mode=dir; home_dir=${2:?--home needs a folder}; shift 2 ;;
    --my-home) home_mode=mine; shift ;;
    --headless) headless=yes; shift ;;
    --screenshot) screenshot=${2:?--screenshot needs a file name}; shift 2 ;;
    -h|--help) sed -n '2,16p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "demo.sh: unknown option '$1' (try --help)" >&2; exit 2 ;;
  esac
done
if [ "$headless" = auto ]; then
  if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then headless=no; else headless=yes; fi
fi
if [ -n "$screenshot" ]; then
  case "$screenshot" in /*) ;; *) screenshot="$PWD/$screenshot" ;; esac
  mkdir -p "$(dirname "$screenshot")"
fi

echo "== Installing what is missing"
"$root/scripts/install-deps.sh"
if [ "$headless" = yes ] && ! command -v Xvfb >/dev/null; then
  echo "demo.sh: no display and no Xvfb" >&2; exit 1
fi

echo "== Building"
build="${TORVANE_BUILD_DIR:-$root/build}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target torvane-downloader torvane-devservice
client="$build/src/gui/torvane-downloader"
service="$build/tools/devservice/torvane-devservice"
catalog="$root/tools/devservice/demo-catalog.json"

work=$(mktemp -d /tmp/torvane-demo.XXXXXX)
pids=()
stop_all() {
  for (( i=${#pids[@]}-1; i>=0; i-- )); do
    kill "${pids[$i]}" 2>/dev/null || true
    wait "${pids[$i]}" 2>/dev/null || true
  done
  pids=()
}
trap stop_all EXIT
trap 'exit 130' INT TERM

case "$home_mode" in
  temp) home_dir="$work/home" ;;
  dir) mkdir -p "$home_dir"; home_dir=$(cd "$home_dir" && pwd) ;;
esac
if [ "$home_mode" != mine ]; then
  export HOME="$home_dir" XDG_CONFIG_HOME="$home_dir/.config" XDG_DATA_HOME="$home_dir/.local/share" \
         XDG_CACHE_HOME="$home_dir/.cache" XDG_RUNTIME_DIR="$work/run"
  mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME"
  mkdir -m 700 -p "$XDG_RUNTIME_DIR"
  # The credential store belongs to your own session: the demo keeps away from it.
  unset DBUS_SESSION_BUS_ADDRESS
fi
if [ "$(id -u)" = 0 ]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi

echo "== Starting the simulated service"
mkdir -p "$work/service"
"$service" --catalog "$catalog" --state-dir "$work/service" --port 0 --ignore-stdin >"$work/service.log" 2>&1 &
pids+=($!)
port=""
for _ in $(seq 1 100); do
  port=$(sed -n 's/^LISTENING \([0-9]*\).*/\1/p' "$work/service.log" | head -n1)
  [ -n "$port" ] && break
  kill -0 "${pids[0]}" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$port" ]; then cat "$work/service.log" >&2; echo "demo.sh: the service did not start" >&2; exit 1; fi
export TORVANE_API_HOST="127.0.0.1:$port" TORVANE_WEB_HOST="127.0.0.1:$port"
export TORVANE_CA_FILE="$work/service/cert.pem" TORVANE_SIGNING_KEY="${TORVANE_SIGNING_KEY:-zubtorvan}"
echo "   https://127.0.0.1:$port (log: $work/service.log)"

if [ "$headless" = yes ]; then
  echo "== Starting a virtual display"
  exec 3>"$work/display"
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
  pids+=($!)
  exec 3>&-
  for _ in $(seq 1 100); do [ -s "$work/display" ] && break; sleep 0.1; done
  [ -s "$work/display" ] || { echo "demo.sh: Xvfb did not start" >&2; exit 1; }
  export DISPLAY=":$(head -n1 "$work/display")"
  export QT_QPA_PLATFORM=xcb
fi

download_folder="$HOME/Downloads/torvanedownload/"
stored=$(sed -n 's/^downloadPath=//p' "${XDG_CONFIG_HOME:-$HOME/.config}/com.torvane.downloader.conf" 2>/dev/null | head -n1 || true)
[ -n "$stored" ] && download_folder="$stored"

echo "== Starting the client"
client_env=()
if [ -n "$screenshot" ]; then
  client_env=(TORVANE_SCREENSHOT="$screenshot" TORVANE_SCREENSHOT_DELAY_MS="${TORVANE_SCREENSHOT_DELAY_MS:-9000}")
fi
[ "$headless" = yes ] && client_env+=(TORVANE_ALERTS_TO_STDOUT=1)
env "${client_env[@]}" "$client" >"$work/client.log" 2>&1 &
client_pid=$!
pids+=($client_pid)
for _ in $(seq 1 300); do
  grep -q 'custom resumedata path' "$work/client.log" 2>/dev/null && break
  kill -0 "$client_pid" 2>/dev/null || { cat "$work/client.log" >&2; echo "demo.sh: the client ended" >&2; exit 1; }
  sleep 0.1
done

url="torvanedwformac://data?vm_idx=1001&vv_idx=2002"
echo "== Handing the demo purchase over: $url"
QT_QPA_PLATFORM=offscreen "$client" "$url" >/dev/null 2>&1

echo
echo "   The files go to: ${download_folder}데모 자료 모음/"
echo "   Client log:      $work/client.log"
[ "$home_mode" = temp ] && echo "   Demo home:       $HOME (remove it when done)"
echo

files=$(grep -c '"vf_idx"' "$catalog")
if [ "$headless" = no ]; then
  echo "== The window shows the queue; quit it (its close button or Ctrl+Q) to end the demo."
  wait "$client_pid" || true
  exit 0
fi

echo "== Downloading (virtual display)"
deadline=$(( $(date +%s) + 900 ))
last=""
while :; do
  done_count=$(grep -c 'Download finished successfully' "$work/client.log" || true)
  line="   $done_count of $files files finished"
  [ "$line" != "$last" ] && echo "$line" && last=$line
  [ "$done_count" -ge "$files" ] && break
  kill -0 "$client_pid" 2>/dev/null || { echo "demo.sh: the client ended early" >&2; tail -n 30 "$work/client.log" >&2; exit 1; }
  [ "$(date +%s)" -lt "$deadline" ] || { echo "demo.sh: timed out" >&2; exit 1; }
  sleep 1
done
if [ -n "$screenshot" ]; then
  for _ in $(seq 1 200); do grep -q 'screenshot ' "$work/client.log" && break; sleep 0.1; done
  grep 'screenshot ' "$work/client.log" | sed 's/^/   /' || true
fi
sleep 1
echo "== In the download folder:"
ls -l "${download_folder}데모 자료 모음/"
