#!/usr/bin/env bash
# Times Scrivlet against cat and the escape-sequence strippers on the same
# synthetic captures, and checks the performance targets in one run.
#
#   bench/compare.sh [--size SIZE] [--runs N] [--seed N] [--quick]
#                    [--big] [--profile] [--no-install] [--bin PATH] [--unix]
#
#   --size SIZE   bytes per corpus (default 100M; suffixes k/M/G or Ki/Mi/Gi)
#   --runs N      timed runs per tool and corpus (default 5); the median counts
#   --seed N      generator seed (default 1)
#   --quick       --size 10M --runs 3
#   --big         also measure peak memory on a 1 GiB input without any CR
#   --profile     also record a flat perf profile of Scrivlet on each corpus
#                 (bench/data/profile-VARIANT.txt; the top lines are printed)
#   --no-install  do not apt-get missing peers or tools; skip them instead
#   --bin PATH    time this scrivlet binary instead of building one
#   --unix        the Unix form of the corpora (LF lines, UTF-8), timing
#                 `scrivlet --unix IN OUT`; --big then has no LF
#   --no-count    leave out the instruction counts (callgrind on the first
#                 1.5 MB of each corpus, Scrivlet and ansi2txt)
#   --formats     with --unix: also time `scrivlet --unix --format ansi` and
#                 `--format html` (rows scrivlet-ansi, scrivlet-html) beside
#                 ansi2txt and colorized-logs' ansi2html, the peer for HTML
#   --cast        with --unix: also time `scrivlet --unix` on each corpus made
#                 an asciicast recording (bench/make_cast.py, 80x24; row
#                 scrivlet-cast) beside the plain corpus at 80x24 (row
#                 scrivlet-80x24): the JSON may cost at most the rendering
#   --hostile     instead of the table: the hostile corpora of the Unix mode
#                 (gen_capture --hostile-list), each at --size (default 10M
#                 here) on its screen size (a recording: the sizes it
#                 records), timed against the budget of
#                 2 s per 10 MB of input plus 1 s per GB of output
#
# The same settings can come from BENCH_SIZE, BENCH_RUNS, BENCH_SEED,
# BENCH_BIG=1, BENCH_PROFILE=1, BENCH_NO_INSTALL=1, BENCH_UNIX=1, BENCH_NO_COUNT=1,
# BENCH_FORMATS=1, BENCH_CAST=1 and SCRIVLET. Corpora are cached in
# bench/data/ (git ignores it) and remade when the generator is rebuilt.
set -euo pipefail
export LC_ALL=C

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(dirname "$here")
size=${BENCH_SIZE:-100M}
runs=${BENCH_RUNS:-5}
seed=${BENCH_SEED:-1}
big=${BENCH_BIG:-0}
profile=${BENCH_PROFILE:-0}
no_install=${BENCH_NO_INSTALL:-0}
scrivlet=${SCRIVLET:-}
unix=${BENCH_UNIX:-0}
no_count=${BENCH_NO_COUNT:-0}
count_bytes=1500000
hostile=${BENCH_HOSTILE:-0}
formats=${BENCH_FORMATS:-0}
cast=${BENCH_CAST:-0}
size_given=${BENCH_SIZE:+1}
build=${BENCH_BUILD:-$root/build-bench}
data=${BENCH_DATA:-$here/data}
variants=(mixed short art)

while (($#)); do
  case $1 in
    --size) size=$2; size_given=1; shift ;;
    --runs) runs=$2; shift ;;
    --seed) seed=$2; shift ;;
    --quick) size=10M; runs=3 ;;
    --big) big=1 ;;
    --profile) profile=1 ;;
    --no-install) no_install=1 ;;
    --bin) scrivlet=$2; shift ;;
    --unix) unix=1 ;;
    --no-count) no_count=1 ;;
    --hostile) hostile=1 ;;
    --formats) formats=1 ;;
    --cast) cast=1 ;;
    -h|--help) sed -n '2,35p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "compare.sh: unknown option $1 (try --help)" >&2; exit 2 ;;
  esac
  shift
done
[[ $runs =~ ^[1-9][0-9]*$ ]] || { echo "compare.sh: --runs wants a positive number" >&2; exit 2; }
# The Unix form: corpora with LF line ends, `scrivlet --unix`, lines counted
# at LF. The display is the default mode's measure and is left out.
form=() mode=() eol='\r' form_name=""
if ((unix)); then form=(--unix) mode=(--unix) eol='\n' form_name="-unix"; fi
if ((formats && !unix)); then echo "compare.sh: --formats needs --unix" >&2; exit 2; fi
if ((cast && !unix)); then echo "compare.sh: --cast needs --unix" >&2; exit 2; fi

