#!/usr/bin/env bash
# Runs one test in a fresh temporary home; with --keyring inside a private D-Bus session with an
# unlocked Secret Service. Every process it starts is stopped by its id at the end.
set -u
keyring=0
while [ $# -gt 0 ]; do
  case "$1" in
    --keyring) keyring=1; shift ;;
    --) shift; break ;;
    *) break ;;
  esac
done
home=$(mktemp -d "${TMPDIR:-/tmp}/torvane-test.XXXXXX")
trap 'rm -rf "$home"' EXIT
export HOME="$home/home" XDG_CONFIG_HOME="$home/home/.config" XDG_DATA_HOME="$home/home/.local/share" \
       XDG_CACHE_HOME="$home/home/.cache" XDG_RUNTIME_DIR="$home/run" XDG_DOWNLOAD_DIR="$home/home/Downloads" \
       TMPDIR="$home/tmp"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$TMPDIR" "$XDG_DOWNLOAD_DIR"
mkdir -m 700 -p "$XDG_RUNTIME_DIR"
export QT_QPA_PLATFORM=offscreen
export QTWEBENGINE_CHROMIUM_FLAGS="${QTWEBENGINE_CHROMIUM_FLAGS:-} --disable-gpu --no-first-run --disable-background-networking"
if [ "$(id -u)" = 0 ]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi
unset DBUS_SESSION_BUS_ADDRESS
# The program never chooses a scheme handler for a test's home.
export TORVANE_NO_DEFAULT_HANDLER=1
# The window's language follows the locale: every test sees the Korean texts of the C locale,
# whatever the developer's desktop speaks, unless it names its locale in TORVANE_TEST_LANG.
unset LANGUAGE LC_ALL LC_MESSAGES
export LANG="${TORVANE_TEST_LANG:-C.UTF-8}"

if [ "$keyring" = 0 ]; then
  "$@"
  exit $?
fi

inner=$(cat <<'INNER'
set -u
# An empty password creates no login keyring, and storing then waits on a password prompt that
# cannot be shown: give the throwaway keyring of this temporary home a fixed one.
printf 'torvane-test-keyring' | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
kpid=$!
# Wait until our daemon owns the Secret Service name and has a default collection to store into.
# Ask the owner only once the name is taken: a call to an unowned name would have the bus start a
# second, locked daemon from its service file.
for _ in $(seq 1 200); do
  if dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
       org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q 'true' &&
     dbus-send --session --print-reply --dest=org.freedesktop.secrets /org/freedesktop/secrets \
       org.freedesktop.Secret.Service.ReadAlias string:default 2>/dev/null | grep -q 'collection/'; then break; fi
  sleep 0.05
done
"$@"
rc=$?
kill "$kpid" 2>/dev/null; wait "$kpid" 2>/dev/null
exit $rc
INNER
)
dbus-run-session -- bash -c "$inner" bash "$@"
