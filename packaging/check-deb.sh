#!/usr/bin/env bash
# Builds the Debian package from a build folder (cpack -G DEB, into a
# temporary folder) and checks it as a Debian user meets it: both programs,
# the desktop entry and the icon, its dependencies, lintian's verdict, the
# desktop and AppStream entries, the manual pages, the bash completion and
# the web view's systemd unit (installed, hardened, not enabled).
# Usage: check-deb.sh BUILD_DIR MAINTAINER_PLACEHOLDER
set -eEuo pipefail
trap 'echo "FAIL: line $LINENO: $BASH_COMMAND"' ERR
build=$1
placeholder=$2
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
metainfo=./usr/share/metainfo/org.fusionsplicer.FusionSplicer.metainfo.xml
for path in ./usr/share/applications/fusionsplicer.desktop \
            ./usr/share/icons/hicolor/scalable/apps/fusionsplicer.svg \
            ./usr/share/man/man1/FusionSplicer.1.gz ./usr/share/man/man1/fusionsplicer.1.gz \
            ./usr/share/bash-completion/completions/fusionsplicer "$metainfo" \
            ./usr/share/doc/fusionsplicer/copyright ./usr/share/doc/fusionsplicer/changelog.gz; do
  grep -Eq "^-rw-r--r-- .* $path\$" <<<"$contents" || fail "$path is not in the package"
done

# The web view's service and its system user: installed, never enabled by
# the package (no link under /etc/systemd, no "enable" in its scripts).
unit=./lib/systemd/system/fusionsplicer-web.service
for path in "$unit" ./usr/lib/sysusers.d/fusionsplicer-web.conf; do
  grep -Eq "^-rw-r--r-- .* $path\$" <<<"$contents" || fail "$path is not in the package"
done
! grep -q ' \./etc/systemd/' <<<"$contents" || fail "the package enables a service: $(grep ' ./etc/systemd/' <<<"$contents")"
dpkg-deb -e "$deb" "$out/control"
grep -qx 'systemd-sysusers fusionsplicer-web.conf' <(sed 's/^ *//' "$out/control/postinst") ||
  fail "the postinst does not make the user fusionsplicer-web"
! grep -v '^ *#' "$out/control/postinst" | grep -Eq 'enable|deb-systemd|systemctl' ||
  fail "the postinst enables or starts the service: $(cat "$out/control/postinst")"

depends=$(sed -n 's/^ Depends: //p' <<<"$info")
[ -n "$depends" ] || fail "the package declares no dependencies"
# From dpkg-shlibdeps (the libraries linked) and from the list of plugins.
for dep in libc6 libqt6core6 libqt6gui6 libqt6widgets6 libqt6serialport6 libqt6sql6 libxlsxwriter \
           libqt6sql6-sqlite libqt6sql6-psql; do
  grep -Eq "(^|, )$dep[0-9a-z.]*( \(|,|$)" <<<"$depends" || fail "Depends lacks $dep: $depends"
done
grep -q '^ Package: fusionsplicer$' <<<"$info" || fail "the package is not named fusionsplicer"
version=$(sed -n 's/^ Version: //p' <<<"$info")
maintainer=$(sed -n 's/^ Maintainer: //p' <<<"$info")

# Debian's checker: nothing but the maintainer placeholder's address, and
# that only while the placeholder is the maintainer.
allowed=()
[ "$maintainer" != "$placeholder" ] || allowed=(bogus-mail-host bogus-mail-host-in-debian-changelog)
lintian --tag-display-limit 0 "$deb" >"$out/lintian.log" 2>&1 || true
while read -r tag; do
  [[ " ${allowed[*]} " == *" $tag "* ]] || fail "lintian: $(grep -m 1 -- " $tag" "$out/lintian.log")"
done < <(sed -nE 's/^[EW]: [^ ]+: ([^ ]+).*/\1/p' "$out/lintian.log" | sort -u)

root=$out/root
dpkg-deb -x "$deb" "$root"
share=$root/usr/share