note() { printf '%s\n' "$*" >&2; }

# --- tools ------------------------------------------------------------------

apt_updated=0
# want COMMAND PACKAGE: true when COMMAND is there, installing PACKAGE if allowed.
want() {
  command -v "$1" > /dev/null 2>&1 && return 0
  if ((no_install)) || ((EUID != 0)) || ! command -v apt-get > /dev/null 2>&1; then
    return 1
  fi
  if ((!apt_updated)); then
    note "apt-get update"
    apt-get update -qq > /dev/null 2>&1 || true
    apt_updated=1
  fi
  note "apt-get install $2"
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$2" > /dev/null 2>&1 || true
  command -v "$1" > /dev/null 2>&1
}

time_bin=
if [[ -x /usr/bin/time ]] || want /usr/bin/time time; then time_bin=/usr/bin/time; fi
[[ -n $time_bin ]] || note "no /usr/bin/time (package time): peak memory is not measured"
has_strace=0; want strace strace && has_strace=1
has_script=0; want script bsdutils && has_script=1

peers=(cat)
want ansi2txt colorized-logs && peers+=(ansi2txt) || note "ansi2txt (colorized-logs) not available: skipped"
want ansifilter ansifilter && peers+=(ansifilter) || note "ansifilter not available: skipped"
# The styled formats and their peer for HTML (ansi2html ships with ansi2txt).
styled=()
if ((formats)); then
  styled=(scrivlet-ansi scrivlet-html)
  command -v ansi2html > /dev/null 2>&1 && peers+=(ansi2html) || note "ansi2html (colorized-logs) not available: skipped"
fi
if ((cast)); then
  command -v python3 > /dev/null 2>&1 || { note "compare.sh: --cast needs python3"; exit 1; }
  styled+=(scrivlet-80x24 scrivlet-cast)
fi

# --- build ------------------------------------------------------------------

mkdir -p "$build"
log=$build/compare-build.log
generator=()
[[ -f $build/CMakeCache.txt ]] || ! command -v ninja > /dev/null 2>&1 || generator=(-G Ninja)
cmake -S "$root" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE="${BENCH_BUILD_TYPE:-Release}" \
  -DSCRIVLET_TESTS=OFF -DSCRIVLET_BENCHMARKS=ON > "$log" 2>&1 \
  || { cat "$log" >&2; exit 1; }
targets=(gen_capture)
[[ -n $scrivlet ]] || targets+=(scrivlet)
cmake --build "$build" -j "$(nproc)" --target "${targets[@]}" >> "$log" 2>&1 \
  || { tail -40 "$log" >&2; note "compare.sh: build failed (log: $log)"; exit 1; }
gen=$build/bench/gen_capture
[[ -n $scrivlet ]] || scrivlet=$build/app/scrivlet
[[ -x $scrivlet ]] || { note "compare.sh: no scrivlet binary at $scrivlet"; exit 1; }

# --- hostile corpora --------------------------------------------------------

# Each corpus once, its output counted and dropped (the long line's is many
# GB by design): wall time, CPU time (user + system, which load on the
# machine does not inflate), peak memory, and the budget.
if ((hostile)); then
  [[ -n $time_bin ]] || { note "compare.sh: --hostile needs /usr/bin/time"; exit 1; }
  ((size_given)) || size=10M
  mkdir -p "$data"
  memf=$data/.peak
  echo "Scrivlet hostile corpora (Unix mode), $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, commit $(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo unknown)"
  echo "budget: 2 s per 10 MB of input + 1 s per GB of output (CPU time)"
  echo
  printf '%-16s %9s %9s %8s %8s %10s %9s %8s %s\n' corpus screen 'in MB' 'wall s' 'cpu s' 'out GB' 'peak MiB' budget ok
  while read -r name screen kind what; do
    f=$data/hostile-$name-$size.cap
    [[ -s $f && ! $gen -nt $f ]] || "$gen" --hostile "$name" "$size" > "$f"
    in=$(stat -c %s "$f")
    # A recording's size is its header's and its resizes'; --width and
    # --height would pin it.
    sized=(--width="${screen%x*}" --height="${screen#*x}")
    [[ $kind == cast ]] && sized=()
    t0=${EPOCHREALTIME/./}
    out=$("$time_bin" -f '%M %U %S' -o "$memf" -- "$scrivlet" --unix "${sized[@]}" \
      "$f" - < /dev/null 2> /dev/null | wc -c)
    t1=${EPOCHREALTIME/./}
    read -r kb user sys < <(tail -n 1 "$memf")
    awk -v n="$name" -v sc="$screen" -v in_="$in" -v us=$((t1 - t0)) -v u="$user" -v s="$sys" \
        -v o="$out" -v k="$kb" 'BEGIN {
      cpu = u + s; budget = 2 * in_ / 1e7 + o / 1e9
      printf "%-16s %9s %9.1f %8.2f %8.2f %10.2f %9.1f %8.2f %s\n", n, sc, in_ / 1e6, us / 1e6,
             cpu, o / 1e9, k / 1024, budget, (cpu <= budget) ? "yes" : "NO" }'
    rm -f "$f"
  done < <("$gen" --hostile-list)
  exit 0
