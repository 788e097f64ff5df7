#!/usr/bin/env bash
# Builds the Debian package from a build folder (cpack -G DEB, into a
# temporary folder) and checks that it holds both programs, the desktop entry
# and the icon, and declares its dependencies.
# Usage: check-deb.sh BUILD_DIR
set -euo pipefail
build=$1
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
if ! cpack -G DEB --config "$build/CPackConfig.cmake" -B "$out" >"$out/cpack.log" 2>&1; then
  cat "$out/cpack.log"
  exit 1
fi
debs=("$out"/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { echo "no single .deb in $out"; ls -l "$out"; exit 1; }
deb=${debs[0]}
contents=$(dpkg-deb -c "$deb")
info=$(dpkg-deb -I "$deb")
failed=0
fail() { echo "FAIL: $*"; failed=1; }

for path in ./usr/bin/FusionSplicer ./usr/bin/fusionsplicer; do
  grep -Eq "^-rwxr-xr-x .* $path\$" <<<"$contents" || fail "$path is not in the package as a program"
done
for path in ./usr/share/applications/fusionsplicer.desktop \
            ./usr/share/icons/hicolor/scalable/apps/fusionsplicer.svg; do
  grep -Eq "^-rw-r--r-- .* $path\$" <<<"$contents" || fail "$path is not in the package"
done

depends=$(sed -n 's/^ Depends: //p' <<<"$info")
[ -n "$depends" ] || fail "the package declares no dependencies"
# From dpkg-shlibdeps (the libraries linked) and from the list of plugins.
for dep in libc6 libqt6core6 libqt6gui6 libqt6widgets6 libqt6serialport6 libqt6sql6 libxlsxwriter \
           libqt6sql6-sqlite libqt6sql6-psql; do
  grep -Eq "(^|, )$dep[0-9a-z.]*( \(|,|$)" <<<"$depends" || fail "Depends lacks $dep: $depends"
done
grep -q '^ Package: fusionsplicer$' <<<"$info" || fail "the package is not named fusionsplicer"

# The desktop entry starts the window program, with the icon installed.
dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/applications/fusionsplicer.desktop >"$out/entry.desktop"
grep -qx 'Exec=FusionSplicer' "$out/entry.desktop" || fail "the desktop entry does not start FusionSplicer"
grep -qx 'Icon=fusionsplicer' "$out/entry.desktop" || fail "the desktop entry does not name the icon"
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$out/entry.desktop" || fail "the desktop entry does not validate"
fi

if [ $failed -ne 0 ]; then
  echo "--- dpkg-deb -I"; echo "$info"; echo "--- dpkg-deb -c"; echo "$contents"
  exit 1
fi
echo "package ok: $(basename "$deb")"
