#include "pool.h"

#include <chrono>

namespace {

// After the first few looks a waiting thread yields the processor between
// looks, so that runs side by side that keep every processor busy lose
// little to the looking.
constexpr auto kSpinTime = std::chrono::microseconds(200);
constexpr unsigned kBusyLooks = 64;

template <typename Ready>
bool PoolSpinFor(Ready ready) {
  for (unsigned i = 0; i < kBusyLooks; ++i) {
    if (ready()) return true;
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }
  const auto until = std::chrono::steady_clock::now() + kSpinTime;
  for (;;) {
    if (ready()) return true;
    std::this_thread::yield();
    if (std::chrono::steady_clock::now() > until) return false;
  }
}

}  // namespace

Pool::~Pool() {
  {
    const std::lock_guard lock(mutex);
    stop = true;
  }
  work.notify_all();
  for (std::thread& t : threads) t.join();
}

void PoolQueue(Pool& pool, PoolJob& job, const Conversion* newGuess) {
  {
    const std::lock_guard lock(pool.mutex);
    if (newGuess != nullptr) ConversionSave(*newGuess, pool.guess);
    job.state = PoolJobState::kQueued;
    pool.queue.push_back(&job);
    ++pool.queued;
  }
  // A worker that is still looking takes it; only a sleeping one needs waking.
  if (pool.queued.load() > pool.spinning.load()) pool.work.notify_one();
}

PoolJob* PoolTake(Pool& pool, ConversionSnapshot& guess) {
  ++pool.spinning;
  PoolSpinFor([&pool] { return pool.queued.load() > 0 || pool.stop.load(); });
  --pool.spinning;
  std::unique_lock lock(pool.mutex);
  pool.work.wait(lock, [&pool] { return pool.stop.load() || !pool.queue.empty(); });
  if (pool.stop) return nullptr;
  PoolJob* job = pool.queue.front();
  pool.queue.pop_front();
  --pool.queued;
  guess = pool.guess;
  return job;
}

void PoolFinish(Pool& pool, PoolJob& job) {
  {
    const std::lock_guard lock(pool.mutex);
    job.state = PoolJobState::kDone;
  }
  pool.done.notify_all();
}

void PoolWaitDone(Pool& pool, PoolJob& job) {
  const auto isDone = [&job] { return job.state.load() == PoolJobState::kDone; };
  if (!PoolSpinFor(isDone)) {
    std::unique_lock lock(pool.mutex);
    pool.done.wait(lock, isDone);
  }
  job.state = PoolJobState::kFree;
}
