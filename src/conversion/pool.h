// The worker threads of the conversion over threads: a queue of jobs that the
// main thread fills in order and waits on in order, and the state the
// workers start their jobs from.
//
// Waiting threads first look again for a while before they sleep: the next
// job is usually tens of microseconds away, and waking a sleeping thread
// costs about as much on a virtual machine.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "conversion/conversion.h"

/// Where a job stands. Free and done jobs belong to the main thread, queued
/// ones to the pool and then to the worker that took it.
enum class PoolJobState { kFree, kQueued, kDone };

/// What the pool knows of a job; the job's own data extends it.
struct PoolJob {
  std::atomic<PoolJobState> state = PoolJobState::kFree;  ///< who holds it
};

/// The pool: its threads, its queue, and the latest guess of the state.
struct Pool {
  std::mutex mutex;              ///< guards `queue` and `guess`
  std::condition_variable work;  ///< a job queued, or stop
  std::condition_variable done;  ///< a job done
  std::deque<PoolJob*> queue;    ///< queued jobs, oldest first
  std::atomic<std::size_t> queued = 0;    ///< jobs in the queue, looked at without the lock
  std::atomic<std::size_t> spinning = 0;  ///< workers looking for a job, not asleep
  std::atomic<bool> stop = false;         ///< the workers end once they see it
  std::vector<std::thread> threads;       ///< the workers
  /// The state the main thread last queued a job at: the guess a worker
  /// starts its next job from.
  ConversionSnapshot guess;

  Pool() = default;
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;
  /// Every path out of a conversion, a failure too, ends the workers.
  ~Pool();
};

/// Starts up to `count` threads, thread i running `body(i)`; fewer when the
/// system refuses more. Returns how many run.
template <typename Body>
std::size_t PoolStart(Pool& pool, std::size_t count, Body body) {
  try {
    while (pool.threads.size() < count) pool.threads.emplace_back(body, pool.threads.size());
  } catch (const std::system_error&) {
    // Fewer threads than asked for will do.
  }
  return pool.threads.size();
}

/// Queues `job`; with `newGuess`, the guess becomes that conversion's state.
void PoolQueue(Pool& pool, PoolJob& job, const Conversion* newGuess);

/// The oldest queued job for a worker, or null once the pool stops; `guess`
/// gets the state to start it from.
PoolJob* PoolTake(Pool& pool, ConversionSnapshot& guess);

/// A worker's job is finished: the main thread may take it.
void PoolFinish(Pool& pool, PoolJob& job);

/// Waits until `job` is finished, then gives it back to the main thread.
void PoolWaitDone(Pool& pool, PoolJob& job);
