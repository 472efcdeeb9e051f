#!/usr/bin/env bash
# Records the Unix capture fixtures: each scene runs under script(1) in a
# tmux pane of a fixed size, and we keep
#   NAME.WxH.raw  the whole log script wrote (header, output, footer)
#   NAME.WxH.txt  what the pane showed afterwards, scrolled-off lines
#                 included, wrapped lines joined: tmux capture-pane -pJ -S - -E -
#
#   tests/captures/unix/record.sh            # every scene at 80x24 and 132x40
#   tests/captures/unix/record.sh NAME...    # only these scenes
#
# Needs tmux, script (util-linux), git, less, vim, top (procps), clear
# (ncurses), python3 and the C.UTF-8
# locale. Check the result by eye, and keep it free of this machine's paths
# and name (the scenes run in a scratch folder and print no path).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export LANG=C.UTF-8 LC_ALL=C.UTF-8 TZ=UTC
unset LS_COLORS

# --- the material the scenes show -------------------------------------------

make_material() {
  mkdir -p "$scratch/names"
  for f in 'café.txt' 'naïve résumé.md' '日本語のファイル.txt' '数据' 'emoji-😀.png' \
           'Ünïcödé' 'Ελληνικά.log' 'plain.c' '한국어'; do
    case $f in 数据|Ünïcödé) mkdir "$scratch/names/$f" ;; *) printf 'x%.0s' $(seq ${#f}) >"$scratch/names/$f" ;; esac
  done
  chmod 755 "$scratch/names/plain.c"
  touch -h -d '2024-03-01 12:00' "$scratch/names"/*

  mkdir -p "$scratch/repo" && cd "$scratch/repo"
  export GIT_AUTHOR_NAME='Zoë Müller' GIT_AUTHOR_EMAIL='zoe@example.org'
  export GIT_COMMITTER_NAME='Zoë Müller' GIT_COMMITTER_EMAIL='zoe@example.org'
  export GIT_AUTHOR_DATE='2024-03-01T12:00:00Z' GIT_COMMITTER_DATE='2024-03-01T12:00:00Z'
  git init -q -b main .
  printf 'Grüße aus Köln\n' >README.md
  git add . && git commit -q -m 'Première version: README en français'
  git checkout -q -b 功能
  printf '你好，世界\n🌍 ✓\n' >'说明.txt'
  git add . && GIT_AUTHOR_NAME='李雷' GIT_COMMITTER_DATE='2024-03-02T12:00:00Z' \
    git commit -q -m '添加中文说明 (add a note in Chinese) 📝'
  git checkout -q main
  printf 'Grüße aus Köln\nÜber uns — “quotes” and naïve café\n' >README.md
  git add . && GIT_COMMITTER_DATE='2024-03-03T12:00:00Z' git commit -q -m 'Über uns: ergänzt ✨'
  GIT_COMMITTER_DATE='2024-03-04T12:00:00Z' git merge -q --no-ff -m 'Merge 功能 — ça marche 🎉' 功能
  cd "$scratch"

  cat >"$scratch/notes.txt" <<'TEXT'
Plain ASCII line one
naïve café, crème brûlée, Øresund, Łódź
日本語のテキスト、ひらがなとカタカナ
한국어 문장입니다
Emoji: 😀 👍🏽 ❤️ 👨‍👩‍👧 🇫🇷
Box: ┌──┐ │ok│ └──┘
TEXT
  printf 'Combining: e\314\201 a\314\210 (decomposed)\nlast line\n' >>"$scratch/notes.txt"
}

# --- the scenes: each prints its command (run by sh in $scratch) ------------

scene_ls_utf8() { echo 'cd names && ls -l --color=always'; }

scene_box() {
  cat <<'SH'
printf '\033[1;36m┌──────────────────────────────┐\033[0m\n'
printf '\033[1;36m│\033[0m Größe: 12 kB   状态: ✅ 完成  \033[1;36m│\033[0m\n'
printf '\033[1;36m│\033[0m \033[7m Élément \033[0m  ╔══╗ ╭─╮ ▓▒░ █ \033[1;36m│\033[0m\n'
printf '\033[1;36m└──────────────────────────────┘\033[0m\n'
printf 'DEC drawing: \033(0lqqqwqqqk\033(B\n'
printf '             \033(0x   x   x\033(B\n'
printf '             \033(0mqqqvqqqj\033(B ~ back to ASCII\n'
SH
}

scene_git_log() { echo 'cd repo && git -c core.quotepath=off --no-pager log --graph --stat --color=always'; }

scene_progress() {
  cat <<'SH'
for step in 0 1 2 3 4 5 6 7 8 9 10; do
  bar=''; i=0
  while [ $i -lt $step ]; do bar="$bar██"; i=$((i + 1)); done
  while [ $i -lt 10 ]; do bar="$bar░░"; i=$((i + 1)); done
  printf '\rTéléchargement %s %3d%%' "$bar" $((step * 10))
done
printf '\n'
for n in 1 2 3 4 5; do printf '\r\033[Kcompiling 文件%d.c' $n; done
printf '\r\033[Kdone ✓\n'
printf 'spinner: '
for s in '|' '/' '-' '\\' '|'; do printf '%s\b' "$s"; done
printf 'ok\n'
SH
}

scene_wide_lines() {
  cat <<'SH'
python3 -c '
row = "".join("%03d: naïve 日本 😀 | " % i for i in range(300))
print("start")
print(row[:300])
print(row[:5000])
print("end ✓")
'
SH
}

# Lines that end at the right margin: a wide character with one column
# left, one that fits exactly, a full row then CR LF, a pending wrap, a
# combining mark and an emoji with a modifier at the edge, and joiners.
scene_wide_edge() {
  cat <<'SH'
cols=$(stty size | cut -d' ' -f2)
run() { python3 -c "import sys; sys.stdout.write(sys.argv[1] * int(sys.argv[2]))" "$1" "$2"; }
run a $((cols - 1)); printf '中文 wide char, one column left\n'
run b $((cols - 2)); printf '中文 wide char fits exactly\n'
run c "$cols"; printf '\n'
run d "$cols"; printf 'e after a pending wrap\n'
run f $((cols - 1)); printf 'e\314\201g combining mark on the last column\n'
run h $((cols - 2)); printf '👍🏽 modifier at the edge\n'
printf 'ZWJ family 👨‍👩‍👧 end\n'
printf 'VS16 ❤️ and text ❤ heart\n'
printf 'flag 🇫🇷 flag\n'
printf 'decomposed e\314\201 A\314\212 Hangul 한글 fullwidth ＡＢＣ\n'
SH
}

scene_invalid_utf8() {
  cat <<'SH'
printf 'lone continuation [\200] [\237] [\277]\n'
printf 'bad leads [\300\257] [\301\277] [\365] [\377]\n'
printf 'cut short [\344\270] [\360\237\230] then A\n'
printf 'surrogate [\355\240\200] too big [\364\220\200\200]\n'
printf 'broken by ESC [\303\033[1mbold\033[0m]\n'
printf 'encoded C1: NEL [\302\205] CSI [\302\2331m] ST [\302\234]\n'
printf 'fine: é 中 😀\n'
SH
}

scene_grep_color() { echo "grep -n --color=always -e 'naïve' -e '日本' -e '😀' notes.txt"; }

scene_less() {
  echo "echo 'before less'; less notes.txt; echo 'after less: the shell lines remain'"
}
keys_less() { echo 'q'; }

scene_vim() {
  echo "echo 'before vim'; vim -u NONE -N -i NONE notes.txt; echo 'after vim'"
}
keys_vim() { echo ':q'; echo 'Enter'; }

# bash edits a command longer than a row: typed at the end, the cursor
# taken home (C-a), then Enter. Readline goes down to the command's last row
# with line feeds from its first row before it ends the line.
scene_bash_edit() {
  echo "HISTFILE= PS1='\$ ' bash --norc --noprofile -i"
}
keys_bash_edit() {
  echo 'echo the quick brown fox jumps over the lazy dog, and the lazy dog sleeps on while the quick brown fox runs round the yard once more'
  echo 'C-a'
  echo 'Enter'
  echo 'exit'
  echo 'Enter'
}

# Three bars redrawn in place under lines that scrolled: each frame goes up
# with ESC[3A and rewrites the three rows (CR ESC[K ... LF).
scene_progress_bars() {
  cat <<'SH'
i=1; while [ $i -le 30 ]; do printf 'fetch %02d: ok\n' $i; i=$((i + 1)); done
bars() {
  for name in alpha.tar beta.iso 数据.zip; do
    n=$(( ($1 * ${#name}) % 11 )); [ $1 -eq 10 ] && n=10
    full=$(printf '%*s' $n '' | tr ' ' '#'); rest=$(printf '%*s' $((10 - n)) '' | tr ' ' '.')
    printf '\r\033[K%-10s [%s%s] %3d%%\n' "$name" "$full" "$rest" $((n * 10))
  done
}
bars 0
for f in 1 2 3 4 5 6 7 8 9 10; do printf '\033[3A'; bars $f; done
printf 'all done\n'
SH
}

# top for two seconds (four frames, half a second apart), on the shell's
# process only; then a line after it.
scene_top() {
  echo 'echo before top; top -d 0.5 -n 4 -p $$; echo after top'
}

# A clear in the middle of output: `clear` (ESC[H ESC[J, then ESC[3J,
# which tmux takes as "erase the history"), lines around it, then a clear
# by hand that keeps the history (ESC[H ESC[2J).
scene_clear() {
  cat <<'SH'
i=1; while [ $i -le 30 ]; do echo "before clear $i"; i=$((i + 1)); done
clear
i=1; while [ $i -le 5 ]; do echo "between $i"; i=$((i + 1)); done
printf '\033[H\033[2J'
i=1; while [ $i -le 3 ]; do echo "after $i"; i=$((i + 1)); done
SH
}

# The same with `clear -x` (no ESC[3J): what was on the screen stays in
# the history.
scene_clear_x() {
  cat <<'SH'
i=1; while [ $i -le 30 ]; do echo "before clear $i"; i=$((i + 1)); done
clear -x
i=1; while [ $i -le 5 ]; do echo "after clear $i"; i=$((i + 1)); done
SH
}

# A readline edit of a long command: typed, then words moved over and
# changed with the cursor keys, C-a, M-f, C-e, C-w, C-k, before Enter.
scene_readline() {
  echo "HISTFILE= PS1='\$ ' bash --norc --noprofile -i"
}
keys_readline() {
  echo 'echo one two three four five six seven eight nine ten eleven twelve thirteen fourteen fifteen sixteen seventeen eighteen nineteen twenty'
  echo 'C-a'
  echo 'M-f'
  echo 'M-f'
  echo 'Space'
  echo 'INSERTED'
  echo 'C-e'
  echo 'C-w'
  echo 'C-w'
  echo 'Left'
  echo 'Left'
  echo 'Left'
  echo 'C-k'
  echo 'last'
  echo 'Enter'
  echo 'exit'
  echo 'Enter'
}

# A status line kept on the last row, as apt draws its progress: the
# scrolling region stops above it, each step saves the cursor, writes the
# status there and comes back; at the end the region is whole again and
# the status erased.
scene_status_line() {
  cat <<'SH'
rows=$(stty size | cut -d' ' -f1)
printf '\n\0337\033[0;%dr\0338\033[1A' $((rows - 1))
i=1
while [ $i -le 40 ]; do
  echo "Unpacking paquet-$i (1.$i) ..."
  printf '\0337\033[%d;0f\033[42m\033[30mProgress: [%3d%%]\033[49m\033[39m\0338' "$rows" $((i * 100 / 40))
  i=$((i + 1))
done
printf '\0337\033[0;%dr\0338\033[J' "$rows"
echo 'done ✓'
SH
}

# A header kept on the first two rows: the scrolling region starts below
# it, and the lines go off the region's top, not the screen's.
scene_region_header() {
  cat <<'SH'
rows=$(stty size | cut -d' ' -f1)
printf '\033[H\033[2J== header ==\n-- rule --\n\033[3;%dr\033[3;1H' "$rows"
i=1; while [ $i -le 50 ]; do echo "region line $i"; i=$((i + 1)); done
printf '\033[r\033[%d;1H' "$rows"
echo 'region reset'
SH
}

# --- recording ----------------------------------------------------------------

record() {
  local name=$1 width=$2 height=$3 socket=scrivlet-unix-$$
  local out="$here/$name.${width}x$height"
  "scene_$name" >"$scratch/command.sh"
  cat >"$scratch/tmux.conf" <<'CONF'
set -g status off
set -g history-limit 100000
set -g default-terminal tmux-256color
CONF
  rm -f "$scratch/log"
  tmux -u -L "$socket" -f "$scratch/tmux.conf" new-session -d -x "$width" -y "$height" -s rec \
    "cd '$scratch' && script -q -c 'sh command.sh' log; tmux wait-for -S done; sleep 600"
  local size
  size=$(tmux -L "$socket" display-message -p -t rec '#{pane_width}x#{pane_height}')
  [ "$size" = "${width}x$height" ] || { echo "pane is $size" >&2; exit 1; }
  if declare -F "keys_$name" >/dev/null; then
    sleep 2
    "keys_$name" | while read -r key; do tmux -L "$socket" send-keys -t rec "$key"; sleep 0.3; done
  fi
  timeout 60 tmux -L "$socket" wait-for done
  tmux -u -L "$socket" capture-pane -pJ -S - -E - -t rec >"$out.txt"
  tmux -L "$socket" kill-server
  cp "$scratch/log" "$out.raw"
  echo "$name ${width}x$height: $(wc -c <"$out.raw") bytes, $(wc -l <"$out.txt") lines shown"
}

make_material
scenes=("$@")
[ ${#scenes[@]} -gt 0 ] || scenes=(ls_utf8 box git_log progress wide_lines wide_edge invalid_utf8 grep_color less vim
                                 bash_edit progress_bars top clear clear_x readline
                                 status_line region_header)
for scene in "${scenes[@]}"; do
  record "$scene" 80 24
  record "$scene" 132 40
done
