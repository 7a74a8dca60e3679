// The program's run: command line, files, the terminal session, and the
// common end of every run.
#pragma once

#include <string>
#include <vector>

#include "driver/status.h"

/// The program's entry after main: `args` without the program name.
/// Returns the exit status; every path ends through ExitRun or the usage.
int RunConversion(const std::vector<std::string>& args);
