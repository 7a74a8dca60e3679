// The conversion run: command line, files, header, the byte loop and the
// common end of every run.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "writer/classic.h"

struct ParallelPlan;

/// The version text, shared by the header and the usage screen.
inline constexpr std::string_view kVersion = "1.0";

/// Exit statuses.
inline constexpr int kExitConverted = 0;    ///< converted, usage or version shown
inline constexpr int kExitOpenFailed = 1;   ///< input or output could not be opened
inline constexpr int kExitRunFailed = 2;    ///< a run-time failure ended the run

/// The driver's run-wide state.
struct DriverState {
  std::string inputName;   ///< first argument, as typed
  std::string outputName;  ///< second argument, as typed
  bool live = false;       ///< standard output is a terminal: draw the picture on it
};

extern DriverState driver;

/// Resets every subsystem of a conversion so that many can run in one process.
void ConversionReset();

/// The program's entry after main: `args` without the program name.
/// Returns the exit status; every path ends through ExitRun or the usage.
int RunConversion(const std::vector<std::string>& args);

/// Writes the five header lines with `date` (MM-DD-YYYY) on line 1.
void WriteHeader(std::string_view date);

/// Feeds the input to the interpreter, a buffer at a time, then writes out the
/// pending text. Input and output must be attached.
void ConvertInput();

/// Today's date as MM-DD-YYYY: local time, or SOURCE_DATE_EPOCH in UTC.
std::string HeaderDate();

/// One whole conversion in memory, header included; raises run-time failures.
/// The console is left as the final flush left it. With a plan, the input is
/// converted over threads by it.
void ConvertMemory(std::string_view input, int allowMultiple, int allowColor,
                   std::string_view date, std::string& output,
                   const ParallelPlan* plan = nullptr,
                   ProgramForm form = ProgramForm::kDefault);
