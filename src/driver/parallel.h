// The conversion split over threads, for large inputs.
//
// The input is cut into chunks. Worker threads convert chunks ahead, each
// from a guess of the state at its start (the state the main thread has
// reached, run on through the bytes just before the chunk), and note the
// state and the output size every few KiB. The main thread takes the chunks in order with the true
// state: from the first noted point where its state equals the worker's, the
// worker's output is the true output, since what a conversion writes next
// depends only on that state and the bytes that follow. Until then, and
// wherever no point agrees, the main thread converts the bytes itself. The
// output is byte for byte that of the single-threaded conversion.
#pragma once

#include <cstddef>
#include <cstdint>

/// How a parallel conversion cuts its input.
struct ParallelPlan {
  std::size_t workers = 4;        ///< worker threads, at least 1
  std::size_t slots = 6;          ///< chunks held at once, more than `workers`
  std::size_t chunk = 40 << 10;   ///< input bytes per chunk
  std::size_t lookback = 4 << 10; ///< bytes before a chunk a worker runs through first
  std::size_t step = 4 << 10;     ///< input bytes between noted points
  std::size_t outputLimit = 128 << 10;  ///< output of a chunk past which a worker stops
};

/// Reads up to `size` bytes of the input from `offset` on into `buffer`;
/// returns 0 only at the end of the input. Raises a read failure. Called from
/// the worker threads, for any part of the input, in any order.
using ParallelRead = std::size_t (*)(void* source, char* buffer, std::size_t size,
                                     std::uint64_t offset);

/// Converts the input that `read` gives (up to its first byte 26) with the
/// plan, starting from the state this thread holds (the header written), and
/// writes out the pending text at the end, as ConvertInput does. A run-time
/// failure is raised after the output that precedes it, as in ConvertInput.
/// Without memory or threads for the plan it runs ConvertInput, so the
/// input must be attached for that too. The console's cells are not the
/// picture's afterwards: only the live view shows them, and it never runs here.
void ConvertParallel(const ParallelPlan& plan, ParallelRead read, void* source);

/// The threads a run may use: the processors nothing else is using when it
/// starts, at least 1; MURALIX_THREADS, set to a number, sets the count
/// instead (at most the processors).
std::size_t ParallelThreads();

/// The plan for an input file of `inputSize` bytes: no workers when one
/// thread would do as well. MURALIX_THREADS, set to a number, caps the
/// threads (1: one thread).
ParallelPlan PlanParallel(std::size_t inputSize);
