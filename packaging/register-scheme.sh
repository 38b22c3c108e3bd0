#!/bin/sh
# Refreshes the desktop's caches after `cmake --install` (or its uninstall target) changed the
# folder the .desktop file lives in, so the torvanedwformac: scheme finds its handler. Given that
# folder as installed (the install-time prefix). It never fails the install: a missing tool or a
# staged install only skips a step, with a note.
#
# It never chooses a user's default handler: run as root that choice would be root's alone. The
# program makes it on a user's first run, where no other handler is set.
apps_dir=${1:-}

note() { echo "register-scheme: $*" >&2; }
have() { command -v "$1" >/dev/null 2>&1; }
# Neither tool should ever wait for long; `timeout` bounds them where it exists.
run() { if have timeout; then timeout 30 "$@"; else "$@"; fi; }

# A staged install (DESTDIR) builds a package: caches belong to the machine it is installed on,
# whose own triggers build them, never to the staged tree.
if [ -n "${DESTDIR:-}" ]; then
  note "staged install into $DESTDIR; no caches written"
  exit 0
fi
if [ -z "$apps_dir" ] || [ ! -d "$apps_dir" ]; then
  note "no applications folder given (${apps_dir:-none}); skipped the desktop database"
  exit 0
fi

# After the last entry has gone (uninstall), a cache of nothing is removed rather than rewritten.
entries=0
for entry in "$apps_dir"/*.desktop "$apps_dir"/*/*.desktop; do
  [ -e "$entry" ] && { entries=1; break; }
done
if [ "$entries" = 0 ]; then
  rm -f "$apps_dir/mimeinfo.cache"
elif have update-desktop-database; then
  run update-desktop-database -q "$apps_dir" >/dev/null 2>&1 || note "update-desktop-database failed for $apps_dir; skipped"
else
  note "update-desktop-database not found; the desktop's cache of handlers is not refreshed"
fi

# An icon cache that exists must follow the new icons; none is created where there was none.
icons="$(dirname "$apps_dir")/icons/hicolor"
if [ -f "$icons/icon-theme.cache" ] && have gtk-update-icon-cache; then
  run gtk-update-icon-cache -q "$icons" >/dev/null 2>&1 || note "gtk-update-icon-cache failed for $icons; skipped"
fi
exit 0
