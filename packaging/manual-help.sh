#!/usr/bin/env bash
# A program's help as help2man reads it to make the manual page: the
# program's own --help, where a list of commands gives way to every command's
# own --help (and every sub-command's), so the page holds each command and
# option the program has, and a command added to the program appears without
# a change here.
# Usage: manual-help.sh PROGRAM --help|--version
set -euo pipefail
program=$1
shift
[ "${1:-}" = --help ] || exec "$program" "$@"

# The names a help text lists under a heading ("Commands:", "Sub-commands:"):
# the first word of each line indented by two spaces, up to a blank line.
names_under() {
  awk -v heading="$1" '$0 == heading { on = 1; next } on && /^$/ { exit } on && /^  [^ ]/ { print $1 }'
}

# One command's help as a sub-section (help2man: a line ending in ":" with an
# indented paragraph below): its usage as the heading, its description, its
# options and arguments; the help options every command has and the list of
# sub-commands (each follows with a sub-section of its own) are left out.
command_section() {
  local help
  help=$("$program" "$@" --help)
  awk '
    NR == 1 { sub(/^Usage: /, ""); print $0 ":"; described = 1; next }
    described && /^$/ { described = 0; print ""; next }
    described { gsub(/  +/, " "); print "  " $0; next }
    /^(Options|Arguments):$/ { next }
    /^Sub-commands:$/ { skipping = 1; next }
    skipping && /^$/ { skipping = 0; next }
    skipping || /^"/ { next }
    /^  (-h, )?--help(-all)? / { next }
    { print }
  ' <<<"$help"
  echo
  local name
  for name in $(names_under 'Sub-commands:' <<<"$help"); do
    command_section "$@" "$name"
  done
}

help=$("$program" --help)
# The top: usage, description and options, up to the list of commands.
awk '/^(Arguments|Commands):$/ { exit } { print }' <<<"$help"
commands=$(names_under 'Commands:' <<<"$help")
[ -n "$commands" ] || exit 0
echo '*Commands*'
grep '^"' <<<"$help" || true
echo
for name in $commands; do
  command_section "$name"
done
echo '*Exit status*'
sed -n 's/^Exit status: *//p' <<<"$help"
