#!/usr/bin/env bash
# Peak memory of the styled formats on inputs that use a million different
# 24-bit colours, or a million different links, against the text format, at
# the smallest usual screen and the largest.
#
#   bench/style_memory.sh [SCRIVLET]     (default: build/app/scrivlet)
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
scrivlet=${1:-$here/../build/app/scrivlet}
[[ -x /usr/bin/time ]] || { echo "style_memory.sh: needs /usr/bin/time" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
awk 'BEGIN { for (i = 0; i < 1000000; i++) {
  printf "\033[38;2;%d;%d;%dm#", int(i / 65536), int(i / 256) % 256, i % 256
  if (i % 50 == 49) printf "\n" } }' > "$work/colours"
awk 'BEGIN { for (i = 0; i < 1000000; i++) {
  printf "\033]8;;https://example.com/%d\033\\L\033]8;;\033\\", i
  if (i % 50 == 49) printf "\n" } }' > "$work/links"
printf '%-8s %-9s %8s %8s %8s\n' input screen 'text KiB' 'ansi +' 'html +'
for input in colours links; do
  for size in 80x24 1000x500; do
    peak=()
    for format in text ansi html; do
      /usr/bin/time -f %M -o "$work/peak" "$scrivlet" -u --width "${size%x*}" --height "${size#*x}" \
        --format "$format" "$work/$input" /dev/null
      peak+=("$(< "$work/peak")")
    done
    printf '%-8s %-9s %8d %8d %8d\n' "$input" "$size" "${peak[0]}" $((peak[1] - peak[0])) \
      $((peak[2] - peak[0]))
  done
done
