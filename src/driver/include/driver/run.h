// The program's run: command line, files, the terminal session, and the
// common end of every run.
#pragma once

#include <string>
#include <vector>

#include "driver/status.h"

/// The program's entry after main: `args` without the program name.
/// Returns the exit status; every conversion of one input ends through
/// ExitRun, whatever its status; the usage screen, the help, the version,
/// a usage error, --format list, --info and the batch have their own ends.
int RunConversion(const std::vector<std::string>& args);