# The desktop entry starts the window program, with the icon installed; the
# AppStream entry launches it and names this version as its newest release.
entry=$share/applications/fusionsplicer.desktop
grep -qx 'Exec=FusionSplicer' "$entry" || fail "the desktop entry does not start FusionSplicer"
grep -qx 'Icon=fusionsplicer' "$entry" || fail "the desktop entry does not name the icon"
desktop-file-validate "$entry" || fail "the desktop entry does not validate"
appstreamcli validate --no-net "$root/$metainfo" >"$out/appstream.log" 2>&1 ||
  fail "the AppStream entry does not validate: $(cat "$out/appstream.log")"
grep -q '<launchable type="desktop-id">fusionsplicer.desktop</launchable>' "$root/$metainfo" ||
  fail "the AppStream entry does not launch fusionsplicer.desktop"
grep -m 1 '<release ' "$root/$metainfo" | grep -q "version=\"$version\"" ||
  fail "the AppStream entry's newest release is not $version"

# The unit as systemd reads it: the installed program, as the package's
# user, with its hardening (systemd's own rating of what the service may
# reach: "OK" or better, at most 4.9 of 10).
unit_file=$root/lib/systemd/system/fusionsplicer-web.service
grep -qx 'ExecStart=/usr/bin/fusionsplicer serve --listen 127.0.0.1:8080' "$unit_file" ||
  fail "the unit does not start fusionsplicer serve on the loopback"
grep -qx 'User=fusionsplicer-web' "$unit_file" || fail "the unit does not run as fusionsplicer-web"
grep -q '^u fusionsplicer-web ' "$root/usr/lib/sysusers.d/fusionsplicer-web.conf" ||
  fail "sysusers.d does not make the user fusionsplicer-web"
for line in Restart=on-failure NoNewPrivileges=yes ProtectSystem=strict PrivateTmp=yes ProtectHome=yes; do
  grep -qx "$line" "$unit_file" || fail "the unit lacks $line"
done
# Verified as a copy starting the package's program (it is not installed
# here); an unknown or misspelt key is only warned of, so any word fails.
mkdir "$out/unit"
sed "s|^ExecStart=/usr/bin/|ExecStart=$root/usr/bin/|" "$unit_file" >"$out/unit/fusionsplicer-web.service"
if ! systemd-analyze verify --man=no "$out/unit/fusionsplicer-web.service" >"$out/verify.log" 2>&1 ||
   [ -s "$out/verify.log" ]; then
  fail "systemd-analyze verify: $(cat "$out/verify.log")"
fi
exposure=$(systemd-analyze security --offline=yes --root="$root" fusionsplicer-web.service 2>&1 |
           sed -n 's/.*Overall exposure level for fusionsplicer-web.service: \([0-9.]*\).*/\1/p')
[[ -n $exposure ]] && awk -v e="$exposure" 'BEGIN { exit !(e < 5) }' ||
  fail "systemd rates the unit's exposure \"$exposure\" (wanted below 5)"

# The changelog's newest entry is this version, signed by the maintainer.
zcat "$share/doc/fusionsplicer/changelog.gz" >"$out/changelog"
[ "$(dpkg-parsechangelog -l "$out/changelog" -S Version)" = "$version" ] ||
  fail "the changelog's newest entry is not $version"
[ "$(dpkg-parsechangelog -l "$out/changelog" -S Maintainer)" = "$maintainer" ] ||
  fail "the changelog is not signed by the package's maintainer $maintainer"

# The programs as installed, with the commands and options they list.
export PATH=$root/usr/bin:$PATH
listed() { awk -v heading="$1" '$0 == heading { on = 1; next } on && /^$/ { exit } on && /^  [^ ]/ { print $1 }'; }
commands=$(fusionsplicer --help | listed 'Commands:')
[ -n "$commands" ] || fail "fusionsplicer --help lists no commands"

# The manual pages render without a complaint.
for page in FusionSplicer fusionsplicer; do
  MANWIDTH=200 man -l "$share/man/man1/$page.1.gz" >"$out/$page.txt" 2>"$out/$page.err" ||
    fail "man -l $page.1.gz fails: $(cat "$out/$page.err")"
  [ ! -s "$out/$page.err" ] || fail "man -l $page.1.gz complains: $(cat "$out/$page.err")"
