#!/bin/sh
# Usage: update-check-off.sh CMAKE SOURCE-DIR WORK-DIR [LAUNCHER]
# Configures the project with -DVM_UPDATE_CHECK=OFF and libcurl out of reach, builds the pieces the option
# touches (the update library, the status menu, the application delegate, the entry point, the settings
# window) and checks that none of them holds the check: no UpdateCheck, no curl, no menu entry, no switch,
# no manifest address.
cmake=$1 src=$2 work=$3/update-check-off launcher=${4:-}
fail() { echo "FAILED: $*"; exit 1; }
mkdir -p "$work"
"$cmake" -S "$src" -B "$work" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVM_UPDATE_CHECK=OFF -DVM_TESTS=OFF \
  -DVM_BENCHMARKS=OFF -DCMAKE_DISABLE_FIND_PACKAGE_CURL=ON ${launcher:+-DCMAKE_CXX_COMPILER_LAUNCHER=$launcher} \
  >"$work.log" 2>&1 || fail "configure: $(tail -20 "$work.log")"
objects="Sources/App/CMakeFiles/app.dir/StatusMenu.cpp.o Sources/AppGui/CMakeFiles/appgui.dir/AppDelegate.cpp.o
         Sources/main/CMakeFiles/vistamere.dir/main.cpp.o Sources/SettingsWindow/CMakeFiles/settingswindow.dir/SettingsWindow.cpp.o"
# shellcheck disable=SC2086
"$cmake" --build "$work" --target update $objects >>"$work.log" 2>&1 || fail "build: $(tail -20 "$work.log")"
grep -q 'warning:' "$work.log" && fail "warnings: $(grep 'warning:' "$work.log")"
lib=$work/Sources/Update/libupdate.a
nm -C "$lib" | grep -Eq 'UpdateCheck|curl_' && fail "libupdate.a holds the check: $(nm -C "$lib" | grep -E 'UpdateCheck|curl_')"
nm -C "$work/Sources/AppGui/CMakeFiles/appgui.dir/AppDelegate.cpp.o" | grep -q 'UpdateCheck' &&
  fail "AppDelegate still runs an update check"
for o in $objects; do
  strings "$work/$o" | grep -Eq 'Update Available|latest\.json|Check for updates' && fail "$o names the update"
done
grep -q 'latest\.json' "$work/Packaging/vistamere.1" && fail "the manual speaks of the update check"
rm -rf "$work" "$work.log"
echo "update check off ok"
