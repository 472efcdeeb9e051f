// vt_unhandled: runs a capture through the console driver and lists the
// sequences it ignored (well formed, but meaning nothing to it), most
// frequent first, with how many times each came. A developer's tool for
// finding what a capture asks of the driver that it does not do.
//
//   vt_unhandled [--shape] CAPTURE
//
// --shape counts sequences by their form alone (introducer, marker,
// intermediates, final byte), leaving out the parameters. Exit status 0,
// 1 when the capture cannot be read, 2 for a wrong command line.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "host/screen/pc_screen.h"
#include "host/vt/pc_console.h"
#include "host/vt/sequence_text.h"

namespace {

using scrivlet::host::VtSequence;

class Tally final : public scrivlet::host::PcModel::UnhandledObserver {
 public:
  explicit Tally(bool shapeOnly) : shapeOnly_(shapeOnly) {}

  void Unhandled(const VtSequence& sequence, bool controlSequence) override {
    VtSequence shown = sequence;
    if (shapeOnly_) shown.parameterCount = 0;
    ++counts_[scrivlet::host::SequenceText(shown, controlSequence)];
  }

  // Most frequent first; equal counts in the order of their text.
  std::vector<std::pair<std::string, std::uint64_t>> Sorted() const {
    std::vector<std::pair<std::string, std::uint64_t>> rows(counts_.begin(), counts_.end());
    std::stable_sort(rows.begin(), rows.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    return rows;
  }

 private:
  bool shapeOnly_;
  std::map<std::string, std::uint64_t> counts_;
};

}  // namespace

int main(int argc, char** argv) {
  bool shapeOnly = false;
  const char* path = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--shape") == 0 && path == nullptr) {
      shapeOnly = true;
    } else if (path == nullptr) {
      path = argv[i];
    } else {
      path = nullptr;
      break;
    }
  }
  if (path == nullptr) {
    std::cerr << "usage: vt_unhandled [--shape] CAPTURE\n";
    return 2;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::cerr << "vt_unhandled: cannot read " << path << "\n";
    return 1;
  }

  scrivlet::host::PcScreen screen;
  scrivlet::host::PcConsole driver(screen);
  Tally tally(shapeOnly);
  driver.ObserveUnhandled(&tally);
  std::vector<char> chunk(1 << 16);
  while (in) {
    in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    const auto got = static_cast<std::size_t>(in.gcount());
    driver.Write({reinterpret_cast<const std::uint8_t*>(chunk.data()), got});
  }
  if (in.bad()) {
    std::cerr << "vt_unhandled: cannot read " << path << "\n";
    return 1;
  }

  for (const auto& [text, count] : tally.Sorted()) std::cout << count << '\t' << text << '\n';
  std::cout << driver.Model().UnhandledCount() << "\tin all\n";
  return 0;
}
