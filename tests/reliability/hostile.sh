#!/usr/bin/env bash
# Hostile inputs through the built program, each with the bound it must keep.
#
#   tests/reliability/hostile.sh [BINARY]      (default: build/app/scrivlet)
#
# Every case makes its input in a temporary folder, runs `scrivlet IN OUT`
# with standard output on /dev/null, and prints the peak memory (maximum
# resident set, from /usr/bin/time), the wall time, what was checked in the
# output, and PASS or FAIL. Exits 1 if any case failed.
#
# SCRIVLET_PEAK_KB raises the memory bound (default 8192 KiB) for builds
# that carry sanitizers; SCRIVLET_HOSTILE_QUICK=1 skips the 1 GiB cases.
set -uo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
bin=${1:-$root/build/app/scrivlet}
peak_bound=${SCRIVLET_PEAK_KB:-8192}
time_bound=60  # seconds; any case near it has stopped doing bounded work

if [ ! -x "$bin" ]; then
  echo "hostile.sh: no program at $bin (build it, or pass its path)" >&2
  exit 2
fi
if [ ! -x /usr/bin/time ]; then
  echo "hostile.sh: needs /usr/bin/time (apt-get install time)" >&2
  exit 2
fi

tmp=$(mktemp -d "${TMPDIR:-/tmp}/scrivlet-hostile.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
in=$tmp/in
out=$tmp/out
failures=0

ESC=$'\033'
CSI=$ESC[

# `count` copies of `text`.
repeat() { local text=$1 count=$2 s; printf -v s '%*s' "$count" ''; printf '%s' "${s// /$text}"; }
# A captured row: the text, padded with blanks to 79 columns.
row_of() { printf '%-79s' "$1"; }
# Row K (from 1) of the output, without its CR LF.
out_row() { tail -c +$((($1 - 1) * 81 + 1)) "$out" | head -c 79; }
out_rows() { echo $(($(stat -c %s "$out") / 81)); }
human() { numfmt --to=iec --suffix=B "$1" 2>/dev/null || echo "$1"; }

# run [INPUT]: converts it (default $in) into $out; sets status, peak, seconds.
run() {
  local input=${1:-$in}
  /usr/bin/time -f '%M %e' -o "$tmp/time" "$bin" "$input" "$out" >/dev/null 2>"$tmp/err"
  status=$?
  read -r peak seconds < <(tail -n 1 "$tmp/time")
}

printf '%-44s %8s %8s %7s  %-40s %s\n' CASE INPUT PEAK_KB SECONDS CHECKED RESULT
# report NAME INPUT_BYTES CHECKED PROBLEMS: prints the table row; a case fails
# on any problem, a non-zero exit, or a bound broken.
report() {
  local name=$1 size=$2 checked=$3 problems=$4
  [ "$status" -eq 0 ] || problems+="exit status $status: $(head -c 200 "$tmp/err"); "
  [ "$peak" -le "$peak_bound" ] || problems+="peak ${peak} KiB > ${peak_bound} KiB; "
  awk -v s="$seconds" -v b="$time_bound" 'BEGIN { exit !(s <= b) }' ||
    problems+="took ${seconds} s > ${time_bound} s; "
  local result=PASS
  if [ -n "$problems" ]; then
    result=FAIL
    failures=$((failures + 1))
  fi
  printf '%-44s %8s %8s %7s  %-40s %s\n' "$name" "$(human "$size")" "$peak" "$seconds" "$checked" "$result"
  [ -z "$problems" ] || printf '    %s\n' "$problems"
}

# Expected rows, one per input line: `expect ROW TEXT` (ROW = output row).
declare -a want
check_rows() {
  local problems='' k
  for k in "${!want[@]}"; do
    local got
    got=$(out_row "$k")
    [ "$got" == "$(row_of "${want[$k]}")" ] || problems+="row $k is '${got%"${got##*[! ]}"}', not '${want[$k]}'; "
  done
  printf '%s' "$problems"
}

# --- Parameters of 5, 10, 20 and 1,000 digits on every cursor and erase
# sequence. Each line clears the screen, puts the cursor somewhere known,
# applies one sequence with the huge parameter and prints a mark; the mark's
# place in the captured row shows where the cursor was clamped to.
# BS after a move to column 80 brings the mark into the 79 captured columns.
for digits in 5 10 20 1000; do
  N=$(repeat 9 "$digits")
  Z=$(repeat 0 $((digits - 1)))  # leading zeros: the value stays small
  BS=$'\b'
  home="${CSI}2J${CSI}5;5H"
  lines=(
    "${home}${CSI}${N}AX"            "    X"              # CUU: row 1
    "${home}${CSI}${N}BX"            "    X"              # CUD: row 25
    "${home}${CSI}${N}C${BS}X"       "$(repeat ' ' 78)X"  # CUF: column 80
    "${home}${CSI}${N}DX"            "X"                  # CUB: column 1
    "${home}${CSI}${N}EX"            "X"                  # CNL: row 25, column 1
    "${home}${CSI}${N}FX"            "X"                  # CPL: row 1, column 1
    "${home}${CSI}${N}G${BS}X"       "$(repeat ' ' 78)X"  # CHA
    "${home}${CSI}${N}\`${BS}X"      "$(repeat ' ' 78)X"  # HPA
    "${home}${CSI}${N}a${BS}X"       "$(repeat ' ' 78)X"  # HPR
    "${home}${CSI}${N}dX"            "    X"              # VPA: row 25
    "${home}${CSI}${N}eX"            "    X"              # VPR
    "${home}${CSI}${N};${N}H${BS}X"  "$(repeat ' ' 78)X"  # CUP: row 25, column 80
    "${home}${CSI}${N};${N}f${BS}X"  "$(repeat ' ' 78)X"  # HVP
    "${home}${CSI}${N};1HX"          "X"                  # CUP, row only
    "${home}${CSI}${N}I${BS}X"       "$(repeat ' ' 78)X"  # CHT: last column
    "${home}${CSI}${N}ZX"            "X"                  # CBT: column 1
    "${CSI}2J${CSI}5;1HABC${CSI}${N}JX"  "ABCX"           # ED: no such kind, nothing erased
    "${CSI}2J${CSI}5;1HABC${CSI}${N}KX"  "ABCX"           # EL: likewise
    "${CSI}2J${CSI}5;1HABCDEF${CSI}1G${CSI}${N}XZ"  "Z"   # ECH: to the end of the row
    "${CSI}2J${CSI}5;1HABCDEF${CSI}1G${CSI}${N}@Z"  "Z"   # ICH
    "${CSI}2J${CSI}5;1HABCDEF${CSI}1G${CSI}${N}PZ"  "Z"   # DCH
    "${CSI}2J${CSI}5;1HABC${CSI}${N}LZ"             "Z"   # IL: column 1
    "${CSI}2J${CSI}5;1HABC${CSI}${N}MZ"             "Z"   # DL
    "${CSI}2J${CSI}5;1HABC${CSI}${N}S${CSI}1GZ"     "Z"   # SU
    "${CSI}2J${CSI}5;1HABC${CSI}${N}T${CSI}1GZ"     "Z"   # SD
    "${CSI}2J${CSI}5;1HA${CSI}${N}b"  "$(repeat A 16)"    # REP: 65535 (saturated) + 1 = 819 rows + 16
    "${CSI}2J${CSI}5;1H${CSI}${N};${N}rX"  "X"            # DECSTBM: refused
    "${CSI}2J${CSI}5;1H${CSI}1;${N}rX"     "X"            # DECSTBM: whole screen, home
    "${CSI}2J${CSI}5;10H${CSI}${Z}3DX"     "      X"      # CUB 3 behind the zeros
    "${CSI}2J${CSI}5;1HABCDEF${CSI}3G${CSI}${Z}1KX" "  XDEF"  # EL 1 behind the zeros
    "${CSI}2J${CSI}5;1HABC${CSI}${Z}2JX"   "X"            # ED 2: clear and home
  )
  : > "$in"
  want=()
  for ((i = 0; i < ${#lines[@]}; i += 2)); do
    printf '%s\r\n' "${lines[i]}" >> "$in"
    want[$((i / 2 + 1))]=${lines[i + 1]}
  done
  run
  problems=$(check_rows)
  [ "$(out_rows)" -eq ${#want[@]} ] || problems+="$(out_rows) rows, not ${#want[@]}; "
  report "$digits-digit parameters, ${#want[@]} sequences" "$(stat -c %s "$in")" \
    "mark where the clamp puts it" "$problems"
done

# --- 15, 16, 17, 32, 33 and 10,000 parameters: the first ones still act
# (CUP 3;7), the text after the sequence is not eaten, and an SGR with that
# many parameters draws nothing. The third line, 60,000 bytes at 10,000
# parameters, is longer than the line reader's limit and reaches the driver
# as two lines: the sequence goes on across them (the CR LF in between is
# executed inside it), so "ABC" and "Z" land on two rows.
for count in 15 16 17 32 33 10000; do
  third="${CSI}2J${CSI}5;1HABC${CSI}$(repeat '65535;' $((count - 1)))65535JZ"
  {
    printf '%s\r\n' "${CSI}2J${CSI}3;7$(repeat ';1' $((count - 2)))HX"
    printf '%s\r\n' "${CSI}2J${CSI}5;1H${CSI}$(repeat '1;' $((count - 1)))0mY"
    printf '%s\r\n' "$third"
  } > "$in"
  want=([1]="      X" [2]="Y" [3]="ABCZ")
  [ ${#third} -le 32256 ] || want=([1]="      X" [2]="Y" [3]="ABC" [4]="Z")
  run
  problems=$(check_rows)
  report "$count parameters (CUP, SGR, ED)" "$(stat -c %s "$in")" "first params act, text kept" "$problems"
done

# --- 64 MiB inside an OSC, a DCS and an APC left open for the whole line
# (which the line reader cuts into pieces): memory stays flat, and the
# sequence after the string's end renders normally. Time must grow linearly:
# 16 MiB is run too, and 64 MiB may take at most 8 times as long (plus 1 s):
# linear work takes 4 times, quadratic 16, and the slack absorbs a busy machine.
declare -A small_seconds
for kind in OSC DCS APC; do
  case $kind in
    OSC) opener="${ESC}]0;" ;;
    DCS) opener="${ESC}P1\$q" ;;
    APC) opener="${ESC}_G" ;;
  esac
  for mib in 16 64; do
    {
      printf 'BEFORE\r\n%s' "$opener"
      head -c $((mib << 20)) /dev/zero | tr '\0' 'A'
      printf '%s\r\n' "${ESC}\\${CSI}1;31m${CSI}3CAFTER"
    } > "$in"
    size=$(stat -c %s "$in")
    run
    line_bytes=$((size - 8 - 2))
    rows=$((1 + (line_bytes + 32255) / 32256))
    problems=''
    [ "$(out_rows)" -eq "$rows" ] || problems+="$(out_rows) rows, not $rows; "
    [ "$(out_row 1)" == "$(row_of BEFORE)" ] || problems+="first row is not BEFORE; "
    [ "$(out_row "$rows")" == "$(row_of '   AFTER')" ] || problems+="last row '$(out_row "$rows")'; "
    if [ "$mib" -eq 16 ]; then
      small_seconds[$kind]=$seconds
    elif ! awk -v a="${small_seconds[$kind]}" -v b="$seconds" 'BEGIN { exit !(b <= 8 * a + 1) }'; then
      problems+="not linear: 16 MiB ${small_seconds[$kind]} s, 64 MiB $seconds s; "
    fi
    report "$mib MiB unterminated $kind" "$size" "rows; text after it renders" "$problems"
  done
done

# --- Repeat counts of 65535 on every sequence that repeats work: 200 lines
# of each, so unbounded work would show in the time.
: > "$in"
finals=(b @ P X L M S T I Z E F)
for f in "${finals[@]}"; do
  for ((i = 0; i < 200; i++)); do printf 'A%s\r\n' "${CSI}65535$f"; done >> "$in"
done
# REP saturates at 65535: Z and 65535 more fill 819 rows and 16 columns.
printf '%s\r\n' "${CSI}2JZ${CSI}99999999999bEND" >> "$in"
run
lines=$((200 * ${#finals[@]} + 1))
problems=''
[ "$(out_rows)" -eq "$lines" ] || problems+="$(out_rows) rows, not $lines; "
[ "$(out_row "$lines")" == "$(row_of "$(repeat Z 16)END")" ] || problems+="last row '$(out_row "$lines")'; "
report "ESC[65535b and 11 more, 200 lines each" "$(stat -c %s "$in")" "bounded work, every row" "$problems"

# --- 50 MB from /dev/urandom, without Ctrl-Z (which would end the data at
# once) and ending in CR LF: every CR ends exactly one row.
{
  head -c 50000000 /dev/urandom | tr -d '\032'
  printf '\r\n'
} > "$in"
run
crs=$(tr -cd '\r' < "$in" | wc -c)
problems=''
[ "$(out_rows)" -eq "$crs" ] || problems+="$(out_rows) rows for $crs CRs; "
[ $(($(stat -c %s "$out") % 81)) -eq 0 ] || problems+="size not whole rows; "
report "50 MB of /dev/urandom (less Ctrl-Z)" "$(stat -c %s "$in")" "one row per CR" "$problems"

# The same bytes with Ctrl-Z kept: the data ends at the first one.
head -c 5000000 /dev/urandom > "$in"
run
before=$(head -c "$(($(grep -boa $'\032' "$in" | head -n 1 | cut -d: -f1)))" "$in" | tr -cd '\r' | wc -c)
problems=''
rows=$(out_rows)
[ "$rows" -ge "$before" ] && [ "$rows" -le $((before + 1)) ] ||
  problems+="$rows rows, but $before CRs before the first Ctrl-Z; "
report "5 MB of /dev/urandom (Ctrl-Z kept)" "$(stat -c %s "$in")" "stops at the first Ctrl-Z" "$problems"

# --- NUL bytes: 8 MiB of them, then a mark. NUL draws nothing, so every row
# is blank and the mark lands in column 1.
{
  head -c $((8 << 20)) /dev/zero
  printf 'X\r\n'
} > "$in"
run
rows=$(((8 * 1048576 + 1 + 32255) / 32256))
problems=''
[ "$(out_rows)" -eq "$rows" ] || problems+="$(out_rows) rows, not $rows; "
[ "$(out_row "$rows")" == "$(row_of X)" ] || problems+="last row '$(out_row "$rows")'; "
[ "$(head -c $(((rows - 1) * 81)) "$out" | tr -d ' \r\n' | wc -c)" -eq 0 ] || problems+="a NUL drew something; "
report "8 MiB of NUL bytes" "$(stat -c %s "$in")" "blank rows, mark in column 1" "$problems"

# --- 1 GiB without any CR: memory flat. Once as a sparse file (NUL bytes),
# once as text through a FIFO (a pipe cannot seek back, so the line reader's
# give-back must stay inside its buffer).
if [ "${SCRIVLET_HOSTILE_QUICK:-0}" != 1 ]; then
  rm -f "$in"
  truncate -s 1G "$in"
  run
  rows=$(((1073741824 + 32255) / 32256))
  problems=''
  [ "$(out_rows)" -eq "$rows" ] || problems+="$(out_rows) rows, not $rows; "
  report "1 GiB without CR: sparse file, NUL" 1073741824 "$rows rows" "$problems"
  rm -f "$in"

  mkfifo "$tmp/fifo"
  (head -c 1073741824 /dev/zero | tr '\0' 'a' > "$tmp/fifo") &
  run "$tmp/fifo"
  wait
  problems=''
  [ "$(out_rows)" -eq "$rows" ] || problems+="$(out_rows) rows, not $rows; "
  # The last line wraps: its last row holds what is left over 80 columns.
  last=$(((1073741824 - (rows - 1) * 32256 - 1) % 80 + 1))
  [ "$last" -le 79 ] || last=79  # column 80 is never captured
  [ "$(out_row "$rows")" == "$(row_of "$(repeat a "$last")")" ] || problems+="last row '$(out_row "$rows")'; "
  report "1 GiB without CR: text through a FIFO" 1073741824 "$rows rows" "$problems"
fi

echo
if [ "$failures" -gt 0 ]; then
  echo "hostile.sh: $failures case(s) failed"
  exit 1
fi
echo "hostile.sh: every case passed"
