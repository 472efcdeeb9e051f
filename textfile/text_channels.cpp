#include "textfile/text_channels.h"

#include <algorithm>

#include "runtime/byte_ops.h"

namespace scrivlet {

namespace {
// The line's content, then room for its CR and LF.
constexpr std::size_t LineBufferSize = LineLengthLimit + 2;

// Where the first CR or Ctrl-Z lies in bytes[0, count), or count when there
// is neither.
std::size_t FindLineEnd(const std::uint8_t* bytes, std::size_t count) {
  return FindEitherByte(bytes, count, CarriageReturn, EndOfData);
}
}  // namespace

TextChannels::TextChannels(DosServices& dos) : dos_(dos), line_(LineBufferSize) {
  channels_.fill(InvalidHandle);
}

Handle TextChannels::HandleOf(FileNumber n) const {
  return InRange(n) ? channels_[n] : InvalidHandle;
}

DosError TextChannels::LastError(FileNumber n) const { return InRange(n) ? errors_[n] : NoError; }

// Keeps the first error of an open channel. A closed channel's calls fail by
// design and tell nothing new.
void TextChannels::Note(FileNumber n, DosError error) {
  if (error == NoError || HandleOf(n) == InvalidHandle || errors_[n] != NoError) return;
  errors_[n] = error;
}

void TextChannels::Open(FileNumber n, const TextString& name, bool create) {
  if (!InRange(n) || channels_[n] != InvalidHandle) return;  // the channel keeps what it has
  const DosResult<Handle> opened = create ? dos_.Create(name) : dos_.Open(name);
  errors_[n] = opened.error;
  if (opened.Ok()) channels_[n] = opened.value;
}

void TextChannels::OpenInput(FileNumber n, const TextString& name) { Open(n, name, false); }
void TextChannels::OpenOutput(FileNumber n, const TextString& name) { Open(n, name, true); }

Truth TextChannels::AtEndOfFile(FileNumber n) {
  const Handle handle = HandleOf(n);
  const DosResult<std::size_t> read = dos_.Read(handle, {&lookAhead_, 1});
  Note(n, read.error);
  if (!read.Ok() || read.value == 0 || lookAhead_ == EndOfData) return True;
  Note(n, dos_.SeekFromCurrent(handle, -1));
  return False;
}

std::size_t TextChannels::Fill(FileNumber n, std::size_t filled, std::size_t count) {
  const DosResult<std::size_t> read = dos_.Read(HandleOf(n), {line_.data() + filled, count});
  Note(n, read.error);
  return read.Ok() ? read.value : 0;
}

TextString TextChannels::ReadLine(FileNumber n) {
  TextString line;
  ReadLine(n, line);
  return line;
}

void TextChannels::ReadLine(FileNumber n, TextString& line) {
  auto chunk = [](std::size_t filled) { return std::min(ReadChunkSize, LineBufferSize - filled); };
  std::size_t filled = Fill(n, 0, chunk(0));
  if (filled == 0) {
    line.Clear();
    return;
  }
  std::size_t taken = 0;
  std::size_t length = 0;  // of the line's content
  for (;;) {
    if (taken == filled) {
      const std::size_t more = Fill(n, filled, chunk(filled));
      if (more == 0) {  // the data has ended
        length = taken;
        break;
      }
      filled += more;
    }
    // Look through what is buffered (and no further than the byte at the
    // length limit) for the CR that ends the line or a Ctrl-Z before it.
    const std::uint8_t* const start = line_.data() + taken;
    const std::size_t window = std::min(filled, LineLengthLimit + 1) - taken;
    const std::size_t found = FindLineEnd(start, window);
    if (found < window && start[found] == EndOfData) {
      // The Ctrl-Z is not taken: the next look finds it again.
      length = taken += found;
      break;
    }
    if (found < window) {
      length = taken + found;
      taken = length + 1;
      // The CR is always taken; an LF straight after it belongs to it. Only
      // the end of the data may come between them.
      if (taken == filled) filled += Fill(n, filled, chunk(filled));
      if (taken < filled && line_[taken] == LineFeed) ++taken;
      break;
    }
    taken += window;
    if (taken > LineLengthLimit) {  // full: the rest is the next line
      length = taken = LineLengthLimit;
      break;
    }
  }
  // Give back the bytes read past the line, with one seek and none if none.
  if (const std::size_t unused = filled - taken; unused > 0)
    Note(n, dos_.SeekFromCurrent(HandleOf(n), -static_cast<std::int32_t>(unused)));
  line.Assign({line_.data(), length});
}

void TextChannels::WriteLine(FileNumber n, const TextString& text) {
  Note(n, WriteText(dos_, HandleOf(n), text, true));
}

DosError TextChannels::CloseAll() {
  for (FileNumber n = ChannelCount; n >= 1; --n) {
    if (channels_[n] == InvalidHandle) continue;
    const Handle handle = channels_[n];
    channels_[n] = InvalidHandle;
    if (const DosError error = dos_.Close(handle); error != NoError) {
      if (errors_[n] == NoError) errors_[n] = error;
      return error;  // the program ends right after; what is left stays open
    }
  }
  return NoError;
}

Truth TextChannels::FileExists(const TextString& name) {
  dos_.SetTransferArea(findArea_);
  findError_ = dos_.FindFirst(name);
  return findError_ == NoError ? True : False;
}

}  // namespace scrivlet
