#!/usr/bin/env bash
# The browser's way in: the scheme handler registered for this home, a running instance, and
# xdg-open of a torvanedwformac:// address on a virtual display (without a display xdg-open
# ignores scheme handlers). The running instance must print the decoded address.
#   xdg_open_handoff.sh /path/to/torvane-downloader BUNDLE_ID   (inside tests/support/isolated.sh)
set -u
bin=$1
entry="${2:?the bundle identifier}.desktop"
# xdg-open reads the Exec line word by word, without quotes: the path must not hold blanks.
case "$bin" in *" "*) echo "SKIP: blank in $bin"; exit 0 ;; esac
url='torvanedwformac://data?vm_idx=17&vv_idx=42'
apps="$XDG_DATA_HOME/applications"
mkdir -p "$apps"
cat > "$apps/$entry" <<DESKTOP
[Desktop Entry]
Type=Application
Name=Torvane Downloader
Exec=$bin %u
MimeType=x-scheme-handler/torvanedwformac;
NoDisplay=true
DESKTOP
xdg-mime default "$entry" x-scheme-handler/torvanedwformac
handler=$(xdg-mime query default x-scheme-handler/torvanedwformac)
[ "$handler" = "$entry" ] || { echo "handler not registered: '$handler'"; exit 1; }

out="$HOME/primary.log"
TORVANE_ALERTS_TO_STDOUT=1 "$bin" > "$out" 2>&1 &
pid=$!
cleanup() { kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; }
trap cleanup EXIT
for _ in $(seq 1 200); do
  [ -S "${XDG_STATE_HOME:-$HOME/.local/state}/com.torvane.downloader/instance.socket" ] && break
  sleep 0.1
done

timeout 60 xvfb-run -a xdg-open "$url"
rc=$?
[ $rc -eq 0 ] || { echo "xdg-open failed with $rc"; cat "$out"; exit 1; }
for _ in $(seq 1 100); do
  grep -qxF "$url" "$out" && { echo "handed over: $url"; exit 0; }
  sleep 0.1
done
echo "the running instance did not print $url"; cat "$out"
exit 1
