#!/usr/bin/env bash
# `cmake --install` into a scratch prefix: exactly the files an installation holds
# (no tests, benchmarks or picture tools), programs that run from there, a menu
# entry and AppStream metadata that Debian's validators accept, icons of the sizes
# their folders name, manual pages that man finds under the prefix.
# Usage: InstallTest.sh BUILD_DIR SCRATCH_PREFIX GUI(ON|OFF) VERSION
set -uo pipefail
build=$1
prefix=$2
gui=$3
version=$4
id=io.github.isingmodel.Ising

rm -rf "$prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null || { echo "FAIL: cmake --install"; exit 1; }

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

expected=(bin/ising-batch
          share/bash-completion/completions/ising-batch
          share/doc/ising/README.md
          share/doc/ising/copyright
          share/man/man1/ising-batch.1.gz)
sizes=(16 22 24 32 48 64 128 256)
if [ "$gui" = ON ]; then
    expected+=(bin/Ising
               share/applications/$id.desktop
               share/metainfo/$id.metainfo.xml
               share/icons/hicolor/scalable/apps/$id.svg
               share/man/man1/Ising.1.gz)
    for size in "${sizes[@]}"; do expected+=("share/icons/hicolor/${size}x$size/apps/$id.png"); done
fi
installed=$(cd "$prefix" && find . -type f -o -type l | sed 's|^\./||' | sort)
wanted=$(printf '%s\n' "${expected[@]}" | sort)
[ "$installed" = "$wanted" ] || fail "the installed files differ from the expected ones:
$(diff <(echo "$wanted") <(echo "$installed") | grep '^[<>]')"

# The programs run from the prefix; --version needs no display.
[ "$("$prefix/bin/ising-batch" --version)" = "ising-batch $version" ] || fail "ising-batch --version"
[ "$("$prefix/bin/ising-batch" --size 4 --temperature 2 --sweeps 2 --blocks 2 --discard 0 --seed 1 2>/dev/null | head -n 1 | cut -d, -f1)" = \
  temperature ] || fail "ising-batch runs from the prefix"
grep -q "Permission is hereby granted" "$prefix/share/doc/ising/copyright" || fail "the licence"

# man finds the pages under the prefix.
for page in ising-batch $([ "$gui" = ON ] && echo Ising); do
    found=$(MANPATH="$prefix/share/man" man -w "$page" 2>/dev/null)
    [ "$found" = "$prefix/share/man/man1/$page.1.gz" ] || fail "man -w $page found '$found'"
done

if [ "$gui" = ON ]; then
    [ "$(env -u DISPLAY -u WAYLAND_DISPLAY "$prefix/bin/Ising" --version)" = "Ising $version" ] || fail "Ising --version"
    # Hints pass (it has two main categories, Education and Science, on purpose).
    said=$(desktop-file-validate "$prefix/share/applications/$id.desktop" 2>&1)
    status=$?
    [ "$status" -eq 0 ] && ! grep -v ': hint: ' <<<"$said" | grep -q . || fail "desktop-file-validate: $said"
    appstreamcli validate --no-net "$prefix/share/metainfo/$id.metainfo.xml" >/dev/null ||
        fail "appstreamcli validate: $(appstreamcli validate --no-net "$prefix/share/metainfo/$id.metainfo.xml")"
    grep -q "<release version=\"$version\"" "$prefix/share/metainfo/$id.metainfo.xml" || fail "the metainfo's release"
    for size in "${sizes[@]}"; do
        picture="$prefix/share/icons/hicolor/${size}x$size/apps/$id.png"
        # A PNG's width and height are the big-endian words at bytes 16 and 20.
        read -r width height < <(od -An -tu1 -j16 -N8 "$picture" |
            awk '{ print $1 * 16777216 + $2 * 65536 + $3 * 256 + $4, $5 * 16777216 + $6 * 65536 + $7 * 256 + $8 }')
        [ "$(head -c 4 "$picture" | od -An -c | tr -d ' ')" = '211PNG' ] && [ "$width x $height" = "$size x $size" ] ||
            fail "the ${size}x$size icon is $width x $height"
    done
fi

[ "$failures" -eq 0 ] && echo "ok: ${#expected[@]} files installed under $prefix"
exit $((failures > 0))
