#include "driver/parallel.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "common/failure.h"
#include "common/text.h"
#include "console/console.h"
#include "driver/run.h"
#include "interpreter/interpreter.h"
#include "writer/output.h"
#include "writer/writer.h"

namespace {

constexpr char kCtrlZ = 26;

// A worker's write buffer: its output goes on into memory.
constexpr std::size_t kWorkerBuffer = 8 << 10;

// Output a worker may write past its limit in the step that crosses it, on art.
constexpr std::size_t kOutputSlack = 128 << 10;

// The smallest input converted over threads.
constexpr std::size_t kSmallestParallel = 256 << 10;

// Workers that a run uses at most.
constexpr std::size_t kMostWorkers = 10;

// Longer texts are not noted at a point; that point then never agrees.
constexpr std::size_t kNotedTextMax = 256;

// Everything the further output of a conversion depends on besides the bytes
// still to come, but the texts and the saved position: the cursor and
// attribute (not the cells, which only the live view reads, and that never
// runs here), the writer's switches, line and colours, the interpreter's
// attribute, and the store. The column where the pending text began counts
// only while there is one. The saved position is compared on its own: a
// picture often saves one early and never restores it.
using StateKey = std::array<std::int64_t, 15>;

StateKey CurrentKey() {
  const bool pending = !writer.pendingText.empty();
  return {screen.row,
          screen.col,
          screen.attr,
          writer.allowMultiple,
          writer.allowColor,
          static_cast<std::int64_t>(writer.outLineLength),
          static_cast<std::int64_t>(writer.pendingRaw),
          pending ? writer.pendingStartCol : 0,
          writer.lastFg,
          writer.lastBg,
          interp.sgrFg,
          interp.sgrBg,
          interp.sgrBold,
          interp.sgrBlink,
          static_cast<std::int64_t>(textStore.used)};
}

// The whole state of this thread's conversion, to start another thread from
// or to take over from it.
struct Snapshot {
  ScreenState screen;
  WriterState writer;
  InterpreterState interp;
  TextStore store;
  std::string pending;
  std::string esc;
};

void SnapshotTake(Snapshot& s) {
  s.screen = screen;
  s.writer = writer;
  s.interp = interp;
  s.store = textStore;
  s.pending.assign(writer.pendingText);
  s.esc.assign(interp.escBuffer);
}

// The texts keep this thread's storage; only their bytes are copied.
void SnapshotRestore(const Snapshot& s) {
  TextBuffer pending = writer.pendingText;
  TextBuffer esc = interp.escBuffer;
  screen = s.screen;
  writer = s.writer;
  interp = s.interp;
  textStore = s.store;
  pending.clear();
  pending += s.pending;
  writer.pendingText = pending;
  esc.clear();
  esc += s.esc;
  interp.escBuffer = esc;
}

// A point of a worker's conversion: where it stood in the chunk, how much it
// had written, and its state there.
struct Point {
  std::size_t at = 0;
  std::size_t outAt = 0;
  StateKey key{};
  int savedRow = 0;
  int savedCol = 0;
  std::uint32_t saves = 0;     // saves so far
  std::uint32_t restores = 0;  // restores so far
  bool savedUnused = false;    // no restore reads this saved position before the worker ends
  std::size_t textsAt = 0;  // the pending text, then the open sequence, in Slot::texts
  std::size_t pendingSize = 0;
  std::size_t escSize = 0;
  bool usable = false;
};

enum class SlotState { kFree, kQueued, kDone };

struct Slot {
  // Input: the bytes before the chunk, then the chunk, read by the worker.
  std::uint64_t offset = 0;  // of the chunk in the input
  std::unique_ptr<char[]> data;
  std::size_t lookback = 0;
  std::size_t size = 0;
  bool last = false;  // the input ends in or right after the chunk
  std::optional<RunFailure> readFailure;  // the read after the chunk's bytes failed
  // A worker's results.
  std::string output;
  std::vector<Point> points;
  std::string texts;
  Snapshot end;  // the state at the last point
  std::optional<RunFailure> failure;  // raised after the last point
  std::atomic<SlotState> state = SlotState::kFree;
};

struct Pool {
  std::mutex mutex;
  std::condition_variable work;  // a slot queued, or stop
  std::condition_variable done;  // a slot done
  std::deque<Slot*> queue;
  std::atomic<std::size_t> queued = 0;  // slots in the queue, looked at without the lock
  std::atomic<std::size_t> spinning = 0;  // workers looking for a slot, not asleep
  std::atomic<bool> stop = false;
  std::vector<std::thread> threads;
  // The state the main thread last took a chunk up to: the guess a worker
  // starts the next chunk from. Under the mutex.
  Snapshot guess;

