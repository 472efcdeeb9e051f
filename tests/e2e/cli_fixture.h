// A scratch folder to run the built program in, as a user runs it.
#pragma once

#include <string>
#include <vector>

#include "tests/e2e/run_program.h"
#include "tests/fakes/program_folder.h"

namespace scrivlet::testing {

class CliFixture : public ProgramFolder {
 protected:
  RunResult Run(const std::vector<std::string>& args, RunOptions options = {}) {
    options.workingFolder = folder_;
    return RunProgram(SCRIVLET_BINARY, args, options);
  }
};

}  // namespace scrivlet::testing
