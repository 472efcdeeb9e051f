// The entry point: reads the host's options, then either builds the emulated
// PC and hands it to the program with the words that are not options, or
// runs the mode for Unix captures, which needs no PC.
#include <cstdio>
#include <vector>

#include "cli/options.h"
#include "console/console_services.h"
#include "filter/filter_driver.h"
#include "host/pc/machine.h"
#include "textfile/text_channels.h"
#include "unix/unix_mode.h"

int main(int argc, char** argv) {
  const scrivlet::cli::Options options = scrivlet::cli::ReadOptions(argc, argv);
  if (options.action != scrivlet::cli::Action::Run)
    return scrivlet::cli::Answer(options, stdout, stderr);
  if (options.unixMode)
    return scrivlet::unixmode::RunUnixMode(options, argc - options.programWords,
                                           argv + options.programWords);

  std::vector<char*> words{argv[0]};
  words.insert(words.end(), argv + options.programWords, argv + argc);
  scrivlet::host::Machine machine(static_cast<int>(words.size()), words.data());
  scrivlet::ConsoleServices console(machine.Dos(), machine.Bios(), machine.Bus());
  scrivlet::TextChannels files(machine.Dos());
  scrivlet::FilterDriver(machine.Dos(), console, files);
}
