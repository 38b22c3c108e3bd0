#!/bin/sh
# Makes the installed client the handler of torvanedwformac:// links. Run by `cmake --install`
# with the folder the .desktop file went to. It never fails the install: a missing tool, a
# staged install or a machine without a desktop session only skips a step, with a note.
apps_dir=${1:-}
desktop=torvane-downloader.desktop
scheme=x-scheme-handler/torvanedwformac

note() { echo "register-scheme: $*" >&2; }
have() { command -v "$1" >/dev/null 2>&1; }
# Neither tool should ever wait for long; `timeout` bounds them where it exists.
run() { if have timeout; then timeout 30 "$@"; else "$@"; fi; }

if [ -n "$apps_dir" ] && [ -d "$apps_dir" ]; then
  if have update-desktop-database; then
    run update-desktop-database -q "$apps_dir" >/dev/null 2>&1 || note "update-desktop-database failed for $apps_dir; skipped"
  else
    note "update-desktop-database not found; the desktop's cache of handlers is not refreshed"
  fi
else
  note "no applications folder given (${apps_dir:-none}); skipped the desktop database"
fi

# A staged install (DESTDIR) builds a package: the choice of handler belongs to the machine it
# is installed on, not to the one that builds it.
if [ -n "${DESTDIR:-}" ]; then
  note "staged install into $DESTDIR; not choosing the scheme's handler here"
  exit 0
fi

if have xdg-mime; then
  # Records the choice for the user running the install (as root: for root).
  run xdg-mime default "$desktop" "$scheme" >/dev/null 2>&1 || note "xdg-mime could not record the handler; skipped"
else
  note "xdg-mime not found; choose torvane-downloader for $scheme by hand"
fi
exit 0