done
grep -q -- '--version' "$out/FusionSplicer.txt" || fail "FusionSplicer(1) lacks --version"
# The window program answers without a display.
[ "$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM FusionSplicer --version)" = "FusionSplicer $version" ] ||
  fail "FusionSplicer --version does not say $version without a display"
grep -q '^EXIT STATUS' "$out/fusionsplicer.txt" || fail "fusionsplicer(1) has no EXIT STATUS"

# The completion, as bash-completion loads it, offers for the words before
# it (the last is the word being completed) what the program lists.
completion=$share/bash-completion/completions/fusionsplicer
completions() {
  bash -c '
    source /usr/share/bash-completion/bash_completion
    source "$1"
    shift
    # "--format=" is three words to bash ("--format", "=", ...), with no
    # blank around the "=" on the line.
    COMP_WORDS=("$@")
    COMP_CWORD=$(($# - 1))
    COMP_LINE=$1
    for word in "${@:2}"; do
      if [[ $word == = || $COMP_LINE == *= ]]; then COMP_LINE+=$word; else COMP_LINE+=" $word"; fi
    done
    COMP_POINT=${#COMP_LINE}
    function=$(complete -p fusionsplicer | sed -n "s/.* -F \([^ ]*\) .*/\1/p")
    [ -n "$function" ] || exit 1
    "$function" fusionsplicer "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf "%s\n" "${COMPREPLY[@]}"
  ' completions "$completion" fusionsplicer "$@" | sort | tr '\n' ' '
}
expect_completions() { # expected offers, then the words
  local expected=$1 got
  shift
  got=$(completions "$@") || true
  [ "$got" = "$expected" ] || fail "completion of \"fusionsplicer $*\" offers \"$got\", not \"$expected\""
}
# Each command and sub-command the program lists is in the manual page with
# every option it has; the completion offers its sub-commands and its
# --format values, as words of their own.
check_command() { # the command words after "fusionsplicer"
  local help option subs sub formats
  help=$(fusionsplicer "$@" --help)
  grep -q "fusionsplicer $* " "$out/fusionsplicer.txt" || fail "fusionsplicer(1) lacks the command \"$*\""
  for option in $(listed 'Options:' <<<"$help" | tr -d ,); do
    grep -q -- "$option" "$out/fusionsplicer.txt" || fail "fusionsplicer(1) lacks $option of \"$*\""
  done
  if listed 'Options:' <<<"$help" | grep -qx -- --format; then
    formats=$(completions "$@" --format '') || true
    [[ -n $formats && $formats != *[\<\>\|]* ]] ||
      fail "completion of \"fusionsplicer $* --format \" offers \"$formats\""
  fi
  subs=$(listed 'Sub-commands:' <<<"$help")
  [ -z "$subs" ] || expect_completions "$(sort <<<"$subs" | tr '\n' ' ')" "$@" ''
  for sub in $subs; do check_command "$@" "$sub"; done
}
for command in $commands; do check_command "$command"; done
expect_completions "$(sort <<<"$commands" | tr '\n' ' ')" ''
mkdir -p "$out/records/folder"
touch "$out/records/7_2014-03-07 10-22-31.txt"
for words in 'export|--format|' 'export|--format|=|' 'archive|export|--only-failing|--format|'; do
  IFS='|' read -ra split <<<"$words|"
  expect_completions 'csv pdf xlsx ' "${split[@]}"
done
expect_completions 'pdf ' export --format p
expect_completions "$out/records/folder " fetch --out "$out/records/"
expect_completions "$out/records/7_2014-03-07 10-22-31.txt $out/records/folder " show "$out/records/"

if [ $failed -ne 0 ]; then
  echo "--- dpkg-deb -I"; echo "$info"; echo "--- dpkg-deb -c"; echo "$contents"
  echo "--- lintian"; cat "$out/lintian.log"
  exit 1
fi
echo "package ok: $(basename "$deb")"
