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
# settings or download folder; it prints where the files go. It always runs on a D-Bus session
# and an unlocked keyring of its own, never your desktop's, and stops all it started at the end.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)

# The second stage runs inside the demo's own D-Bus session (see the end of this file).
if [ "${TORVANE_DEMO_STAGE:-}" != session ]; then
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
      -h|--help) awk 'NR > 1 && /^#/ { sub(/^# ?/, ""); print; next } NR > 1 { exit }' "$0"; exit 0 ;;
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
  case "$home_mode" in
    dir) mkdir -p "$home_dir"; home_dir=$(cd "$home_dir" && pwd) ;;
  esac

  work=$(mktemp -d /tmp/torvane-demo.XXXXXX)
  echo "== Installing what is missing (log: $work/install.log)"
  if ! "$root/scripts/install-deps.sh" --run --build --demo >"$work/install.log" 2>&1; then
    tail -n 20 "$work/install.log" >&2; echo "demo.sh: installing the packages failed" >&2; exit 1
  fi

  build="${TORVANE_BUILD_DIR:-$root/build}"
  echo "== Building (log: $work/build.log)"
  if ! { cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
           -DTORVANE_BUILD_TESTS=OFF -DTORVANE_BUILD_DEVSERVICE=ON &&
         cmake --build "$build" --target torvane-downloader torvane-devservice; } >"$work/build.log" 2>&1; then
    tail -n 20 "$work/build.log" >&2; echo "demo.sh: the build failed" >&2; exit 1
  fi

  # A bus that activates nothing: no second keyring, no password prompter, no accessibility or
  # settings daemons that would outlive the demo. What the demo needs, it starts itself.
  cat >"$work/bus.conf" <<BUS
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$work</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
BUS
  export TORVANE_DEMO_STAGE=session TORVANE_DEMO_WORK="$work" TORVANE_DEMO_BUILD="$build" \
         TORVANE_DEMO_HOME_MODE="$home_mode" TORVANE_DEMO_HOME="$home_dir" \
         TORVANE_DEMO_HEADLESS="$headless" TORVANE_DEMO_SCREENSHOT="$screenshot"
  # The bus daemon's own complaints (an fd limit it may not raise) go to a log; the script's
  # messages keep the terminal through descriptor 4.
  exec 4>&2
  exec dbus-run-session --config-file="$work/bus.conf" -- bash "$0" 2>"$work/bus.log"
fi
if { true >&4; } 2>/dev/null; then exec 2>&4 4>&-; fi

# Inside the session: every process started here is stopped by its id when the script ends.
work=$TORVANE_DEMO_WORK
home_mode=$TORVANE_DEMO_HOME_MODE
home_dir=$TORVANE_DEMO_HOME
headless=$TORVANE_DEMO_HEADLESS
screenshot=$TORVANE_DEMO_SCREENSHOT
client="$TORVANE_DEMO_BUILD/src/gui/torvane-downloader"
service="$TORVANE_DEMO_BUILD/tools/devservice/torvane-devservice"
catalog="$root/tools/devservice/demo-catalog.json"
unset TORVANE_DEMO_STAGE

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

[ "$home_mode" = temp ] && home_dir="$work/home"
if [ "$home_mode" != mine ]; then
  export HOME="$home_dir" XDG_CONFIG_HOME="$home_dir/.config" XDG_DATA_HOME="$home_dir/.local/share" \
         XDG_CACHE_HOME="$home_dir/.cache" XDG_RUNTIME_DIR="$work/run"
  mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME"
  mkdir -m 700 -p "$XDG_RUNTIME_DIR"
fi
if [ "$(id -u)" = 0 ]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi
# The demo's client never records itself as anybody's handler of the scheme.
export TORVANE_NO_DEFAULT_HANDLER=1

# The keyring of this demo: its files and control socket in the work folder even with --my-home,
# unlocked with a fixed password so that storing never waits on a prompt.
mkdir -p "$work/keyring/data"
mkdir -m 700 -p "$work/keyring/run"
printf 'torvane-demo-keyring' | XDG_DATA_HOME="$work/keyring/data" XDG_RUNTIME_DIR="$work/keyring/run" \
  gnome-keyring-daemon --foreground --unlock --components=secrets >"$work/keyring.log" 2>&1 &
pids+=($!)
ready=""
for _ in $(seq 1 200); do
  if dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
       org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q 'true' &&
     dbus-send --session --print-reply --dest=org.freedesktop.secrets /org/freedesktop/secrets \
       org.freedesktop.Secret.Service.ReadAlias string:default 2>/dev/null | grep -q 'collection/'; then
    ready=yes; break
  fi
  kill -0 "${pids[0]}" 2>/dev/null || break
  sleep 0.05