  Pool() = default;
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;
  // Every path out of the conversion, a failure too, ends the workers.
  ~Pool() {
    {
      const std::lock_guard lock(mutex);
      stop = true;
    }
    work.notify_all();
    for (std::thread& t : threads) t.join();
  }
};

// Waiting threads first look again for a while before they sleep: the next
// slot is usually tens of microseconds away, and waking a sleeping thread
// costs about as much on a virtual machine. After the first few looks they
// yield the processor between looks, so that runs side by side that keep
// every processor busy lose little to the looking.
constexpr auto kSpinTime = std::chrono::microseconds(200);
constexpr unsigned kBusyLooks = 64;

template <typename Ready>
bool SpinFor(Ready ready) {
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

// The next queued slot, or null once the pool stops; `guess` gets the state
// to start it from.
Slot* TakeSlot(Pool& pool, Snapshot& guess) {
  ++pool.spinning;
  SpinFor([&pool] { return pool.queued.load() > 0 || pool.stop.load(); });
  --pool.spinning;
  std::unique_lock lock(pool.mutex);
  pool.work.wait(lock, [&pool] { return pool.stop.load() || !pool.queue.empty(); });
  if (pool.stop) return nullptr;
  Slot* slot = pool.queue.front();
  pool.queue.pop_front();
  --pool.queued;
  guess = pool.guess;
  return slot;
}

void NotePoint(Slot& slot, std::size_t at) {
  Point p;
  p.at = at;
  p.outAt = slot.output.size();
  p.key = CurrentKey();
  p.savedRow = interp.savedRow;
  p.savedCol = interp.savedCol;
  p.saves = interp.saves;
  p.restores = interp.restores;
  p.pendingSize = writer.pendingText.size();
  p.escSize = interp.escBuffer.size();
  p.usable = p.pendingSize + p.escSize <= kNotedTextMax;
  if (p.usable) {
    p.textsAt = slot.texts.size();
    slot.texts += std::string_view(writer.pendingText);
    slot.texts += std::string_view(interp.escBuffer);
  }
  slot.points.push_back(p);
}

// Marks, from the last point back, the points whose saved position no
// restore reads before the worker ends: from such a point on, the output
// does not depend on it. `saves` and `restores` are the counts where the
// worker ended. Within a step with both, the order is unknown: a restore
// is taken to come first.
void MarkUnusedSaves(Slot& slot, std::uint32_t saves, std::uint32_t restores) {
  bool unused = true;
  for (std::size_t i = slot.points.size(); i-- > 0;) {
    Point& p = slot.points[i];
    if (restores != p.restores) {
      unused = false;
    } else if (saves != p.saves) {
      unused = true;
    }
    p.savedUnused = unused;
    saves = p.saves;
    restores = p.restores;
  }
}

bool PointAgrees(const Slot& slot, const Point& p) {
  if (!p.usable || p.key != CurrentKey() || p.pendingSize != writer.pendingText.size() ||
      p.escSize != interp.escBuffer.size()) {
    return false;
  }
  if (!p.savedUnused && (p.savedRow != interp.savedRow || p.savedCol != interp.savedCol)) {
    return false;
  }
  const std::string_view texts(slot.texts);
  return texts.substr(p.textsAt, p.pendingSize) == std::string_view(writer.pendingText) &&
         texts.substr(p.textsAt + p.pendingSize, p.escSize) == std::string_view(interp.escBuffer);
}

// Reads the slot's bytes: those before the chunk too, where there are any.
void WorkerRead(Slot& slot, const ParallelPlan& plan, ParallelRead read, void* source) {
  slot.readFailure.reset();
  slot.lookback = static_cast<std::size_t>(std::min<std::uint64_t>(plan.lookback, slot.offset));
  const std::size_t wanted = slot.lookback + plan.chunk;
  std::size_t got = 0;
  try {
    while (got < wanted) {
      const std::size_t n =
          read(source, slot.data.get() + got, wanted - got, slot.offset - slot.lookback + got);
      if (n == 0) break;
      got += n;
    }
  } catch (const RunFailure& failure) {
    slot.readFailure = failure;
  }
  if (got < slot.lookback) {
    // The input is shorter than it was a moment ago: it ends before the chunk.
    slot.lookback = got;
    slot.size = 0;
  } else {
    slot.size = got - slot.lookback;
  }
  slot.last = got < wanted;
  // Nothing after the first Ctrl-Z is converted.
  char* const chunk = slot.data.get() + slot.lookback;
  if (const void* z = std::memchr(chunk, kCtrlZ, slot.size); z != nullptr) {
    slot.size = static_cast<std::size_t>(static_cast<const char*>(z) - chunk);
    slot.last = true;
    slot.readFailure.reset();
  }
}

void WorkerConvert(Slot& slot, const ParallelPlan& plan, const Snapshot& guess) {
  slot.output.clear();
  slot.points.clear();
  slot.texts.clear();
  slot.failure.reset();
  SnapshotRestore(guess);
  OutAttachMemory(&slot.output);
  try {
    ProcessChars(std::string_view(slot.data.get(), slot.lookback));
  } catch (const RunFailure&) {
    SnapshotRestore(guess);
  }
  OutAttachMemory(&slot.output);
  slot.output.clear();
  const char* const chunk = slot.data.get() + slot.lookback;
  try {
    for (std::size_t at = 0;;) {
      OutFlush();
      NotePoint(slot, at);
      if (at == slot.size || slot.output.size() > plan.outputLimit) break;
      const std::size_t n = std::min(plan.step, slot.size - at);
      ProcessChars(std::string_view(chunk + at, n));
      at += n;
    }
    SnapshotTake(slot.end);
    MarkUnusedSaves(slot, interp.saves, interp.restores);
  } catch (const RunFailure& failure) {
    // What was placed before the failure stays, as in a single-threaded run.
    OutFlush();
    slot.failure = failure;
    MarkUnusedSaves(slot, interp.saves, interp.restores);
  } catch (...) {
    // Out of memory, say: the main thread converts the chunk itself.
    slot.points.clear();
    slot.failure.reset();
  }
  OutReset();
}

void WorkerMain(Pool& pool, const ParallelPlan& plan, ParallelRead read, void* source) {
  // This thread's own texts and write buffer.
  TextReset();
  ScreenReset();
  WriterReset();
  InterpreterReset();
  OutReset();
  const std::unique_ptr<char[]> buffer(new char[kWorkerBuffer]);
  OutUseBuffer(buffer.get(), kWorkerBuffer);
  Snapshot guess;
  while (Slot* slot = TakeSlot(pool, guess)) {
    WorkerRead(*slot, plan, read, source);
    WorkerConvert(*slot, plan, guess);
    {
      const std::lock_guard lock(pool.mutex);
      slot->state = SlotState::kDone;
    }
    pool.done.notify_all();
  }
  OutReset();
}

// The main thread's pass over a chunk, with the true state: its own
// conversion up to the first point that agrees, then the worker's output and
// state from there.
void CommitSlot(Slot& slot) {
  const char* const chunk = slot.data.get() + slot.lookback;
  std::size_t at = 0;
  std::size_t next = 0;  // the point at `at`, while there is one
  for (;;) {
    if (next < slot.points.size() && PointAgrees(slot, slot.points[next])) {
      const Point& p = slot.points[next];
      OutWrite(std::string_view(slot.output).substr(p.outAt));
      if (slot.failure) throw RunFailure(*slot.failure);
      // A saved position the worker never touched after the point is its
      // guess; the true one is this thread's.
      const int savedRow = interp.savedRow;
      const int savedCol = interp.savedCol;
      SnapshotRestore(slot.end);
      if (slot.end.interp.saves == p.saves && slot.end.interp.restores == p.restores) {
        interp.savedRow = savedRow;
        interp.savedCol = savedCol;
      }
      at = slot.points.back().at;
      ProcessChars(std::string_view(chunk + at, slot.size - at));
      break;
    }
    if (at == slot.size) break;
    const std::size_t to = next + 1 < slot.points.size() ? slot.points[next + 1].at : slot.size;
    ProcessChars(std::string_view(chunk + at, to - at));
    at = to;
    ++next;
  }
  if (slot.readFailure) throw RunFailure(*slot.readFailure);
}

}  // namespace

void ConvertParallel(const ParallelPlan& plan, ParallelRead read, void* source) {
  std::vector<Slot> slots;
  Pool pool;
  try {
    SnapshotTake(pool.guess);
    slots = std::vector<Slot>(plan.slots);
    for (Slot& slot : slots) {
      slot.data.reset(new char[plan.lookback + plan.chunk]);
      // Room that a worker never outgrows on art, so that no output is
      // moved; only the pages written take memory.
      slot.output.reserve(plan.outputLimit + kOutputSlack);
    }
  } catch (const std::bad_alloc&) {
    ConvertInput();
    return;
  }

  try {
    for (std::size_t i = 0; i < plan.workers; ++i) {
      pool.threads.emplace_back(WorkerMain, std::ref(pool), std::cref(plan), read, source);
    }
  } catch (const std::system_error&) {
    // Fewer threads than planned will do; none at all, the plain loop.
  }
  if (pool.threads.empty()) {
    ConvertInput();
    return;
  }
  // Each chunk is queued with the state the main thread has reached.
  const auto queue = [&pool, &plan](Slot& slot, std::uint64_t index, bool newGuess) {
    {
      const std::lock_guard lock(pool.mutex);
      if (newGuess) SnapshotTake(pool.guess);
      slot.offset = index * plan.chunk;
      slot.state = SlotState::kQueued;
      pool.queue.push_back(&slot);
      ++pool.queued;
    }
    // A worker that is still looking takes it; only a sleeping one needs waking.
    if (pool.queued.load() > pool.spinning.load()) pool.work.notify_one();
  };

  for (std::size_t i = 0; i < slots.size(); ++i) queue(slots[i], i, false);
  for (std::uint64_t committed = 0;; ++committed) {
    Slot& slot = slots[committed % slots.size()];
    const auto isDone = [&slot] { return slot.state.load() == SlotState::kDone; };
    if (!SpinFor(isDone)) {
      std::unique_lock lock(pool.mutex);
      pool.done.wait(lock, isDone);
    }
    slot.state = SlotState::kFree;
    CommitSlot(slot);
    if (slot.last) break;
    queue(slot, committed + slots.size(), true);
  }
  PrintText("", 1);
}

namespace {

// Threads of the whole system that are running or ready to run besides this
// one, from /proc/loadavg ("0.52 0.58 0.59 3/219 4123": 3 of 219); 0 when
// it cannot be read.
std::size_t OtherRunningThreads() {
  const int fd = ::open("/proc/loadavg", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char text[128];
  const ssize_t n = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (n <= 0) return 0;
  text[n] = '\0';
  const char* slash = std::strchr(text, '/');
  if (slash == nullptr) return 0;
  const char* start = slash;
  while (start > text && start[-1] >= '0' && start[-1] <= '9') --start;
  const unsigned long running = std::strtoul(start, nullptr, 10);
  return running > 1 ? running - 1 : 0;
}

}  // namespace

std::size_t ParallelThreads() {
  cpu_set_t set;
  std::size_t cpus = 1;
  if (::sched_getaffinity(0, sizeof set, &set) == 0) cpus = static_cast<std::size_t>(CPU_COUNT(&set));
  // The processors nothing else is using when the run starts: conversions
  // run side by side (one file each) then keep to a thread each instead of
  // crowding each other out. MURALIX_THREADS sets the count instead.
  const std::size_t busy = OtherRunningThreads();
  std::size_t threads = busy < cpus ? cpus - busy : 1;
  if (const char* wanted = std::getenv("MURALIX_THREADS"); wanted != nullptr && *wanted != '\0') {
    char* end = nullptr;
    const unsigned long n = std::strtoul(wanted, &end, 10);
    if (*end == '\0' && n >= 1) threads = std::min<std::size_t>(cpus, n);
  }
  return threads;
}

ParallelPlan PlanParallel(std::size_t inputSize) {
  ParallelPlan plan;
  plan.workers = 0;
  // Below that the threads would cost about as much as they save.
  if (inputSize < kSmallestParallel) return plan;
  const std::size_t threads = ParallelThreads();
  // The main thread takes the chunks in order and writes; the rest convert
  // ahead. Past ten, the writing is what limits, and memory grows.
  plan.workers = std::min<std::size_t>(threads - 1, kMostWorkers);
  plan.slots = plan.workers + 2;
  return plan;
}
