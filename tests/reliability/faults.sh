#!/usr/bin/env bash
# Faults through the built program: each prints the exit status, the message
# on standard error (or the console line), what was checked and PASS, FAIL or
# SKIP (a tool it needs is missing: strace, or a C compiler for the
# short-write shim). "Nothing lost" is checked against a clean run's output:
# what a failed run leaves must be exactly a prefix of it.
#
#   tests/reliability/faults.sh [BINARY]       (default: build/app/scrivlet)
#
# Exits 1 if any case failed. Needs no terminal; takes a few seconds.
# SCRIVLET_KNOWN_FAULTS may name cases (separated by |) whose fault is known
# and awaiting its fix: they print KNOWN instead of failing the run, and a
# named case that passes fails it (FIXED: take it off the list).
set -uo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
bin=${1:-$root/build/app/scrivlet}
bin=$(realpath "$bin" 2>/dev/null || echo "$bin")
if [ ! -x "$bin" ]; then
  echo "faults.sh: no program at $bin (build it, or pass its path)" >&2
  exit 2
fi

tmp=$(mktemp -d "${TMPDIR:-/tmp}/scrivlet-faults.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
cd "$tmp"
failures=0
skips=0
failed=()  # "case: problem" of each failed case, repeated at the end

# 20,000 lines (1.6 MB of output: the output buffer is flushed many times),
# with colours and cursor moves so a wrong row would show.
for ((i = 1; i <= 20000; i++)); do
  printf 'line %d \033[1;3%dmcolour\033[0m\033[5Cmoved\r\n' "$i" $((i % 8))
done > in.txt
"$bin" in.txt reference.txt > /dev/null 2>&1 || { echo "faults.sh: the clean run failed" >&2; exit 2; }
ref_size=$(stat -c %s reference.txt)

printf '%-46s %4s  %-62s %s\n' CASE EXIT "MESSAGE / CHECKED" RESULT
known=${SCRIVLET_KNOWN_FAULTS:-}
is_known() { [ -n "$known" ] && tr '|' '\n' <<< "$known" | grep -qxF -- "$1"; }
# verdict NAME STATUS MESSAGE CHECKED PROBLEMS
verdict() {
  local result=PASS
  if [ "$5" == SKIP ]; then
    result=SKIP
    skips=$((skips + 1))
  elif [ -n "$5" ] && is_known "$1"; then
    result=KNOWN
  elif [ -n "$5" ]; then
    result=FAIL
    failures=$((failures + 1))
    failed+=("$1: $5")
  elif is_known "$1"; then
    result=FIXED
    failures=$((failures + 1))
    failed+=("$1: passes; take it off SCRIVLET_KNOWN_FAULTS")
  fi
  printf '%-46s %4s  %-62s %s\n' "$1" "$2" "${3:0:62}" "$result"
  [ -z "$4" ] || printf '%-52s %s\n' '' "checked: $4"
  [ "$result" != FAIL ] && [ "$result" != KNOWN ] || printf '%-52s %s\n' '' "problem: $5"
}

# The message: standard error, one line expected. The program ends it with
# CR LF, as every line it writes; the CR is dropped here.
message() { msg=$(head -c 10000 stderr.txt | tr -d '\r'); }

# run ARGS...: the program with standard output on /dev/null; sets status
# and msg.
run() {
  "$bin" "$@" > stdout.txt 2> stderr.txt
  status=$?
  message
}

# prefix_of_reference FILE: the file is exactly the first bytes of the
# reference output.
prefix_of_reference() {
  local size
  size=$(stat -c %s "$1")
  [ "$size" -le "$ref_size" ] && cmp -s -n "$size" "$1" reference.txt
}

expect() {  # expect WANT_STATUS WANT_MESSAGE: problems for status and message
  local p=''
  [ "$status" -eq "$1" ] || p+="exit $status, not $1; "
  [ "$msg" == "$2" ] || p+="message '${msg:0:120}', not '${2:0:120}'; "
  printf '%s' "$p"
}

# --- Output on /dev/full: the first flush fails.
run in.txt /dev/full
verdict "output on /dev/full" "$status" "$msg" "" \
  "$(expect 1 'scrivlet: /dev/full: No space left on device')"

# --- An output that is a directory.
mkdir adir
run in.txt adir
verdict "output is a directory" "$status" "$msg" "" "$(expect 1 'scrivlet: adir: Is a directory')"

# --- An output in a folder that does not exist: nothing is created.
run in.txt missing/out.txt
p=$(expect 1 'scrivlet: missing/out.txt: No such file or directory')
[ ! -e missing ] || p+="the folder was created; "
verdict "output in a missing folder" "$status" "$msg" "no folder made" "$p"

# --- A missing input: the console line, and, as standard output is not a
# terminal here, the same on standard error; no output file.
run nofile.txt out.txt
p=$(expect 1 'scrivlet: nofile.txt: not found')
[ "$(cat stdout.txt)" == $'nofile.txt not found.\r' ] || p+="console said '$(cat stdout.txt)'; "
[ ! -e out.txt ] || p+="out.txt was created; "
verdict "missing input" "$status" "$msg" "console line, no output file" "$p"

# --- A directory as input, and a name with a 300-byte component: not files,
# so they do not exist for the program (the console's not-found line), and
# standard error says why; an output already there is left as it was.
long300=$(printf 'x%.0s' {1..300})
for input in adir "$long300"; do
  printf 'keep me\r\n' > existing.txt
  run "$input" existing.txt
  [ "$input" == adir ] && want='Is a directory' || want='File name too long'
  p=$(expect 1 "scrivlet: $input: $want")
  [ "$(cat stdout.txt)" == "$input not found."$'\r' ] || p+="console said '$(head -c 60 stdout.txt)'; "
  [ "$(cat existing.txt)" == $'keep me\r' ] || p+="the existing output was changed; "
  [ "$input" == adir ] && name="directory as input" || name="input name with a 300-byte component"
  shown=$msg
  [ ${#msg} -le 62 ] || shown="${msg:0:20}...${msg: -20}"
  verdict "$name" "$status" "$shown" "console line, existing output untouched" "$p"
done

# --- Names that hold controls reach standard error quoted, so that the
# terminal reading it sees none of them: OSC 52 (the clipboard), a cursor
# report request, a raw 9Bh byte and the same C1 CSI as UTF-8, a newline
# that would forge a second line. A printable name is shown as it is.
while IFS='|' read -r spelled quoted; do
  name=$(printf "missing/$spelled")
  run in.txt "$name"
  p=$(expect 1 "scrivlet: $quoted: No such file or directory")
  left=$(LC_ALL=C tr -d ' -~\n' < stderr.txt | od -An -tx1 | tr -d ' \n')
  [ -z "$left" ] || [ "$quoted" == missing/café ] || p+="bytes other than printable ASCII reached standard error: $left; "
  verdict "output name quoted: $spelled" "$status" "$msg" "no control byte on standard error" "$p"
done <<'NAMES'
\033]52;c;aGk=\007|'missing/'$'\033'']52;c;aGk='$'\a'
\033[6n|'missing/'$'\033''[6n'
\2336n|'missing/'$'\233''6n'
\302\2336n|'missing/'$'\302\233''6n'
a\nscrivlet: x: forged|'missing/a'$'\n''scrivlet: x: forged'
café|missing/café
NAMES

# --- An input that opens but cannot be read (reading /proc/self/mem at
# offset 0 fails with EIO): reported; the output is created, empty.
run /proc/self/mem out.txt
p=$(expect 1 'scrivlet: /proc/self/mem: Input/output error')
[ -f out.txt ] && [ ! -s out.txt ] || p+="output not created empty; "
verdict "unreadable input (/proc/self/mem)" "$status" "$msg" "output empty" "$p"
rm -f out.txt

# --- Input and output the same file, in five spellings: refused before the
# output is created, the input unchanged.
cp in.txt same.txt
sum=$(cksum < same.txt)
ln same.txt hard.txt
ln -s same.txt soft.txt
mkdir sub
for spelling in same.txt ./same.txt hard.txt soft.txt sub/../same.txt; do
  run same.txt "$spelling"
  p=$(expect 1 "scrivlet: $spelling: is the input file; the output must be another file")
  [ "$(cksum < same.txt)" == "$sum" ] || p+="the input changed; "
  verdict "same file: same.txt $spelling" "$status" "$msg" "input checksum unchanged" "$p"
  cp in.txt same.txt  # repair, so one failure does not hide the others
done

# --- Standard output is the input or the output file: the echo would grow
# the input as it is read, or interleave with the rows. Refused before
# anything is read or created. (The size limit keeps a run that is not
# refused from growing the input without end.)
cp in.txt self.txt
sum=$(cksum < self.txt)
rm -f out.txt
( ulimit -f 20000; exec "$bin" self.txt out.txt >> self.txt 2> stderr.txt )
status=$?
message
p=$(expect 1 'scrivlet: self.txt: is standard output; the input must be another file')
[ "$(cksum < self.txt)" == "$sum" ] || p+="the input changed; "
[ ! -e out.txt ] || p+="out.txt was created; "
verdict "standard output appends to the input" "$status" "$msg" "input unchanged, no output" "$p"

for output in out.txt /dev/stdout; do
  rm -f out.txt
  "$bin" in.txt "$output" > out.txt 2> stderr.txt
  status=$?
  message
  p=$(expect 1 "scrivlet: $output: is standard output; the output must be another file")
  [ ! -s out.txt ] || p+="$(stat -c %s out.txt) bytes went into it; "
  verdict "standard output is the output ($output)" "$status" "$msg" "nothing written" "$p"
done

# --- /dev/null as input and output: the same device, but nothing in it can
# be destroyed, so the run goes ahead (and converts nothing).
run /dev/null /dev/null
p=$(expect 0 '')
verdict "/dev/null as input and output" "$status" "$msg" "" "$p"

# --- Standard output closed early: the conversion completes anyway.
"$bin" in.txt out.txt 2> stderr.txt | head -c 1 > /dev/null
status=${PIPESTATUS[0]}
message
p=$(expect 0 '')
cmp -s out.txt reference.txt || p+="output differs from the clean run; "
verdict "standard output closed early (| head -c1)" "$status" "$msg" "output complete" "$p"

# --- A FIFO as input: what is written into it, in pieces and with pauses,
# is converted.
mkfifo fifo
(
  exec > fifo
  head -c 100000 in.txt
  sleep 0.2
  tail -c +100001 in.txt | head -c 7
  sleep 0.2
  tail -c +100008 in.txt
) &
run fifo out.txt
wait
p=$(expect 0 '')
cmp -s out.txt reference.txt || p+="output differs from the clean run; "
verdict "FIFO as input, written in pieces" "$status" "$msg" "output complete" "$p"

# --- Standard input as the input, from a pipe (it cannot seek back).
cat in.txt | "$bin" /dev/stdin out.txt > /dev/null 2> stderr.txt
status=${PIPESTATUS[1]}
message
p=$(expect 0 '')
cmp -s out.txt reference.txt || p+="output differs from the clean run; "
verdict "input /dev/stdin from a pipe" "$status" "$msg" "output complete" "$p"

# --- An output name longer than the host allows: refused, nothing made.
long=$(printf 'n%.0s' {1..5000})
run in.txt "$long"
p=$(expect 1 "scrivlet: $long: File name too long")
verdict "output name of 5000 bytes" "$status" "${msg:0:22}...${msg: -20}" "" "$p"

# --- A short write, then EFBIG: the file size limit (bash's ulimit -f counts
# 1024-byte blocks: 102400 bytes) cuts the second flush short; the next write
# fails. With SIGXFSZ ignored the program sees EFBIG, stops and says so, and
# cuts the file back to the last whole row: 1,264 rows of 81 bytes.
whole_rows() {  # whole_rows FILE: problems unless FILE is whole rows of the clean run
  local size
  size=$(stat -c %s "$1")
  [ $((size % 81)) -eq 0 ] || printf '%s' "$size bytes: a piece of a row at the end; "
  prefix_of_reference "$1" || printf '%s' "not a prefix of the clean run; "
}
# Then a limit met by the last flush, which closing the file makes: 200 rows
# (16,200 bytes) against 10,240 allowed leave 126.
head -n 200 in.txt > short.txt
while read -r input blocks rows name; do
  rm -f out.txt
  ( trap '' XFSZ; ulimit -f "$blocks"; exec "$bin" "$input" out.txt > /dev/null 2> stderr.txt )
  status=$?
  message
  p=$(expect 1 'scrivlet: out.txt: File too large')
  [ "$(stat -c %s out.txt)" -eq $((rows * 81)) ] || p+="$(stat -c %s out.txt) bytes, not $rows rows; "
  p+=$(whole_rows out.txt)
  verdict "$name" "$status" "$msg" "$rows whole rows kept, a prefix" "$p"
done <<'LIMITS'
in.txt 100 1264 short write, then EFBIG (SIGXFSZ ignored)
short.txt 10 126 EFBIG on the flush at close
LIMITS

# The same with SIGXFSZ left at its default, as a shell normally starts a
# program: that signal must not kill the run before it can say why.
rm -f out.txt
# (The group's redirection quiets the shell's own "File size limit exceeded".)
{
  ( trap - XFSZ; ulimit -f 100; exec "$bin" in.txt out.txt > /dev/null 2> stderr.txt )
  status=$?
} 2> /dev/null
message
p=$(expect 1 'scrivlet: out.txt: File too large')
p+=$(whole_rows out.txt)
verdict "short write, then EFBIG (SIGXFSZ default)" "$status" "$msg" "reported, whole rows" "$p"

# in_pty COMMANDS: runs the commands on a pseudo-terminal of their own
# (`script`), in /bin/sh whatever the environment's SHELL says, so that they
# mean the same on every machine (signals go by number: sh knows only some
# names).
in_pty() { SHELL=/bin/sh script -qec "$1" /dev/null < /dev/null > /dev/null 2>&1; }

# On a terminal too: whatever stops the run, the terminal's settings must be
# as they were.
if command -v script > /dev/null && command -v stty > /dev/null; then
  rm -f out.txt
  in_pty "stty -g > before.txt; (ulimit -f 100; exec '$bin' in.txt out.txt > /dev/null);
    echo \$? > status.txt; stty -g > after.txt"
  status=$(cat status.txt 2> /dev/null || echo -)
  msg="stty -g before $(head -c 16 before.txt 2> /dev/null)..., after $(head -c 16 after.txt 2> /dev/null)..."
  p=''
  [ -s before.txt ] && cmp -s before.txt after.txt || p+="terminal settings changed; "
  [ "$status" == 1 ] || p+="exit $status, not 1; "
  verdict "SIGXFSZ on a terminal: settings restored" "$status" "$msg" "stty -g unchanged" "$p"
else
  verdict "SIGXFSZ on a terminal: settings restored" - "no script(1) or stty" "" SKIP
fi

# Signals that end a run blocked on a FIFO, on a terminal: whichever one it
# is, sent by kill, the run ends as SIGTERM ends it (SIGKILL alone cannot be
# caught): 128 + the signal, the terminal's settings as they were, and the
# rows converted so far whole. 300,000 bytes come first (more than the
# output buffer holds), then the writer holds the FIFO open.
signals="TERM USR1 ALRM XCPU QUIT IO TRAP SYS PWR STKFLT SEGV ABRT RTMIN RTMAX"
if command -v script > /dev/null && command -v stty > /dev/null; then
  mkfifo held
  for sig in $signals; do
    rm -f before.txt after.txt status.txt out.txt
    number=$(kill -l "$sig")
    in_pty "stty -g > before.txt; { head -c 300000 in.txt; sleep 3; } > held 2> /dev/null < /dev/null &
      '$bin' held out.txt > /dev/null & p=\$!;
      for i in \$(seq 200); do [ -s out.txt ] && break; sleep 0.05; done;
      sleep 0.3; kill -$number \$p; wait \$p;
      echo \$? > status.txt; stty -g > after.txt"
    status=$(cat status.txt 2> /dev/null || echo -)
    want=$((128 + number))
    p=''
    [ -s before.txt ] && cmp -s before.txt after.txt || p+="terminal settings changed; "
    [ "$status" == "$want" ] || p+="exit $status, not $want; "
    size=$(stat -c %s out.txt 2> /dev/null || echo 1)
    [ $((size % 81)) -eq 0 ] && prefix_of_reference out.txt || p+="$size bytes: not whole rows of the clean run; "
    verdict "SIG$sig on a terminal: settings restored" "$status" "while reading a FIFO" \
      "stty -g unchanged, $((size / 81)) whole rows" "$p"
  done
else
  for sig in $signals; do
    verdict "SIG$sig on a terminal: settings restored" - "no script(1) or stty" "" SKIP
  done
fi

# signal_stalled_writer SIG FIFO WORDS...: runs the program with WORDS and
# its standard output into FIFO, which a sleeping reader holds open but does
# not read; once the program waits in the kernel's pipe_write (up to 10 s),
# sends one SIG and gives it 5 s to end. Sets status (its exit status), msg
# (message) and p (the problems: still running, a status other than 128 + the
# signal's number, never blocked).
signal_stalled_writer() {
  local sig=$1 fifo=$2 number pid sleeper blocked problems i
  shift 2
  number=$(kill -l "$sig")
  rm -f "$fifo"
  mkfifo "$fifo"
  sleep 30 < "$fifo" &
  sleeper=$!
  "$bin" "$@" > "$fifo" 2> stderr.txt &
  pid=$!
  for ((i = 0; i < 200; i++)); do
    grep -q pipe_write "/proc/$pid/wchan" 2> /dev/null && break
    sleep 0.05
  done
  blocked=$(cat "/proc/$pid/wchan" 2> /dev/null)
  kill "-$number" "$pid"
  for ((i = 0; i < 100 && $(kill -0 "$pid" 2> /dev/null && echo 1 || echo 0); i++)); do sleep 0.05; done
  problems=''
  if kill -0 "$pid" 2> /dev/null; then
    problems+="still running 5 s after one SIG$sig; "
    kill -KILL "$pid"
  fi
  wait "$pid"
  status=$?
  kill "$sleeper" 2> /dev/null
  wait "$sleeper" 2> /dev/null
  message
  p=$problems$(expect $((128 + number)) '')
  [[ $blocked == *pipe_write* ]] || p+="never blocked on the pipe (wchan '$blocked'); "
}

# --- Standard output that nobody reads (as in `scrivlet in out | sleep 30`):
# once the pipe is full (the program waits in the kernel's pipe_write), one
# SIGTERM must end the run. What was meant for the echo is dropped; the
# output file is flushed, whole rows of the clean run.
if [ -r /proc/self/wchan ]; then
  rm -f out.txt
  signal_stalled_writer TERM stall in.txt out.txt
  size=$(stat -c %s out.txt)
  [ $((size % 81)) -eq 0 ] && [ "$size" -gt 0 ] && prefix_of_reference out.txt || p+="$size bytes: not whole rows of the clean run; "
  verdict "SIGTERM with standard output stalled" "$status" "$msg" "$((size / 81)) whole rows kept" "$p"
else
  verdict "SIGTERM with standard output stalled" - "no /proc/PID/wchan" "" SKIP
fi

# --- Short writes that succeed: a preloaded shim lets every write to a
# regular file take at most 1000 bytes. Nothing may be lost.
cc=$(command -v cc || command -v gcc || command -v clang || true)
if [ -n "$cc" ]; then
  cat > shim.c <<'SHIM'
#define _GNU_SOURCE
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>
ssize_t write(int fd, const void* data, size_t count) {
  static ssize_t (*real)(int, const void*, size_t);
  if (!real) real = (ssize_t (*)(int, const void*, size_t))dlsym(RTLD_NEXT, "write");
  struct stat s;
  if (count > 1000 && fstat(fd, &s) == 0 && S_ISREG(s.st_mode)) count = 1000;
  return real(fd, data, count);
}
SHIM
  if "$cc" -shared -fPIC -o shim.so shim.c -ldl 2> cc.txt; then
    # verify_asan_link_order=0: a sanitizer build of the program accepts the
    # shim loaded ahead of its runtime.
    LD_PRELOAD=$tmp/shim.so ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0 \
      run in.txt out.txt
    p=$(expect 0 '')
    cmp -s out.txt reference.txt || p+="output differs from the clean run; "
    verdict "short writes of 1000 bytes (LD_PRELOAD)" "$status" "$msg" "output complete" "$p"
  else
    verdict "short writes of 1000 bytes (LD_PRELOAD)" - "shim did not build: $(head -c 40 cc.txt)" "" SKIP
  fi

  # The output name is a symbolic link to another file while the names are
  # looked at, and is swapped for a link to the input just before the output
  # is opened (a preloaded shim makes the swap, so it always lands in the
  # gap). The input must survive.
  cat > swap.c <<'SHIM'
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <string.h>
#include <unistd.h>
static void swap(const char* path, int flags) {
  static int done;
  const char* base = strrchr(path, '/');
  base = base ? base + 1 : path;
  if (done || (flags & O_ACCMODE) == O_RDONLY || strcmp(base, "swap.txt") != 0) return;
  done = 1;
  symlink("victim.txt", "swap.new");
  rename("swap.new", "swap.txt");
}
#define MODE mode_t mode = 0; if (flags & (O_CREAT | O_TMPFILE)) { va_list a; va_start(a, flags); mode = va_arg(a, mode_t); va_end(a); }
#define OPEN(name) int name(const char* path, int flags, ...) { MODE swap(path, flags); \
  static int (*real)(const char*, int, ...); if (!real) real = dlsym(RTLD_NEXT, #name); return real(path, flags, mode); }
#define OPENAT(name) int name(int dir, const char* path, int flags, ...) { MODE swap(path, flags); \
  static int (*real)(int, const char*, int, ...); if (!real) real = dlsym(RTLD_NEXT, #name); return real(dir, path, flags, mode); }
OPEN(open) OPEN(open64) OPENAT(openat) OPENAT(openat64)
SHIM
  if "$cc" -shared -fPIC -o swap.so swap.c -ldl 2> cc.txt; then
    cp in.txt victim.txt
    sum=$(cksum < victim.txt)
    printf 'decoy\r\n' > decoy.txt
    ln -sfn decoy.txt swap.txt
    LD_PRELOAD=$tmp/swap.so ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0 \
      run victim.txt swap.txt
    p=$(expect 1 'scrivlet: swap.txt: is the input file; the output must be another file')
    [ "$(cksum < victim.txt)" == "$sum" ] || p+="the input changed ($(stat -c %s victim.txt) bytes); "
    [ "$(readlink swap.txt)" == victim.txt ] || p+="the link was not swapped: the case tested nothing; "
    verdict "same file: link swapped just before the open" "$status" "$msg" "input checksum unchanged" "$p"
  else
    verdict "same file: link swapped just before the open" - "shim did not build: $(head -c 40 cc.txt)" "" SKIP
  fi
else
  verdict "short writes of 1000 bytes (LD_PRELOAD)" - "no C compiler" "" SKIP
  verdict "same file: link swapped just before the open" - "no C compiler" "" SKIP
fi

# --- Injected I/O errors (strace): on the third write to the output file
# only (-P traces just the calls on that path), on the second read of the
# input, and on the third write to standard output when it is a file.
if command -v strace > /dev/null; then
  # LeakSanitizer cannot run under ptrace: a sanitizer build is run without it.
  export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0
  # A failed write to the output: what reached the file is cut back to its
  # last whole row.
  for error in EIO ENOSPC; do
    rm -f out.txt
    strace -f -o strace.txt -P "$tmp/out.txt" -e trace=write -e inject=write:error=$error:when=3 \
      "$bin" in.txt "$tmp/out.txt" > /dev/null 2> stderr.txt
    status=$?
    message
    [ $error == EIO ] && reason='Input/output error' || reason='No space left on device'
    p=$(expect 1 "scrivlet: $tmp/out.txt: $reason")
    written=$(grep -oE '^[0-9]+ +write\(.*\) += [0-9]+$' strace.txt | awk '{ s += $NF } END { print s + 0 }')
    [ "$(stat -c %s out.txt)" -eq $((written / 81 * 81)) ] ||
      p+="$(stat -c %s out.txt) bytes kept of $written written, not their $((written / 81)) whole rows; "
    p+=$(whole_rows out.txt)
    [ "$(grep -c INJECTED strace.txt)" -eq 1 ] || p+="the error was not injected once; "
    verdict "$error on the 3rd write to the output" "$status" "${msg/$tmp\//}" \
      "the $((written / 81)) whole rows of the $written bytes written kept" "$p"
  done

  # Reads fail from the second one on (a bad stretch of disk), and once only
  # (the retry succeeds): both times the run stops, says so, and keeps whole
  # rows: every row but the last (the line the error cut short) is the clean
  # run's.
  for when in 2+ 2; do
    strace -f -o strace.txt -P "$tmp/in.txt" -e trace=read -e inject=read:error=EIO:when=$when \
      "$bin" "$tmp/in.txt" out.txt > /dev/null 2> stderr.txt
    status=$?
    message
    p=$(expect 1 "scrivlet: $tmp/in.txt: Input/output error")
    size=$(stat -c %s out.txt)
    [ $((size % 81)) -eq 0 ] && [ "$size" -gt 0 ] || p+="$size bytes: not whole rows; "
    [ "$size" -lt 81 ] || cmp -s -n $((size - 81)) out.txt reference.txt || p+="earlier rows differ; "
    [ "$when" == 2+ ] && name="EIO on every read of the input from the 2nd" ||
      name="EIO on the 2nd read of the input, once"
    verdict "$name" "$status" "${msg/$tmp\//}" "$((size / 81)) whole rows kept" "$p"
  done

  strace -f -o strace.txt -P "$tmp/stdout.txt" -e trace=write -e inject=write:error=EIO:when=3 \
    "$bin" in.txt out.txt > "$tmp/stdout.txt" 2> stderr.txt
  status=$?
  message
  p=$(expect 0 '')
  cmp -s out.txt reference.txt || p+="output differs from the clean run; "
  verdict "EIO on the 3rd write to standard output" "$status" "$msg" "conversion complete" "$p"
else
  for name in "EIO on the 3rd write to the output" "ENOSPC on the 3rd write to the output" \
    "EIO on every read of the input from the 2nd" \
    "EIO on the 2nd read of the input, once" \
    "EIO on the 3rd write to standard output"; do
    verdict "$name" - "strace is not installed" "" SKIP
  done
fi

# ===== The mode for Unix captures (-u). Its clean run of the same input is
# the reference: what a failed run leaves must be whole lines of it.
"$bin" -u in.txt ureference.txt 2> /dev/null || { echo "faults.sh: the clean -u run failed" >&2; exit 2; }
uref_size=$(stat -c %s ureference.txt)
whole_lines() {  # whole_lines FILE: problems unless FILE is whole lines of the clean -u run
  local size
  size=$(stat -c %s "$1")
  [ "$size" -eq 0 ] || [ "$(tail -c 1 "$1" | od -An -c | tr -d ' ')" == '\n' ] ||
    printf '%s' "$size bytes: a piece of a line at the end; "
  [ "$size" -le "$uref_size" ] && cmp -s -n "$size" "$1" ureference.txt ||
    printf '%s' "not a prefix of the clean run; "
}

# --- Standard output that nobody reads: one signal ends the run at once,
# 128 + N; what cannot be written to standard output without waiting is
# dropped. (The output was a write blocked for as long as the reader slept.)
if [ -r /proc/self/wchan ]; then
  for sig in TERM INT HUP USR1; do
    signal_stalled_writer "$sig" ustall -u in.txt
    verdict "-u: SIG$sig with standard output stalled" "$status" "$msg" "ended at once" "$p"
  done
else
  verdict "-u: signals with standard output stalled" - "no /proc/PID/wchan" "" SKIP
fi

# --- A write that fails: the file size limit (the kernel's SIGXFSZ at its
# default, as a shell starts a program): cut back to the last whole line.
rm -f out.txt
{
  ( trap - XFSZ; ulimit -f 100; exec "$bin" -u in.txt out.txt 2> stderr.txt )
  status=$?
} 2> /dev/null
message
p=$(expect 1 'scrivlet: out.txt: File too large')
[ "$(stat -c %s out.txt)" -gt 90000 ] || p+="$(stat -c %s out.txt) bytes: far less than the limit; "
p+=$(whole_lines out.txt)
verdict "-u: file size limit" "$status" "$msg" "$(stat -c %s out.txt) bytes, whole lines" "$p"

# --- SIGXFSZ sent by kill ends the run as the other signals do (both modes).
mkfifo xheld
for mode in -u ''; do
  { head -c 50000 in.txt; sleep 3; } > xheld 2> /dev/null &
  writer=$!
  rm -f out.txt
  "$bin" $mode xheld out.txt > /dev/null 2> stderr.txt &
  p=$!
  for ((i = 0; i < 100; i++)); do [ -s out.txt ] && break; sleep 0.05; done
  sleep 0.2
  kill -"$(kill -l XFSZ)" "$p"
  wait "$p"
  status=$?
  kill "$writer" 2> /dev/null
  wait "$writer" 2> /dev/null
  message
  p=$(expect $((128 + $(kill -l XFSZ))) '')
  [ -n "$mode" ] && p+=$(whole_lines out.txt) || p+=$(whole_rows out.txt)
  verdict "${mode:-default}${mode:+:} SIGXFSZ sent by kill" "$status" "$msg" "whole lines kept" "$p"
done

# --- A reader of standard output that quits early: the run ends quietly by
# SIGPIPE (141), as a filter does.
"$bin" -u in.txt 2> stderr.txt | head -c 1 > /dev/null
status=${PIPESTATUS[0]}
message
verdict "-u: standard output closed early (| head -c1)" "$status" "$msg" "" "$(expect 141 '')"

# --- Inputs that never end or are closed, and standard output into the
# files: refused at once, nothing read, no output made, the input intact.
mkfifo ufifo
cp in.txt self.txt
sum=$(cksum < self.txt)
while IFS='%' read -r name command want; do
  rm -f out.txt
  timeout 10 sh -c "$command" > /dev/null 2> stderr.txt
  status=$?
  message
  p=$(expect 1 "$want")
  [ ! -s out.txt ] || p+="out.txt got $(stat -c %s out.txt) bytes; "
  [ "$(cksum < self.txt)" == "$sum" ] || p+="the input changed; "
  verdict "-u: $name" "$status" "$msg" "refused, input intact" "$p"
  cp in.txt self.txt
done << CASES
input is standard output (a pipe)%("$bin" -u /dev/stdout out.txt; echo \$? > ustatus) | cat; exit \$(cat ustatus)%scrivlet: /dev/stdout: is standard output; the input must be another file
FIFO named as input and output%"$bin" -u ufifo ufifo%scrivlet: ufifo: is the input file; the output must be another file
standard input closed%"$bin" -u - out.txt <&-%scrivlet: standard input: is closed
standard output closed%"$bin" -u self.txt >&-%scrivlet: standard output: is closed
standard output appends to the input%"$bin" -u self.txt out.txt >> self.txt%scrivlet: self.txt: is standard output; the input must be another file
standard output is the output%"$bin" -u self.txt out.txt > out.txt%scrivlet: out.txt: is standard output; the output must be another file
CASES

echo
if [ "$failures" -gt 0 ]; then
  echo "faults.sh: $failures case(s) failed, $skips skipped:"
  printf '  %s\n' "${failed[@]}"
  exit 1
fi
echo "faults.sh: every case passed ($skips skipped)"
