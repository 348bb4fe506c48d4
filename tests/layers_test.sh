#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The folders are layers: core/ includes neither the window nor the command
# line, and the command line never includes the window. Inside core/ each
# folder includes only the shared top (core/*.h) and the folders below it.
set -u
cd "$1" || exit 2
bad=0
check() { # folder, forbidden folders (a regex)
    local hits
    hits=$(grep -rn -E "^[[:space:]]*#[[:space:]]*include[[:space:]]*[\"<]($2)/" "${@:3}" "$1" 2>/dev/null)
    if [ -n "$hits" ]; then
        echo "$1 may not include $2/:"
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

# The core's folders, lowest first.
layers=(system files media encoding run settings)
for folder in core/*/; do
    folder=${folder#core/}; folder=${folder%/}
    [[ " ${layers[*]} " == *" $folder "* ]] || { echo "core/$folder/ has no place among the layers (${layers[*]})"; bad=1; }
done
deeper=$(find core -mindepth 2 -type d)
[ -n "$deeper" ] && { echo "core/ is one level deep:"; echo "$deeper"; bad=1; }
above() { local IFS='|'; echo "${*}"; }
# The shared top uses no folder; each folder none above it.
top=(core/*.h core/*.cpp)
hits=$(grep -n -E "^[[:space:]]*#[[:space:]]*include[[:space:]]*[\"<]core/[a-z]+/" "${top[@]}" 2>/dev/null)
[ -n "$hits" ] && { echo "the shared top of core/ may not include its folders:"; echo "$hits"; bad=1; }
for ((i = 0; i < ${#layers[@]} - 1; ++i)); do
    [ -d "core/${layers[i]}" ] || continue
    check "core/${layers[i]}" "core/($(above "${layers[@]:i+1}"))"
done
exit $bad
