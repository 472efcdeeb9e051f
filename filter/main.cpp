// The entry point: builds the emulated PC and hands it to the program.
#include "console/console_services.h"
#include "filter/filter_driver.h"
#include "host/pc/machine.h"
#include "textfile/text_channels.h"

int main(int argc, char** argv) {
  scrivlet::host::Machine machine(argc, argv);
  scrivlet::ConsoleServices console(machine.Dos(), machine.Bios(), machine.Bus());
  scrivlet::TextChannels files(machine.Dos());
  scrivlet::FilterDriver(machine.Dos(), console, files);
}