fi

# --- corpora ----------------------------------------------------------------

mkdir -p "$data/out"
out=$data/out
trap 'rm -rf "$out"' EXIT
declare -A corpus bytes lines recording
for v in "${variants[@]}"; do
  f=$data/$v$form_name-$size-$seed.cap
  if [[ ! -s $f || $gen -nt $f ]]; then
    note "generating $v$form_name ($size, seed $seed)"
    "$gen" "${form[@]}" "$v" "$size" "$seed" > "$f.tmp" && mv "$f.tmp" "$f"
    rm -f "$f.lines"
  fi
  [[ -s $f.lines ]] || tr -cd "$eol" < "$f" | wc -c > "$f.lines"
  corpus[$v]=$f
  if ((cast)); then
    c=$f.cast
    [[ -s $c && ! $f -nt $c ]] || { note "making $v a recording"; python3 "$here/make_cast.py" "$f" > "$c.tmp" && mv "$c.tmp" "$c"; }
    recording[$v]=$c
  fi
  bytes[$v]=$(stat -c %s "$f")
  lines[$v]=$(< "$f.lines")  # a line ends at every CR (LF with --unix), as the line reader cuts them
  cat "$f" > /dev/null        # into the page cache before the first timed run
done

# --- timing -----------------------------------------------------------------

# timed CMD...: runs CMD with the caller's redirections; sets T_US (wall time
# in microseconds) and MEM_KB (peak resident set, KiB, or empty).
memf=$data/.peak
timed() {
  local t0 t1 status=0
  t0=${EPOCHREALTIME/./}
  if [[ -n $time_bin ]]; then
    "$time_bin" -f %M -o "$memf" -- "$@" || status=$?
  else
    "$@" || status=$?
  fi
  t1=${EPOCHREALTIME/./}
  T_US=$((t1 - t0))
  MEM_KB=
  [[ -z $time_bin ]] || MEM_KB=$(tail -n 1 "$memf")
  return $status
}

run_tool() {  # run_tool TOOL VARIANT
  local in=${corpus[$2]} o=$out/$1-$2.txt
  case $1 in
    scrivlet) timed "$scrivlet" "${mode[@]}" "$in" "$o" < /dev/null > /dev/null ;;
    scrivlet-ansi) timed "$scrivlet" "${mode[@]}" --format ansi "$in" "$o" < /dev/null > /dev/null ;;
    scrivlet-html) timed "$scrivlet" "${mode[@]}" --format html "$in" "$o" < /dev/null > /dev/null ;;
    scrivlet-80x24) timed "$scrivlet" "${mode[@]}" --width 80 --height 24 "$in" "$o" < /dev/null > /dev/null ;;
    scrivlet-cast) timed "$scrivlet" "${mode[@]}" "${recording[$2]}" "$o" < /dev/null > /dev/null ;;
    ansi2html) timed ansi2html < "$in" > "$o" ;;
    cat) timed cat "$in" > "$o" ;;
    ansi2txt) timed ansi2txt < "$in" > "$o" ;;
    ansifilter) timed ansifilter < "$in" > "$o" ;;
  esac || { note "compare.sh: $1 failed on $2"; exit 1; }
  rm -f "$o"
}

median() { sort -n | awk '{ a[NR] = $1 } END { print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2 }'; }

