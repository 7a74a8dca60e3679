// Whole conversions: the header, the byte loop over the attached input, and
// the entries the driver, the tests and the benchmarks call. The input and
// the output are attached to the conversion first (input/input.h,
// writer/output.h), except for ConvertMemory, which attaches its own.
//
// A conversion from any source into any target, on one thread:
//   ConversionReset(conv);                       // options kept
//   InAttachReader(conv.in, read, source);       // or InAttachFile, InAttachMemory
//   OutAttachFile(conv.out, fd);                 // or OutAttachMemory
//   WriteHeader(conv, date);
//   ConvertInput(conv);
//   OutClose(conv.out);                          // OutAbandon after a RunFailure
#pragma once

#include <string>
#include <string_view>

#include "conversion/conversion.h"
#include "conversion/parallel.h"

/// Today's date as MM-DD-YYYY: local time, or SOURCE_DATE_EPOCH in UTC.
std::string HeaderDate();

/// Writes the five header lines with `date` (MM-DD-YYYY) on line 1.
void WriteHeader(Conversion& conv, std::string_view date);

/// Feeds the attached input to the interpreter, a buffer at a time, then
/// writes out the pending text.
void ConvertInput(Conversion& conv);

/// The header, then the attached input file converted, over threads when it
/// is a large regular file and `threads` allows (the live view keeps to one).
/// The caller closes both ends. Raises run-time failures.
void ConvertFile(Conversion& conv, std::string_view date, bool threads);

/// One whole conversion of `input` into `output` (replaced), header
/// included: `conv` is reset first (its options kept) and both ends are left
/// detached. The console is left as the final flush left it. Raises run-time
/// failures, after the output that precedes them.
void ConvertMemory(Conversion& conv, std::string_view input, std::string_view date,
                   std::string& output);

/// ConvertMemory over threads by `plan` (tests, benchmarks); the console's
/// cells are not the picture's afterwards. Says what the threads did.
ParallelRun ConvertMemoryParallel(Conversion& conv, std::string_view input,
                                  std::string_view date, std::string& output,
                                  const ParallelPlan& plan);
