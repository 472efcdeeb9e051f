#!/usr/bin/env python3
# Writes NAME.out beside each NAME.cast: the output events' data joined, as
# Python's own json module decodes it (a decoder independent of the reader
# under test). Version 1: the frames of "stdout"; versions 2 and 3: every
# "o" event; a last line that does not parse (a cut) is left out.
import json
import pathlib
import sys

here = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).parent)
for cast in sorted(here.glob("*.cast")):
    text = cast.read_text(encoding="utf-8", errors="surrogateescape")
    try:
        document = json.loads(text)
        data = "".join(frame[1] for frame in document["stdout"])
    except json.JSONDecodeError:
        data = ""
        for line in text.split("\n")[1:]:
            if not line or line.startswith("#"):
                continue
            try:
                event = json.loads(line)
            except json.JSONDecodeError:
                break
            if event[1] == "o":
                data += event[2]
    cast.with_suffix(".out").write_bytes(data.encode("utf-8", errors="surrogatepass"))
