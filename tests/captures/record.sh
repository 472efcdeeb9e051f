#!/usr/bin/env bash
# Records a capture fixture: runs COMMAND under script(1) on an 80x25 tmux
# pane and stores NAME.raw (the bytes the program wrote to the terminal) and
# NAME.rows (the 25 rows the pane showed afterwards, from capture-pane) and
# NAME.cursor (the pane's cursor afterwards: row and column, 0-based).
#
#   tests/captures/record.sh NAME 'COMMAND' [SECONDS-TO-WAIT]
#
# The command runs with LANG=C so that programs draw in plain ASCII. Check
# the result by eye, and keep it free of this machine's paths and name.
set -euo pipefail
name=$1
command=$2
wait=${3:-1}
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d)
socket=scrivlet-capture-$$
printf '%s\n' "$command" >"$scratch/command.sh"
tmux -L "$socket" -f /dev/null new-session -d -x 80 -y 25 -s capture \
  "cd $scratch && env LANG=C LC_ALL=C script -f -q -c 'sh command.sh' raw; sleep 120"
sleep "$wait"
tmux -L "$socket" capture-pane -p -t capture >"$here/$name.rows"
tmux -L "$socket" display-message -p -t capture '#{cursor_y} #{cursor_x}' >"$here/$name.cursor"
# Drop the header and footer lines that script(1) adds to its log.
python3 - "$scratch/raw" "$here/$name.raw" <<'PY'
import sys
data = open(sys.argv[1], 'rb').read()
data = data[data.index(b'\n') + 1:]
footer = data.rfind(b'\nScript done on ')
if footer >= 0:
    data = data[:footer]
open(sys.argv[2], 'wb').write(data)
PY
tmux -L "$socket" kill-server
rm -rf "$scratch"
