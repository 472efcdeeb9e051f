# Sourced by the scripts beside it: runs a long step with its whole output in
# a log file and a short progress line on the screen instead.
#
#   logged build build/build.log "building" cmake --build build -j2
#
# The first word says what progress to read from the output: "build" reads
# the [ NN%] of CMake's build lines, "test" the N/M of CTest's, "quiet" none.
# On a terminal the progress line is redrawn in place; elsewhere (CI) a
# plain line is printed at every tenth of the way. When the step fails, the
# end of the log is shown with the log's name, and the status is returned.

LOGGED_TAIL_LINES=30

# Reads the step's output on standard input, appends it to the log and shows
# the progress. A CTest run also keeps its closing summary on the screen.
_logged_follow() {
  local kind=$1 label=$2 line shown=-10 percent summary=0 on_terminal=0
  [ -t 1 ] && on_terminal=1
  while IFS= read -r line; do
    printf '%s\n' "$line" >&3
    percent=
    if [ "$kind" = build ] && [[ $line =~ ^\[\ *([0-9]+)%\] ]]; then
      percent=$((10#${BASH_REMATCH[1]}))
    elif [ "$kind" = test ] && [[ $line =~ ^\ *([0-9]+)/([0-9]+)\ Test ]]; then
      percent=$((100 * ${BASH_REMATCH[1]} / ${BASH_REMATCH[2]}))
    elif [ "$kind" = test ] && [[ $line =~ ^[0-9]+%\ tests\ passed ]]; then
      summary=1
    fi
    if [ -n "$percent" ]; then
      if ((on_terminal)); then
        printf '\r%s %3d%%\033[K' "$label" "$percent"
      elif ((percent / 10 != shown / 10)); then
        printf '%s %3d%%\n' "$label" "$percent"
      fi
      shown=$percent
    fi
    if ((summary)); then
      ((on_terminal && shown >= 0)) && printf '\n' && shown=-10
      [ -n "$line" ] && printf '%s\n' "$line"
    fi
  done
  ((on_terminal && shown >= 0)) && printf '\n'
  return 0
}

# Prints the last lines of what each failed test wrote, from a CTest log
# made with --output-on-failure: a test's output follows its status line up
# to the next status line.
_logged_failed_tests() {
  awk -v keep="$LOGGED_TAIL_LINES" '
    function flush(   i, from) {
      if (name == "") return
      print "--- the end of what " name " wrote:"
      from = n > keep ? n - keep + 1 : 1
      for (i = from; i <= n; i++) print lines[i]
      name = ""
    }
    /^ *[0-9]+\/[0-9]+ Test +#[0-9]+: / {
      flush()
      if ($0 ~ /\*\*\*/) { name = $4; n = 0 }
      next
    }
    /^[0-9]+% tests passed/ { flush(); exit }
    name != "" { lines[++n] = $0 }
    END { flush() }
  ' "$1"
}

logged() {
  local kind=$1 log=$2 label=$3
  shift 3
  local status=0
  if ! "$@" 2>&1 | _logged_follow "$kind" "$label" 3>>"$log"; then
    status=${PIPESTATUS[0]}
  fi
  if [ "$status" -ne 0 ]; then
    echo "--- failed: $*" >&2
    # CTest's summary, with the failed tests, is on the screen already: show
    # the end of each failed test's own output under it.
    if [ "$kind" != test ] || ! grep -q '^[0-9]*% tests passed' "$log"; then
      tail -n "$LOGGED_TAIL_LINES" "$log" >&2
    else
      _logged_failed_tests "$log" >&2
    fi
    echo "--- the whole output is in $log" >&2
  fi
  return "$status"
}
