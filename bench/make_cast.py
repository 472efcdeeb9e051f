#!/usr/bin/env python3
"""make_cast.py: a capture as an asciicast recording, for timing the cast reader.

    make_cast.py [--version 1|2|3] [--seed N] [--max-event N] CAPTURE > RECORDING
    make_cast.py --one-event SIZE > RECORDING

The first form cuts CAPTURE (UTF-8, e.g. `gen_capture --unix mixed 100M`)
into output events of 1 to --max-event bytes (default 512) at random
character boundaries, as a recorder cuts what a program writes, with an
input event after one in 50 and a marker after one in 1000. Strings are
written as a recorder writes them: controls as \\u00XX (\\n, \\r, \\t, \\b,
\\f in their short forms), quote and backslash escaped, other characters as
they are. Version 2 (the default) times events from the start, version 3
gives intervals and a comment line every 500 events, version 1 is one
document whose "stdout" holds [delay, data] frames. A recording without
resizes converts exactly as its capture does with `-u` at 80x24, which is
what the bench compares.

The second form writes a version 2 recording whose only event is one output
string of SIZE bytes of decoded text (suffixes k, M, G), lines of escaped
SGR sequences and text: for peak memory on a huge event.

The same arguments give the same bytes (Python's random, seeded).
"""
import json
import random
import sys

HEADER2 = '{"version": 2, "width": 80, "height": 24, "env": {"TERM": "xterm-256color"}}\n'
HEADER3 = '{"version": 3, "term": {"cols": 80, "rows": 24, "type": "xterm-256color"}}\n'


def quote(text):
    return json.dumps(text, ensure_ascii=False)


def size(text):
    units = {"k": 1000, "M": 1000**2, "G": 1000**3}
    return int(text[:-1]) * units[text[-1]] if text[-1] in units else int(text)


def one_event(total):
    out = sys.stdout.buffer
    out.write(HEADER2.encode())
    out.write(b'[0.5, "o", "')
    line = quote("\x1b[1;32mgreen\x1b[0m and plain text, caf\u00e9 \u20ac\r\n")[1:-1].encode()
    decoded = len(("\x1b[1;32mgreen\x1b[0m and plain text, caf\u00e9 \u20ac\r\n").encode())
    block = line * 4096
    written = 0
    while written + decoded * 4096 <= total:
        out.write(block)
        written += decoded * 4096
    while written < total:
        out.write(b"x")
        written += 1
    out.write(b'"]\n')


def main(argv):
    if len(argv) == 2 and argv[0] == "--one-event":
        one_event(size(argv[1]))
        return 0
    version, seed, max_event = 2, 1, 512
    while len(argv) > 1 and argv[0].startswith("--"):
        option, value = argv[0], argv[1]
        argv = argv[2:]
        if option == "--version":
            version = int(value)
        elif option == "--seed":
            seed = int(value)
        elif option == "--max-event":
            max_event = int(value)
        else:
            sys.exit(f"make_cast.py: unknown option {option}")
    if len(argv) != 1:
        sys.exit(__doc__)
    data = open(argv[0], "rb").read().decode("utf-8")
    chance = random.Random(seed)
    out = sys.stdout
    out.write(HEADER2 if version == 2 else HEADER3 if version == 3 else
              '{"version": 1, "width": 80, "height": 24, "stdout": [\n')
    at, time, count, first = 0, 0.0, 0, True
    while at < len(data):
        take = min(len(data) - at, chance.randint(1, max_event))
        # a character count near the byte count: most of the text is ASCII
        piece = data[at:at + take]
        at += take
        step = chance.random() / 10
        time += step
        count += 1
        if version == 1:
            out.write(("" if first else ",\n") + f"[{step:.6f}, {quote(piece)}]")
            first = False
            continue
        stamp = time if version == 2 else step
        out.write(f"[{stamp:.6f}, \"o\", {quote(piece)}]\n")
        if count % 50 == 0:
            out.write(f"[{stamp:.6f}, \"i\", \"k\"]\n")
        if count % 1000 == 0:
            out.write(f"[{stamp:.6f}, \"m\", \"mark {count}\"]\n")
        if version == 3 and count % 500 == 0:
            out.write(f"# {count} events\n")
    if version == 1:
        out.write("\n]}\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
