#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The folders are layers: core/ includes neither the window nor the command
# line, and the command line never includes the window.
set -u
cd "$1" || exit 2
bad=0
check() { # folder, forbidden folders (a regex)
    local hits
    hits=$(grep -rn -E "^[[:space:]]*#[[:space:]]*include[[:space:]]*[\"<]($2)/" "$1" 2>/dev/null)
    if [ -n "$hits" ]; then
        echo "$1/ may not include $2/:"
        echo "$hits"
        bad=1
    fi
}
check core 'gui|cli|app'
check cli 'gui|app'
check gui 'cli|app'
[ -f app/main.cpp ] && [ "$(ls app | grep -v -x -e main.cpp -e CMakeLists.txt)" = "" ] || { echo "app/ holds more than main.cpp"; bad=1; }
# Qt Widgets stays out of core and the command line.
hits=$(grep -rn -E '#[[:space:]]*include[[:space:]]*<Q(Widget|Application|PushButton|Dialog|MessageBox|Painter)\b' core cli)
[ -n "$hits" ] && { echo "window classes outside gui/:"; echo "$hits"; bad=1; }
exit $bad