declare -A times peak
tools=(scrivlet "${styled[@]}" "${peers[@]}")
for v in "${variants[@]}"; do
  for ((r = 1; r <= runs; r++)); do
    # Tools take turns within each round, so that whatever else the machine
    # is doing falls on all of them alike.
    for t in "${tools[@]}"; do
      note "run $r/$runs: $t on $v"
      run_tool "$t" "$v"
      times[$t.$v]+="$T_US "
      if [[ -n $MEM_KB ]] && ((MEM_KB > ${peak[$t.$v]:-0})); then peak[$t.$v]=$MEM_KB; fi
    done
  done
done

# --- system calls and the display -----------------------------------------

declare -A syscalls top_calls
if ((has_strace)); then
  for v in "${variants[@]}"; do
    note "strace: scrivlet on $v"
    st=$data/.strace
    strace -c -f -U calls,name -o "$st" "$scrivlet" "${mode[@]}" "${corpus[$v]}" "$out/s.txt" < /dev/null > /dev/null 2>&1 \
      || strace -c -f -o "$st" "$scrivlet" "${mode[@]}" "${corpus[$v]}" "$out/s.txt" < /dev/null > /dev/null 2>&1
    outsize=$(stat -c %s "$out/s.txt")
    rm -f "$out/s.txt"
    calls=$(awk '$NF == "total" { print (NF == 2) ? $1 : $4 }' "$st")
    syscalls[$v]=$(awk -v c="$calls" -v b=$((bytes[$v] + outsize)) \
      'BEGIN { printf "%.3f (%d calls, %.1f MB in+out)", c / (b / 16384), c, b / 1e6 }')
    top_calls[$v]=$(awk 'NF >= 2 && $NF != "total" && $NF != "syscall" && $1 !~ /^-/ {
        n = (NF == 2) ? $1 : $4; print n, $NF }' "$st" | sort -rn | head -3 | awk '{ printf "%s%s %s", sep, $2, $1; sep = ", " }')
  done
fi

declare -A shown
if ((has_script && !unix)); then
  for v in "${variants[@]}"; do
    on="" off=""
    # Both runs inside the same script wrapper (its start, about 20 ms, is
    # no part of the display): standard output the pseudo-terminal, or
    # /dev/null on it.
    cmd="stty rows 25 cols 80; exec $(printf '%q %q %q' "$scrivlet" "${corpus[$v]}" "$out/d.txt")"
    for ((r = 1; r <= runs; r++)); do
      note "display run $r/$runs on $v"
      timed script -qfec "$cmd" /dev/null < /dev/null > /dev/null || { note "script run failed"; exit 1; }
      on+="$T_US "
      timed script -qfec "$cmd > /dev/null" /dev/null < /dev/null > /dev/null || { note "script run failed"; exit 1; }
      off+="$T_US "
    done
    rm -f "$out/d.txt"
    m_on=$(tr ' ' '\n' <<< "$on" | grep . | median)
    m_off=$(tr ' ' '\n' <<< "$off" | grep . | median)
    shown[$v]=$(awk -v a="$m_on" -v b="$m_off" 'BEGIN { printf "%.2f (%.2f s on a pty, %.2f s to /dev/null)", a / b, a / 1e6, b / 1e6 }')
  done
fi

big_line=
if ((big)); then
  f=$data/no-cr-1GiB.cap
  trap 'rm -rf "$out" "$f"' EXIT
  note "generating 1 GiB without $( ((unix)) && echo LF || echo CR)"
  { "$gen" "${form[@]}" mixed 1200M "$seed" | tr -d "$eol" | head -c 1073741824 > "$f"; } || true
  if [[ $(stat -c %s "$f") -ne 1073741824 ]]; then note "compare.sh: could not make the 1 GiB input"; exit 1; fi
  note "scrivlet on 1 GiB without CR"
  timed "$scrivlet" "${mode[@]}" "$f" "$out/big.txt" < /dev/null > /dev/null \
    || { note "compare.sh: scrivlet failed on the 1 GiB input"; exit 1; }
  big_line=$(awk -v k="${MEM_KB:-0}" -v t="$T_US" 'BEGIN { printf "%.1f MiB peak, %.1f s (%.0f MB/s)", k / 1024, t / 1e6, 1073.741824 / (t / 1e6) }')
  big_kb=${MEM_KB:-0}
  rm -f "$f" "$out/big.txt"
fi

