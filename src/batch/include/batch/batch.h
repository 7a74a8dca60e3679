// Batch conversion: whole folders and ZIP packs, and many files, converted
// into one output folder side by side, one conversion per thread, each
// program byte for byte what the single-file command writes.
#pragma once

#include <string>
#include <vector>

#include "common/options.h"

/// What a batch run is asked to do, besides the options of each conversion.
struct BatchOptions {
  std::string outputDir;            ///< the output folder, made when missing
  std::vector<std::string> inputs;  ///< files, folders and packs, as typed
  bool all = false;                 ///< every file of a folder or pack, not only art
  bool force = false;               ///< replace any regular file under a program's name
  bool quiet = false;               ///< no progress line, no summary, no notes
  bool terminal = false;            ///< standard error is a terminal that takes escape codes
  /// --sub: each picture as one SUB, named from its file name, made valid
  /// and unique in the run, and listed at the end.
  bool subs = false;
  /// --gallery: DIR/index.html, a page of every picture with its PNG.
  bool gallery = false;
};

/// Exit statuses of a batch run.
inline constexpr int kBatchConverted = 0;  ///< every item converted
inline constexpr int kBatchFailed = 1;     ///< an item or input failed; the others converted
inline constexpr int kBatchUsage = 2;  ///< nothing converted: two items clash, or the line is wrong

/// Lists the inputs, checks that no two write the same program, then
/// converts every item on the threads the processors allow, reporting
/// failures as they happen and a summary at the end. Ctrl-C and SIGTERM stop
/// it soon, with no temporary file left; the signal then ends the process.
/// Every conversion takes the options `model` (the switches, the program's
/// form), as the single-file command would for the same command line, and
/// the run uses its count of threads.
int RunBatch(const BatchOptions& options, const Options& model);
