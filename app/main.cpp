// The entry point: reads the options, then chooses the mode. The default
// mode builds the emulated PC and hands it to the program with the words that
// are not options; the Unix mode (-u) needs no PC.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/capture_note.h"
#include "app/options.h"
#include "console/console_services.h"
#include "filter/filter_driver.h"
#include "host/pc/machine.h"
#include "host/terminal/terminal_session.h"
#include "textfile/text_channels.h"
#include "unix/unix_mode.h"

namespace {

// The PC mode's note, said at exit: the run ends inside the program's DOS
// terminate, after its own output. Constructed before main, so it outlives
// the handler registered in main.
std::string pcModeNote;

void SayPcModeNote() {
  // A run ended by a signal says nothing more.
  if (scrivlet::host::PendingSignal() == 0) std::fputs(pcModeNote.c_str(), stderr);
}

}  // namespace

int main(int argc, char** argv) {
  const scrivlet::app::Options options = scrivlet::app::ReadOptions(argc, argv);
  if (options.action != scrivlet::app::Action::Run)
    return scrivlet::app::Answer(options, stdout, stderr);
  const int names = argc - options.programWords;
  const char* const* name = argv + options.programWords;
  if (options.unixMode) {
    if (const int wrong = scrivlet::app::CheckUnixNames(names, name)) return wrong;
    return scrivlet::unixmode::RunUnixMode(
        {options.width, options.height, options.format, options.scrollback}, names, name);
  }

  pcModeNote = scrivlet::app::UnixCaptureNote(names, name);
  if (!pcModeNote.empty()) std::atexit(SayPcModeNote);
  std::vector<char*> words{argv[0]};
  words.insert(words.end(), argv + options.programWords, argv + argc);
  scrivlet::host::Machine machine(static_cast<int>(words.size()), words.data());
  scrivlet::ConsoleServices console(machine.Dos(), machine.Bios(), machine.Bus());
  scrivlet::TextChannels files(machine.Dos());
  scrivlet::FilterDriver(machine.Dos(), console, files);
}
