#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Tunemill is GPL-3.0-or-later: LICENSE holds the GPL-3 text, and every
# source, build and script file says so near its top.
set -u
cd "$1" || exit 2
bad=0
if [ -f /usr/share/common-licenses/GPL-3 ] && ! cmp -s LICENSE /usr/share/common-licenses/GPL-3; then
    echo "LICENSE is not the text of the GPL, version 3"
    bad=1
fi
while IFS= read -r -d '' file; do
    if ! head -n 2 "$file" | grep -q 'SPDX-License-Identifier: GPL-3.0-or-later'; then
        echo "no licence line: $file"
        bad=1
    fi
done < <(find app cli core gui tests bench resources scripts .ci run test CMakeLists.txt -type f \
              \( -name '*.cpp' -o -name '*.h' -o -name '*.S' -o -name 'CMakeLists.txt' -o -name '*.cmake' \
                 -o -name '*.sh' -o -perm -u+x \) -print0)
exit $bad