has_perf=0
if ((profile)); then
  want perf linux-perf && has_perf=1 || note "perf (linux-perf) not available: no profile"
fi
declare -A profiles
if ((has_perf)); then
  for v in "${variants[@]}"; do
    note "perf: scrivlet on $v"
    pd=$data/.perf.data
    if perf record -q -o "$pd" "$scrivlet" "${mode[@]}" "${corpus[$v]}" "$out/p.txt" < /dev/null > /dev/null 2> "$data/.perf.err"; then
      perf report -i "$pd" --stdio --no-children --sort dso,symbol 2> /dev/null \
        | grep -v '^#' | grep . | sed 's/[ -]*$//' > "$data/profile-$v.txt" || true
      profiles[$v]=$data/profile-$v.txt
    else
      note "perf record failed: $(head -n 1 "$data/.perf.err")"
    fi
    rm -f "$pd" "$out/p.txt"
  done
fi

# --- instructions -----------------------------------------------------------

# callgrind's count of instructions on the first 1.5 MB of each corpus, for
# Scrivlet and ansi2txt: a figure that the machine's load does not move.
# Per line, counted as the line reader cuts them (at every CR, LF with --unix).
has_valgrind=0
((no_count)) || { want valgrind valgrind && has_valgrind=1; } || note "valgrind not available: no instruction counts"
declare -A insns count_lines
if ((has_valgrind)); then
  for v in "${variants[@]}"; do
    part=$data/.part-$v
    head -c "$count_bytes" "${corpus[$v]}" > "$part"
    count_lines[$v]=$(tr -cd "$eol" < "$part" | wc -c)
    for t in scrivlet "${styled[@]}" "${peers[@]}"; do
      [[ $t == cat || $t == ansifilter ]] && continue
      note "callgrind: $t on the first $count_bytes bytes of $v"
      cg=(valgrind --tool=callgrind --callgrind-out-file=/dev/null)
      case $t in
        scrivlet) "${cg[@]}" "$scrivlet" "${mode[@]}" "$part" "$out/i.txt" < /dev/null > /dev/null 2> "$data/.cg" ;;
        scrivlet-ansi) "${cg[@]}" "$scrivlet" "${mode[@]}" --format ansi "$part" "$out/i.txt" < /dev/null > /dev/null 2> "$data/.cg" ;;
        scrivlet-html) "${cg[@]}" "$scrivlet" "${mode[@]}" --format html "$part" "$out/i.txt" < /dev/null > /dev/null 2> "$data/.cg" ;;
        scrivlet-80x24|scrivlet-cast) continue ;;  # timed only
        ansi2txt|ansi2html) "${cg[@]}" "$t" < "$part" > "$out/i.txt" 2> "$data/.cg" ;;
      esac || { note "compare.sh: $t failed under callgrind on $v"; exit 1; }
      insns[$t.$v]=$(grep -o 'refs: *[0-9,]*' "$data/.cg" | tr -dc 0-9)
    done
    rm -f "$part" "$out/i.txt" "$data/.cg"
  done
fi

# --- report -----------------------------------------------------------------

cpu=$(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo 2>/dev/null || true)
rev=$(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo unknown)
echo "Scrivlet benchmark, $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores${cpu:+ ($cpu)}, commit $rev"
echo "corpora${form_name:+ (Unix form, --unix)}: $size bytes each, seed $seed; $runs runs per tool and corpus, median wall time;"
echo "peak memory is the largest of the runs; ratio = Scrivlet's time / the tool's time"
((has_valgrind)) && echo "insn/line: callgrind's instructions on the first $count_bytes bytes / its lines"
echo
printf '%-14s %-6s %10s %12s %10s %7s %10s\n' tool variant MB/s lines/s 'peak MiB' ratio insn/line
declare -A median_us
for v in "${variants[@]}"; do
  for t in "${tools[@]}"; do
    median_us[$t.$v]=$(tr ' ' '\n' <<< "${times[$t.$v]}" | grep . | median)
  done
  for t in "${tools[@]}"; do
    awk -v t="$t" -v v="$v" -v us="${median_us[$t.$v]}" -v s="${median_us[scrivlet.$v]}" \
        -v b="${bytes[$v]}" -v l="${lines[$v]}" -v k="${peak[$t.$v]:-}" \
        -v i="${insns[$t.$v]:-}" -v il="${count_lines[$v]:-0}" 'BEGIN {
      sec = us / 1e6
      printf "%-14s %-6s %10.1f %12.0f %10s %7.2f %10s\n", t, v, b / 1e6 / sec, l / sec,
             (k == "") ? "-" : sprintf("%.1f", k / 1024), s / us,
             (i == "" || il == 0) ? "-" : sprintf("%.0f", i / il) }'
  done
