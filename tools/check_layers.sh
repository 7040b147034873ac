#!/usr/bin/env bash
# Keeps includes pointing downward: the engine has no Qt and no GUI; the core
# includes only itself; engine families reach only core, import and the 2D
# planner; common <- views, settings <- pages <- app; a page includes no other page.
set -u
root=${1:-$(dirname "$0")/..}
cd "$root" || exit 2
bad=0
report() { echo "layer: $1"; bad=1; }

# lines of the form file:line:#include "path"
includes() { grep -rn --include='*.h' --include='*.cpp' -E '^\s*#\s*include\s*"' "$1" 2>/dev/null; }

while IFS= read -r hit; do report "engine includes Qt: $hit"; done \
    < <(grep -rn --include='*.h' --include='*.cpp' -E '^\s*#\s*include\s*<Q' engine)

while IFS= read -r hit; do
    file=${hit%%:*}
    inc=$(sed -E 's/.*#\s*include\s*"([^"]+)".*/\1/' <<<"$hit")
    family=$(cut -d/ -f2 <<<"$file")
    case "$inc" in
        engine/core/*|engine/import/*|engine/cut2d/*|engine/"$family"/*) ;;
        engine/*) report "engine family $family includes another family: $hit" ;;
        *) report "engine includes outside the engine: $hit" ;;
    esac
done < <(includes engine)

# The core sits under every family and includes nothing but itself.
while IFS= read -r hit; do
    inc=$(sed -E 's/.*#\s*include\s*"([^"]+)".*/\1/' <<<"$hit")
    case "$inc" in
        engine/core/*) ;;
        *) report "engine/core includes outside the core: $hit" ;;
    esac
done < <(includes engine/core)

check_layer() {  # folder, then the folders it may include
    local layer=$1; shift
    local allowed="$*"
    while IFS= read -r hit; do
        local file=${hit%%:*}
        local inc
        inc=$(sed -E 's/.*#\s*include\s*"([^"]+)".*/\1/' <<<"$hit")
        local top=${inc%%/*}
        [ "$inc" = "$top" ] && { report "include does not name its folder: $hit"; continue; }
        local ok=0
        for a in $layer $allowed; do [ "$top" = "$a" ] && ok=1; done
        if [ $ok = 0 ]; then report "$layer/ includes a layer above it: $hit"; continue; fi
        if [ "$layer" = pages ] && [ "$top" = pages ]; then
            local own other
            own=$(cut -d/ -f2 <<<"$file"); other=$(cut -d/ -f2 <<<"$inc")
            [ "$own" != "$other" ] && report "a page includes another page: $hit"
        fi
    done < <(includes "$layer")
}
check_layer common engine
check_layer views common engine
check_layer settings common engine
check_layer pages views settings common engine
check_layer app pages views settings common engine

[ $bad = 0 ] && echo "layers: every include points downward"
exit $bad
