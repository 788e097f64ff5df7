#!/usr/bin/env bash
# Makes a program's manual page with help2man from the program's own --help
# (through manual-help.sh, which adds every command's), compressed as Debian
# wants it.
# Usage: make-manual.sh PROGRAM OUTPUT.1.gz INCLUDE.h2m...
set -euo pipefail
program=$1
page=${2%.gz}
shift 2
includes=()
for file in "$@"; do includes+=(--include "$file"); done
here=$(cd "$(dirname "$0")" && pwd)
# help2man takes whatever help it is given: a command whose --help fails must
# fail the build, not leave the page without it.
bash "$here/manual-help.sh" "$program" --help >/dev/null
# The page names the settings file as every user finds it (~/.config/...),
# not in the home of whoever builds it, and its date in English.
env -u XDG_CONFIG_HOME -u XDG_DATA_HOME HOME='~' LC_ALL=C.UTF-8 \
  help2man --no-info "${includes[@]}" --output "$page" "bash '$here/manual-help.sh' '$program'"
gzip -9n -f "$page"
