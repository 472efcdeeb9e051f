#!/usr/bin/env bash
# An input larger than 4 GiB converts to its end: positions past 2^31 and
# 2^32 must not wrap or go negative anywhere (the line reader's seeks back,
# the DOS layer's buffer base). Not part of the default suite: it reads
# 4.5 GiB, about half a minute on a laptop.
#
#   tests/reliability/big_file.sh [BINARY]     (default: build/app/scrivlet)
#
# The input is a sparse file (NUL bytes, which draw nothing, so it costs no
# disk) with marked lines written across the 2^31 and 2^32 offsets and at
# the very end. Prints one table row per check; exits 1 on any FAIL.
set -uo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
bin=${1:-$root/build/app/scrivlet}
if [ ! -x "$bin" ]; then
  echo "big_file.sh: no program at $bin (build it, or pass its path)" >&2
  exit 2
fi
tmp=$(mktemp -d "${TMPDIR:-/tmp}/scrivlet-big.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
in=$tmp/big.txt
out=$tmp/out.txt

limit=32256        # longest line the line reader gives; longer ones are cut
size=$((9 << 29))  # 4.5 GiB
truncate -s "$size" "$in"
# put OFFSET TEXT: writes TEXT into the sparse file at OFFSET.
put() { printf '%s' "$2" | dd of="$in" bs=1 seek="$1" conv=notrunc status=none; }

# Each block: CR LF ending the NUL run before it, then two marked lines; the
# first starts 10 bytes before the boundary and runs across it.
blocks=($(((1 << 31) - 12)) $(((1 << 32) - 12)))
names=("2^31" "2^32")
texts=()
for k in 0 1; do
  texts[k]=$'\r\n'"MARK-$k-A across ${names[k]}"$'\r\n'"MARK-$k-B"$'\r\n'
  put "${blocks[k]}" "${texts[k]}"
done
tail_text=$'\r\nEND\r\n'
put $((size - ${#tail_text})) "$tail_text"

# Rows expected: a run of L NUL bytes up to a CR is ceil(L / limit) lines.
runs() { echo $((($1 + limit - 1) / limit)); }
row_a0=$(($(runs "${blocks[0]}") + 1))
after0=$((blocks[0] + ${#texts[0]}))
row_a1=$((row_a0 + 2 + $(runs $((blocks[1] - after0)))))
after1=$((blocks[1] + ${#texts[1]}))
rows=$((row_a1 + 2 + $(runs $((size - ${#tail_text} - after1)))))  # B, the run, END

/usr/bin/time -f '%M %e' -o "$tmp/time" "$bin" "$in" "$out" > /dev/null 2> "$tmp/err"
status=$?
read -r peak seconds < <(tail -n 1 "$tmp/time")

out_row() { tail -c +$((($1 - 1) * 81 + 1)) "$out" | head -c 79 | sed 's/ *$//'; }
failures=0
check() {  # check WHAT GOT WANT
  local result=PASS
  [ "$2" == "$3" ] || { result=FAIL; failures=$((failures + 1)); }
  printf '%-36s %-32s %-32s %s\n' "$1" "$2" "$3" "$result"
}
printf 'input %s bytes (sparse), %s s, peak %s KiB\n\n' "$size" "$seconds" "$peak"
printf '%-36s %-32s %-32s %s\n' CHECK GOT WANTED RESULT
check "exit status" "$status" 0
check "rows" "$(($(stat -c %s "$out") / 81))" "$rows"
check "size is whole rows" "$(($(stat -c %s "$out") % 81))" 0
check "row $row_a0 (line across 2^31)" "$(out_row "$row_a0")" "MARK-0-A across 2^31"
check "row $((row_a0 + 1))" "$(out_row $((row_a0 + 1)))" "MARK-0-B"
check "row $row_a1 (line across 2^32)" "$(out_row "$row_a1")" "MARK-1-A across 2^32"
check "row $((row_a1 + 1))" "$(out_row $((row_a1 + 1)))" "MARK-1-B"
check "last row" "$(out_row "$rows")" "END"
echo
[ "$failures" -eq 0 ] || { echo "big_file.sh: $failures check(s) failed"; exit 1; }
echo "big_file.sh: converted to the end"
