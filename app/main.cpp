// The entry point: reads the options, then chooses the mode. The default
// mode builds the emulated PC and hands it to the program with the words that
// are not options; the Unix mode (-u) needs no PC.
#include <cstdio>
#include <vector>

#include "app/options.h"
#include "console/console_services.h"
#include "filter/filter_driver.h"
#include "host/pc/machine.h"
#include "textfile/text_channels.h"
#include "unix/unix_mode.h"

int main(int argc, char** argv) {
  const scrivlet::app::Options options = scrivlet::app::ReadOptions(argc, argv);
  if (options.action != scrivlet::app::Action::Run)
    return scrivlet::app::Answer(options, stdout, stderr);
  if (options.unixMode) {
    const int names = argc - options.programWords;
    const char* const* name = argv + options.programWords;
    if (const int wrong = scrivlet::app::CheckUnixNames(names, name)) return wrong;
    return scrivlet::unixmode::RunUnixMode(options.width, options.height, names, name);
  }

  std::vector<char*> words{argv[0]};
  words.insert(words.end(), argv + options.programWords, argv + argc);
  scrivlet::host::Machine machine(static_cast<int>(words.size()), words.data());
  scrivlet::ConsoleServices console(machine.Dos(), machine.Bios(), machine.Bus());
  scrivlet::TextChannels files(machine.Dos());
  scrivlet::FilterDriver(machine.Dos(), console, files);
}
