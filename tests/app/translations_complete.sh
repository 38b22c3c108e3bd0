#!/usr/bin/env bash
# The English catalogue holds a finished entry for every text of the sources and nothing else:
# lupdate over a copy of it finds no new text and leaves nothing obsolete or unfinished, and
# lrelease reports nothing unfinished or untranslated. The catalogue in the tree is not touched.
#   translations_complete.sh LUPDATE LRELEASE CATALOGUE.ts SOURCE...
set -u
lupdate=$1 lrelease=$2 catalogue=$3
shift 3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$catalogue" "$work/copy.ts"
if ! "$lupdate" -locations none -source-language ko -target-language en "$@" -ts "$work/copy.ts" >"$work/lupdate.log" 2>&1; then
  cat "$work/lupdate.log"; echo "FAIL: lupdate failed"; exit 1
fi
cat "$work/lupdate.log"
grep -q '(0 new and' "$work/lupdate.log" || { echo "FAIL: texts without an English entry (run the torvane_gui_lupdate target)"; exit 1; }
if grep -nE 'type="(obsolete|vanished|unfinished)"' "$work/copy.ts"; then
  echo "FAIL: the catalogue has obsolete or untranslated entries"; exit 1
fi
if ! "$lrelease" "$work/copy.ts" -qm "$work/copy.qm" >"$work/lrelease.log" 2>&1; then
  cat "$work/lrelease.log"; echo "FAIL: lrelease failed"; exit 1
fi
cat "$work/lrelease.log"
if ! grep -q ' 0 unfinished)' "$work/lrelease.log" || grep -qi 'untranslated' "$work/lrelease.log"; then
  echo "FAIL: lrelease reports unfinished or untranslated entries"; exit 1
fi
echo "PASS: every text has its English entry"
