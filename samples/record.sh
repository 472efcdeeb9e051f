#!/usr/bin/env bash
# Records samples/session.log, the Unix mode's sample: a short session run
# under script(1) in a 60x16 tmux pane, so that its long lines wrap and its
# header names the size. Needs tmux, script (util-linux) and the C.UTF-8
# locale. The session runs in a scratch folder and prints no path of this
# machine; check the result by eye before committing it.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d)
socket=scrivlet-sample-$$
trap 'tmux -L "$socket" kill-server 2>/dev/null || true; rm -rf "$scratch"' EXIT
export LANG=C.UTF-8 LC_ALL=C.UTF-8 TZ=UTC
unset LS_COLORS

mkdir -p "$scratch/project/build"
cd "$scratch/project"
touch main.c util.c 'café.txt' '日本語.md' release.tar.gz
chmod 755 build

# The session: a prompt before each command, as an interactive shell shows.
cat >"$scratch/session.sh" <<'SESSION'
prompt() { printf '\033[01;32muser@box\033[00m:\033[01;34m~/project\033[00m$ %s\n' "$1"; }
prompt 'make'
printf 'cc -O2 -c main.c -o main.o\n'
printf 'main.c:12:5: \033[1;35mwarning:\033[0m unused variable \033[1m‘count’\033[0m [\033[1;35m-Wunused-variable\033[0m]\n'
printf 'cc main.o util.o -o app\n'
prompt './download --all'
for p in 0 3 6 10; do
  bar=$(printf '%*s' "$p" '' | tr ' ' '#')
  printf '\rFetching index...  \033[33m[%-10s] %3d%%\033[0m' "$bar" $((p * 10))
  sleep 0.1
done
printf '\033[K\n'
printf 'Downloading   3 files\033[8D\033[1m12\033[0m files\n'
printf '  \033[32m✔\033[0m a.tar.gz\t  1.2 MB\n'
printf '  \033[31m✘\033[0m b.tar.gz\t  \033[1;31mfailed\033[0m (timeout after 30 s, retrying from mirror 2 of 3)\n'
printf 'typo hree\b\b\b\bhere\n'
prompt 'ls --color'
ls --color=always
prompt 'exit'
SESSION

cat >"$scratch/tmux.conf" <<'CONF'
set -g status off
set -g default-terminal tmux-256color
CONF
tmux -u -L "$socket" -f "$scratch/tmux.conf" new-session -d -x 60 -y 16 -s rec \
  "cd '$scratch/project' && script -q -c 'sh ../session.sh' ../log; tmux wait-for -S done; sleep 600"
timeout 60 tmux -L "$socket" wait-for done
cp "$scratch/log" "$here/session.log"
echo "samples/session.log: $(wc -c <"$here/session.log") bytes"