done

echo
verdict() { awk -v x="$1" -v lim="$2" 'BEGIN { print (x + 0 <= lim + 0) ? "yes" : "NO" }'; }
echo "targets:"
for v in "${variants[@]}"; do
  best= best_us=
  for t in "${peers[@]}"; do
    [[ $t == cat || $t == ansi2html ]] && continue
    if [[ -z $best_us ]] || ((median_us[$t.$v] < best_us)); then best=$t; best_us=${median_us[$t.$v]}; fi
  done
  if [[ -n $best ]]; then
    r=$(awk -v a="${median_us[scrivlet.$v]}" -v b="$best_us" 'BEGIN { printf "%.2f", a / b }')
    echo "  $v: time / fastest stripper ($best) = $r (<= 1: $(verdict "$r" 1))"
  fi
done
for v in "${variants[@]}"; do
  [[ -n ${insns[scrivlet.$v]:-} && -n ${insns[ansi2txt.$v]:-} ]] || continue
  r=$(awk -v a="${insns[scrivlet.$v]}" -v b="${insns[ansi2txt.$v]}" 'BEGIN { printf "%.2f", a / b }')
  echo "  $v: instructions / ansi2txt's = $r (${insns[scrivlet.$v]} / ${insns[ansi2txt.$v]}; <= 0.5: $(verdict "$r" 0.5))"
done
# time_target VARIANT TOOL PEER LABEL LIMIT: one tool's median time over
# another's, against its limit; nothing when either was not timed.
time_target() {
  local a=${median_us[$2.$1]:-} b=${median_us[$3.$1]:-}
  [[ -n $a && -n $b ]] || return 0
  local r
  r=$(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.2f", a / b }')
  echo "  $1: $4 = $r (<= $5: $(verdict "$r" "$5"))"
}
for v in "${variants[@]}"; do
  if ((formats)); then
    time_target "$v" scrivlet-ansi ansi2txt "--format ansi time / ansi2txt" 1
    time_target "$v" scrivlet-html ansi2html "--format html time / ansi2html" 0.5
  fi
  if ((cast)); then
    time_target "$v" scrivlet-cast scrivlet-80x24 "recording time / the same capture's at 80x24" 2
  fi
done
r=$(awk -v a="${median_us[scrivlet.mixed]}" -v b="${median_us[cat.mixed]}" 'BEGIN { printf "%.2f", a / b }')
((unix)) || echo "  mixed: time / cat = $r (<= 3: $(verdict "$r" 3))"
if [[ -n $time_bin ]]; then
  worst=0
  for v in "${variants[@]}"; do
    for t in scrivlet "${styled[@]}"; do ((peak[$t.$v] > worst)) && worst=${peak[$t.$v]}; done
  done
  mib=$(awk -v k="$worst" 'BEGIN { printf "%.1f", k / 1024 }')
  echo "  peak memory, largest over the corpora = $mib MiB (< 8: $(verdict "$mib" 7.999))"
fi
if [[ -n $big_line ]]; then
  mib=$(awk -v k="$big_kb" 'BEGIN { printf "%.1f", k / 1024 }')
  echo "  1 GiB without $( ((unix)) && echo LF || echo CR): $big_line (< 8 MiB: $(verdict "$mib" 7.999))"
fi
for v in "${variants[@]}"; do
  [[ -n ${syscalls[$v]:-} ]] || continue
  echo "  $v: system calls per 16 KB in+out = ${syscalls[$v]} (< 1: $(verdict "${syscalls[$v]%% *}" 0.999)); most: ${top_calls[$v]}"
done
for v in "${variants[@]}"; do
  [[ -n ${shown[$v]:-} ]] || continue
  echo "  $v: display on / off = ${shown[$v]} (<= 1.25: $(verdict "${shown[$v]%% *}" 1.25))"
done
for v in "${variants[@]}"; do
  [[ -n ${profiles[$v]:-} ]] || continue
  echo
  echo "profile of scrivlet on $v (perf, self time; whole list in ${profiles[$v]#"$root"/}):"
  head -n 12 "${profiles[$v]}" | sed 's/^/  /'
done
