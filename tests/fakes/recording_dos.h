// A fake DOS for tests of the modules above it: records every write per
// handle, serves in-memory files by name, and turns Terminate into an
// exception so that a test can see the return code.
#pragma once

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "system/dos_services.h"

namespace scrivlet::testing {

struct Terminated {
  std::uint8_t returnCode;
};

class RecordingDos : public DosServices {
 public:
  // Each write made, in order, with its handle.
  struct WriteCall {
    Handle handle;
    std::string bytes;
  };

  std::vector<TextString> words;
  std::vector<WriteCall> writes;
  std::map<std::string, std::string> files;  // name -> contents
  std::vector<Handle> closed;
  DosError failWritesWith = NoError;            // make every write fail with this error
  std::map<std::string, DosError> findErrors;   // names FindFirst fails for, and why
  bool consoleIsTerminal = true;                // IsConsoleDevice(StandardOutput)
  std::string standardOutputFile;               // a name Open and Create refuse as standard output
  std::map<Handle, std::size_t> recordLengths;  // KeepWholeRecords, per handle

  // Everything written to `handle`, concatenated.
  std::string Written(Handle handle) const {
    std::string all;
    for (const WriteCall& w : writes)
      if (w.handle == handle) all += w.bytes;
    return all;
  }

  const std::vector<TextString>& CommandWords() override { return words; }

  DosResult<std::size_t> Write(Handle handle, std::span<const std::uint8_t> bytes) override {
    if (failWritesWith != NoError) return {0, failWritesWith};
    std::string text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    writes.push_back({handle, text});
    if (auto f = open_.find(handle); f != open_.end()) files[f->second.name] += text;
    return {bytes.size(), NoError};
  }

  DosResult<Handle> Open(const TextString& name) override {
    if (name.View() == standardOutputFile) return {InvalidHandle, FileIsStandardOutput};
    auto it = files.find(std::string(name.View()));
    if (it == files.end()) return {InvalidHandle, ENOENT};
    return {Add(std::string(name.View())), NoError};
  }

  // A file open on another handle is refused, as the host refuses to cut
  // the input.
  DosResult<Handle> Create(const TextString& name) override {
    if (name.View() == standardOutputFile) return {InvalidHandle, FileIsStandardOutput};
    for (const auto& [handle, file] : open_)
      if (file.name == name.View()) return {InvalidHandle, FileInUse};
    files[std::string(name.View())].clear();
    return {Add(std::string(name.View())), NoError};
  }

  DosResult<std::size_t> Read(Handle handle, std::span<std::uint8_t> buffer) override {
    auto f = open_.find(handle);
    if (f == open_.end()) return {0, EBADF};
    const std::string& data = files[f->second.name];
    const std::size_t n =
        std::min(buffer.size(), data.size() - std::min(data.size(), f->second.position));
    std::memcpy(buffer.data(), data.data() + f->second.position, n);
    f->second.position += n;
    return {n, NoError};
  }

  DosError SeekFromCurrent(Handle handle, std::int32_t distance) override {
    auto f = open_.find(handle);
    if (f == open_.end()) return EBADF;
    const auto target = static_cast<long long>(f->second.position) + distance;
    if (target < 0) return EINVAL;
    f->second.position = static_cast<std::size_t>(target);
    return NoError;
  }

  DosError Close(Handle handle) override {
    if (open_.erase(handle) == 0) return EBADF;
    closed.push_back(handle);
    return NoError;
  }

  void SetTransferArea(FindArea& area) override { area_ = &area; }

  DosError FindFirst(const TextString& name) override {
    if (auto e = findErrors.find(std::string(name.View())); e != findErrors.end()) return e->second;
    return files.count(std::string(name.View())) != 0 ? NoError : ENOENT;
  }

  bool IsConsoleDevice(Handle handle) override {
    return handle == StandardOutput && consoleIsTerminal;
  }

  void KeepWholeRecords(Handle handle, std::size_t recordLength) override {
    recordLengths[handle] = recordLength;
  }

  TextString DescribeError(DosError error) override { return TextString(std::strerror(error)); }

  // Marks the name, so a test sees that messages show names through it.
  TextString ShowName(const TextString& name) override {
    return TextString("<" + std::string(name.View()) + ">");
  }

  [[noreturn]] void Terminate(std::uint8_t returnCode) override { throw Terminated{returnCode}; }

 private:
  struct OpenFile {
    std::string name;
    std::size_t position = 0;
  };
  Handle Add(std::string name) {
    const Handle h = next_++;
    open_[h] = OpenFile{std::move(name), 0};
    return h;
  }
  std::map<Handle, OpenFile> open_;
  Handle next_ = 5;
  FindArea* area_ = nullptr;
};

}  // namespace scrivlet::testing
