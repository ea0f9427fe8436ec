#!/bin/sh
# Usage: package-lists.sh SOURCE-DIR
# scripts/setup's build list is part of its full list, and holds every Build-Depends of debian/control, so
# that scripts/package, which installs only the build list, has what dpkg-buildpackage asks for.
src=$1
out=$(mktemp -d) || exit 1
trap 'rm -rf "$out"' EXIT
fail() { echo "FAILED: $*"; exit 1; }
"$src/scripts/setup" --list build | sort >"$out/build" || fail "scripts/setup --list build"
"$src/scripts/setup" --list all | sort >"$out/all" || fail "scripts/setup --list all"
[ "$(wc -l <"$out/build")" -gt 0 ] && [ "$(wc -l <"$out/build")" -lt "$(wc -l <"$out/all")" ] ||
  fail "the build list ($(wc -l <"$out/build")) is not smaller than the full list ($(wc -l <"$out/all"))"
extra=$(comm -23 "$out/build" "$out/all")
[ -z "$extra" ] || fail "in the build list but not the full one: $extra"
# Build-Depends: its lines up to the next field; debhelper-compat comes with debhelper.
sed -n '/^Build-Depends:/,/^[A-Z]/p' "$src/debian/control" | sed '$d' | sed 's/^Build-Depends://' |
  tr ',' '\n' | sed 's/(.*//; s/[[:space:]]//g; /^$/d; s/^debhelper-compat$/debhelper/' | sort -u >"$out/control"
[ -s "$out/control" ] || fail "no Build-Depends in debian/control"
missing=$(comm -23 "$out/control" "$out/build")
[ -z "$missing" ] || fail "Build-Depends not in the build list: $missing"
# dpkg-buildpackage checks for build-essential too, which Build-Depends never names.
grep -qx build-essential "$out/build" || fail "build-essential is not in the build list"
echo "package lists ok"
