#!/usr/bin/env bash
# Fails when a source file includes a header from a floor above its own (see CONTRIBUTING.md).
# All headers share one include root, so the compiler cannot catch this; the libraries' link
# order catches upward calls, this catches upward includes.
set -euo pipefail
cd "$(dirname "$0")/.."

# Each floor and the floors it may include, its own included.
declare -A allowed=(
    [core]="core"
    [platform]="core platform"
    [sources]="core platform sources"
    [instructions]="core platform instructions"
    [store]="core platform sources instructions store"
    [map]="core platform sources instructions store map"
    [map/view]="core platform sources instructions store map map/view"
    [ui/web]="core platform sources instructions store map map/view ui/web"
    [ui/main]="core platform sources instructions store map map/view ui/web ui/main"
    [app]="core platform sources instructions store map map/view ui/web ui/main app"
    [cli]="core platform sources instructions store map cli"
    [tools]="tools"
)

status=0
for floor in "${!allowed[@]}"; do
    [[ -d $floor ]] || continue
    for file in "$floor"/*.h "$floor"/*.cpp; do
        [[ -e $file ]] || continue
        line_number=0
        while IFS= read -r line; do
            line_number=$((line_number + 1))
            [[ $line =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\"([^\"]+)/[^/\"]+\" ]] || continue
            target=${BASH_REMATCH[1]}
            [[ -n ${allowed[$target]+set} ]] || continue # not a floor (generated, local)
            if [[ " ${allowed[$floor]} " != *" $target "* ]]; then
                echo "$file:$line_number: $floor/ may not include $target/ (${line#*#include })"
                status=1
            fi
        done <"$file"
    done
done
if ((status == 0)); then
    echo "Floors: no upward includes."
fi
exit "$status"
