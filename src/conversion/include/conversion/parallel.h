// The conversion split over threads, for large inputs.
//
// The input is cut into chunks. Worker threads convert chunks ahead, each in
// a conversion of its own, from a guess of the state at its start (the state
// the main conversion had reached, run on through the bytes just before the
// chunk), and note the state and the output size every few KiB. The main
// thread takes the chunks in order with the true state: from the first noted
// point where its state equals the worker's, the worker's output is the true
// output, since what a conversion writes next depends only on that state
// (ConversionKeyOf, the texts and the saved position) and the bytes that
// follow. Until then, and wherever no point agrees, the main thread converts
// the bytes itself. The output is byte for byte that of one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "conversion/conversion.h"

/// How a parallel conversion cuts its input.
struct ParallelPlan {
  std::size_t workers = 4;        ///< worker threads, at least 1
  std::size_t slots = 6;          ///< chunks held at once, more than `workers`
  std::size_t chunk = 40 << 10;   ///< input bytes per chunk
  std::size_t lookback = 4 << 10; ///< bytes before a chunk a worker runs through first
  std::size_t step = 4 << 10;     ///< input bytes between noted points
  std::size_t outputLimit = 128 << 10;  ///< output of a chunk past which a worker stops
};

/// Reads up to `size` bytes of `source` from `offset` into `buffer`; 0 only
/// at its end. Called from any thread, for any part, in any order. May raise
/// a read failure.
using ParallelReadFn = std::size_t (*)(const void* source, char* buffer, std::size_t size,
                                       std::uint64_t offset);

/// Where the workers read the input, at any offset, from any thread: an
/// open file (read with pread, its position left alone), memory, or a
/// positional reader of another source.
struct ParallelInput {
  int fd = -1;                      ///< the file, or -1
  std::string_view bytes;           ///< the input in memory, without a file or reader
  ParallelReadFn readAt = nullptr;  ///< a reader instead of both
  const void* source = nullptr;     ///< what `readAt` reads
  std::uint64_t size = UINT64_MAX;  ///< bytes of picture: nothing from there on is read
};

/// What a parallel conversion did.
struct ParallelRun {
  bool started = false;  ///< false: nothing was converted; convert on one thread
  std::uint64_t chunks = 0;  ///< chunks the main thread took in order
  std::uint64_t taken = 0;   ///< chunks whose end came from a worker's output
};

/// Reads up to `size` bytes of `input` from `offset` into `buffer`; 0 only at
/// its end. Raises a read failure.
std::size_t ParallelReadAt(const ParallelInput& input, char* buffer, std::size_t size,
                           std::uint64_t offset);

/// Converts `input` (up to its first byte 26) with the plan, from the state
/// `conv` holds (the header written), into its output, leaving the pending
/// text pending: the caller writes it out as after the byte loop. A run-time
/// failure is raised after the output that precedes it, as on one thread.
/// Without memory or threads for the plan it returns at once, `started`
/// false, with nothing read or written. The console's cells are not the
/// picture's afterwards: only the live view shows them, and it never runs
/// over threads.
ParallelRun ConvertParallel(Conversion& conv, const ParallelPlan& plan, const ParallelInput& input);

/// The threads a run may use: the processors nothing else is using when it
/// starts, at least 1; `wanted` (0: no wish) sets the count instead, at
/// most the processors.
std::size_t ParallelThreads(std::size_t wanted);

/// The plan for an input file of `inputSize` bytes on at most `threads`
/// threads: no workers when one thread would do as well.
ParallelPlan PlanParallel(std::size_t inputSize, std::size_t threads);
