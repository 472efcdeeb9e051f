// A stand-in for the program, for tests of the machine on a pseudo-terminal.
//
//   machine_probe OUTPUT [COUNT [fast|crash]]
//                                  writes "line N" to the console and an
//                                  81-byte record per line to OUTPUT, peeking
//                                  for Esc before each line as the filter
//                                  loop does; COUNT 0 or none: until stopped;
//                                  without `fast`, 0.3 ms per line; `crash`
//                                  writes through a null pointer after line 30
//   machine_probe --echo FILE      writes FILE to the console, line by line
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <utility>

#include "host/pc/machine.h"

namespace {

using scrivlet::Handle;

void Put(scrivlet::DosServices& dos, Handle handle, const std::string& bytes) {
  dos.Write(handle, {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

}  // namespace

int main(int argc, char** argv) {
  scrivlet::host::Machine machine(argc, argv);
  scrivlet::DosServices& dos = machine.Dos();
  const auto& words = dos.CommandWords();
  if (words.empty()) dos.Terminate(2);

  if (words[0].View() == "--echo" && words.size() > 1) {
    const auto input = dos.Open(words[1]);
    if (!input.Ok()) dos.Terminate(1);
    std::string line;
    std::uint8_t byte = 0;
    while (dos.Read(input.value, {&byte, 1}).value == 1) {
      line += static_cast<char>(byte);
      if (byte == '\n') Put(dos, scrivlet::StandardOutput, std::exchange(line, {}));
    }
    Put(dos, scrivlet::StandardOutput, line);
    dos.Terminate(0);
  }

  const auto output = dos.Create(words[0]);
  if (!output.Ok()) dos.Terminate(1);
  const long count = words.size() > 1 ? std::atol(std::string(words[1].View()).c_str()) : 0;
  const bool fast = words.size() > 2 && words[2].View() == "fast";
  const bool crash = words.size() > 2 && words[2].View() == "crash";
  for (long i = 0; count == 0 || i < count; ++i) {
    const scrivlet::KeystrokePeek key = machine.Bios().PeekKeystroke();
    if (key.waiting && key.ascii == 0x1B) break;
    const std::string text = "line " + std::to_string(i);
    Put(dos, scrivlet::StandardOutput, text + "\r\n");
    Put(dos, output.value, text + std::string(79 - text.size(), ' ') + "\r\n");
    if (!fast) ::usleep(300);  // a run long enough to be interrupted
    if (crash && i == 30) {
      // A real fault: the kernel raises SIGSEGV. A page with no access
      // rather than a null pointer, which a sanitizer build catches first.
      void* page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      *static_cast<volatile int*>(page) = 1;
    }
  }
  dos.Terminate(0);
}
