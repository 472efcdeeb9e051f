// ConsoleDevice: the console device behind DOS handle 1.
//
// Every byte goes to the ANSI driver, which draws it into video memory
// (that is what the system reads back), and then to the mirror of the
// console on the real standard output. From the program's point of view the
// console never fails: whatever happens to the real standard output, the
// write is reported whole.
#pragma once

#include <functional>

#include "host/dos/posix_dos.h"
#include "host/terminal/pc_display.h"
#include "host/terminal/terminal_runtime.h"
#include "host/vt/pc_console.h"

namespace scrivlet::host {

class ConsoleDevice final : public CharacterDevice {
 public:
  // `afterWrite` runs after each write has been drawn and mirrored: the
  // machine ends an interrupted run there. With `onSignalNews` it runs only
  // when a signal has news (TerminalRuntime::News, a look at the flags
  // inline), for a hook that does nothing otherwise.
  enum class When { EveryWrite, OnSignalNews };
  ConsoleDevice(PcConsole& driver, ConsoleMirror& mirror, std::function<void()> afterWrite = {},
                When when = When::EveryWrite)
      : driver_(driver),
        mirror_(mirror),
        afterWrite_(std::move(afterWrite)),
        mirrorShows_(!mirror.Discards()),
        hook_(!afterWrite_                 ? Hook::None
              : when == When::OnSignalNews ? Hook::OnSignalNews
                                           : Hook::EveryWrite) {}

  DosResult<std::size_t> Write(std::span<const std::uint8_t> bytes) override {
    driver_.Write(bytes);
    // A mirror that discards is not called: Written would do nothing.
    if (mirrorShows_) mirror_.Written(bytes);
    // The machine's hook (OnSignalNews) first: one look at the news flag.
    if (hook_ == Hook::OnSignalNews ? TerminalRuntime::News() : hook_ == Hook::EveryWrite)
      afterWrite_();
    return {bytes.size(), NoError};
  }

 private:
  // Whether and when afterWrite_ runs, settled once: one test a write.
  enum class Hook : std::uint8_t { None, OnSignalNews, EveryWrite };

  PcConsole& driver_;
  ConsoleMirror& mirror_;
  std::function<void()> afterWrite_;
  bool mirrorShows_;
  Hook hook_;
};

}  // namespace scrivlet::host
