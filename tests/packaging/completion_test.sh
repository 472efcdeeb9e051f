#!/usr/bin/env bash
# The bash completion: options only before the first name, nothing but a
# number after a size option, file names everywhere else.
# Usage: completion_test.sh COMPLETION_FILE
set -uo pipefail
source "$1" || exit 1
cd "$(mktemp -d)" || exit 1
trap 'rm -rf "$PWD"' EXIT
touch in.cap in.txt -- -odd.cap
mkdir logs

failures=0
# expect "WORDS" "EXPECTED": WORDS is the command line, the last word the one
# being completed; EXPECTED the sorted candidates, one blank between them.
# A word "=" stands for what bash makes of --width=N (--width, =, N).
expect() {
  read -r -a COMP_WORDS <<<"$1"
  [[ $1 == *' ' ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _scrivlet
  local got
  got=$(for c in "${COMPREPLY[@]}"; do printf '%s\n' "${c:-<empty>}"; done | sort | paste -sd ' ')
  if [ "$got" != "$2" ]; then
    echo "FAIL: '$1' gave '$got', expected '$2'"
    failures=$((failures + 1))
  fi
}

expect "scrivlet -" "-- --height --help --unix --version --width -V -h -u -w"
expect "scrivlet --h" "--height --help"
expect "scrivlet --w" "--width"
expect "scrivlet --u" "--unix"
expect "scrivlet -u -" "-- --height --help --unix --version --width -V -h -u -w"
expect "scrivlet -u --width " ""
expect "scrivlet -u --width 8" ""
expect "scrivlet -u --height " ""
expect "scrivlet -u -w " ""
expect "scrivlet -uw " ""
expect "scrivlet -u --width = " ""
expect "scrivlet -u --width = 8" ""
expect "scrivlet -u --width=8" ""
expect "scrivlet -u --width 80 " "in.cap in.txt logs"
expect "scrivlet -u --width 80 -" "-- --height --help --unix --version --width -V -h -u -w"
expect "scrivlet -u --width = 80 i" "in.cap in.txt"
expect "scrivlet -u -w 80 in" "in.cap in.txt"
expect "scrivlet -uw132 in" "in.cap in.txt"
expect "scrivlet -u --width=80 in" "in.cap in.txt"
expect "scrivlet -u in.cap --width" ""
expect "scrivlet -h " ""
expect "scrivlet -V -" ""
expect "scrivlet -uh " ""
expect "scrivlet --v" "--version"
expect "scrivlet --x" ""
expect "scrivlet in" "in.cap in.txt"
expect "scrivlet " "in.cap in.txt logs"
expect "scrivlet l" "logs"
expect "scrivlet zz" ""
expect "scrivlet in.cap zz" ""
expect "scrivlet in.cap -" "-odd.cap"
expect "scrivlet -- -" "-odd.cap"
expect "scrivlet - -" "-odd.cap"
expect "scrivlet -- --h" ""
expect "scrivlet --help " ""
expect "scrivlet --version -" ""
expect "scrivlet --x in" "in.cap in.txt"
expect "scrivlet in.cap i" "in.cap in.txt"

[ "$failures" -eq 0 ] && echo "all completion cases passed"
exit $((failures > 0))