done
[ -n "$ready" ] || { cat "$work/keyring.log" >&2; echo "demo.sh: the keyring did not start" >&2; exit 1; }

mkdir -p "$work/service"
"$service" --catalog "$catalog" --state-dir "$work/service" --port 0 --ignore-stdin >"$work/service.log" 2>&1 &
service_pid=$!
pids+=($service_pid)
port=""
for _ in $(seq 1 100); do
  port=$(sed -n 's/^LISTENING \([0-9]*\).*/\1/p' "$work/service.log" | head -n1)
  [ -n "$port" ] && break
  kill -0 "$service_pid" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$port" ]; then tail -n 20 "$work/service.log" >&2; echo "demo.sh: the service did not start" >&2; exit 1; fi
export TORVANE_API_HOST="127.0.0.1:$port" TORVANE_WEB_HOST="127.0.0.1:$port"
export TORVANE_CA_FILE="$work/service/cert.pem" TORVANE_SIGNING_KEY="${TORVANE_SIGNING_KEY:-zubtorvan}"
echo "== Simulated service on https://127.0.0.1:$port"

if [ "$headless" = yes ]; then
  command -v Xvfb >/dev/null || { echo "demo.sh: no display and no Xvfb" >&2; exit 1; }
  exec 3>"$work/display"
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
  pids+=($!)
  exec 3>&-
  for _ in $(seq 1 100); do [ -s "$work/display" ] && break; sleep 0.1; done
  [ -s "$work/display" ] || { echo "demo.sh: Xvfb did not start" >&2; exit 1; }
  export DISPLAY=":$(head -n1 "$work/display")"
  unset WAYLAND_DISPLAY
  export QT_QPA_PLATFORM=xcb
  echo "== Virtual display $DISPLAY"
fi

download_folder="$HOME/Downloads/torvanedownload/"
stored=$(sed -n 's/^downloadPath=//p' "${XDG_CONFIG_HOME:-$HOME/.config}/com.torvane.downloader.conf" 2>/dev/null | head -n1 || true)
[ -n "$stored" ] && download_folder="$stored"

client_env=()
if [ -n "$screenshot" ]; then
  client_env=(TORVANE_SCREENSHOT="$screenshot" TORVANE_SCREENSHOT_DELAY_MS="${TORVANE_SCREENSHOT_DELAY_MS:-9000}")
fi
[ "$headless" = yes ] && client_env+=(TORVANE_ALERTS_TO_STDOUT=1)
env "${client_env[@]}" "$client" >"$work/client.log" 2>&1 </dev/null &
client_pid=$!
pids+=($client_pid)
for _ in $(seq 1 300); do
  grep -q 'custom resumedata path' "$work/client.log" 2>/dev/null && break
  kill -0 "$client_pid" 2>/dev/null || { tail -n 20 "$work/client.log" >&2; echo "demo.sh: the client ended" >&2; exit 1; }
  sleep 0.1
done

url="torvanedwformac://data?vm_idx=1001&vv_idx=2002"
echo "== Client started; handing the demo purchase over: $url"
QT_QPA_PLATFORM=offscreen "$client" "$url" >/dev/null 2>&1 </dev/null

echo "   Files go to: ${download_folder}데모 자료 모음/"
echo "   Logs:        $work/ (client.log, service.log, build.log)"
[ "$home_mode" = temp ] && echo "   Demo home:   $HOME (remove $work when done)"

files=$(grep -c '"vf_idx"' "$catalog")
if [ "$headless" = no ]; then
  echo "== The window shows the queue; quit it (its close button or Ctrl+Q) to end the demo."
  wait "$client_pid" || true
  exit 0
fi

echo "== Downloading"
deadline=$(( $(date +%s) + 900 ))
last=""
while :; do
  done_count=$(grep -c 'Download finished successfully' "$work/client.log" || true)
  line="   $done_count of $files files finished"
  [ "$line" != "$last" ] && echo "$line" && last=$line
  [ "$done_count" -ge "$files" ] && break
  kill -0 "$client_pid" 2>/dev/null || { echo "demo.sh: the client ended early" >&2; tail -n 20 "$work/client.log" >&2; exit 1; }
  [ "$(date +%s)" -lt "$deadline" ] || { echo "demo.sh: timed out" >&2; exit 1; }
  sleep 1
done
if [ -n "$screenshot" ]; then
  for _ in $(seq 1 200); do grep -q 'screenshot ' "$work/client.log" && break; sleep 0.1; done
  grep 'screenshot ' "$work/client.log" | head -n1 | sed 's/^/   /' || true
fi
sleep 1
echo "== In the download folder:"
ls -l "${download_folder}데모 자료 모음/" | sed 's/^/   /'
