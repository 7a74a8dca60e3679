#include "conversion/parallel.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/failure.h"
#include "conversion/conversion.h"
#include "pool.h"
#include "input/input.h"
#include "interpreter/interpreter.h"
#include "writer/output.h"

// In reading order: a slot is one chunk in flight; a worker reads it
// (WorkerRead) and converts it in its own conversion, noting a point every
// step (WorkerConvert, NotePoint) and which points no later restore depends
// on (MarkUnusedSaves); the main thread takes the slots in order (CommitSlot)
// and uses a worker's output from the first point that agrees with its own
// state (PointAgrees). Why that is exact: from equal states, equal bytes give
// equal output, and a worker's failure is raised where the same bytes would
// raise it on one thread. The pool (pool.h) only hands the slots around.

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

// A point of a worker's conversion: where it stood in the chunk, how much it
// had written, and its state there.
struct Point {
  std::size_t at = 0;
  std::size_t outAt = 0;
  ConversionKey key{};
  int savedRow = 0;
  int savedCol = 0;
  std::uint32_t saves = 0;     // saves so far
  std::uint32_t restores = 0;  // restores so far
  std::uint32_t scrolls = 0;   // the console's scrolls so far, counted from the guess
  bool savedUnused = false;    // no restore reads this saved position before the worker ends
  std::size_t textsAt = 0;  // the pending text, then the open sequence, in Slot::texts
  std::size_t pendingSize = 0;
  std::size_t escSize = 0;
  bool usable = false;
  // The classic limits broken in the step that ends here (the first point:
  // in the bytes before the chunk), so that a commit counts only the steps
  // whose output it takes.
  std::size_t longestLine = 0;
  bool unloadable = false;
};

struct Slot : PoolJob {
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
  ConversionSnapshot end;  // the state at the last point
  std::optional<RunFailure> failure;  // raised after the last point
};

void NotePoint(Slot& slot, Conversion& conv, std::size_t at) {
  Point p;
  p.longestLine = std::exchange(conv.writer.classic.longestLine, 0);
  p.unloadable = std::exchange(conv.writer.classic.unloadable, false);
  p.at = at;
  p.outAt = slot.output.size();
  p.key = ConversionKeyOf(conv);
  p.savedRow = conv.interp.savedRow;
  p.savedCol = conv.interp.savedCol;
  p.saves = conv.interp.saves;
  p.restores = conv.interp.restores;
  p.scrolls = conv.screen.scrolls;
  p.pendingSize = conv.writer.pendingText.size();
  p.escSize = conv.interp.escBuffer.size();
  p.usable = p.pendingSize + p.escSize <= kNotedTextMax;
  if (p.usable) {
    p.textsAt = slot.texts.size();
    slot.texts += std::string_view(conv.writer.pendingText);
    slot.texts += std::string_view(conv.interp.escBuffer);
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

// Whether the main conversion stands where the worker stood at `p`: the key,
// the texts' bytes, and the saved position unless nothing reads it.
bool PointAgrees(const Slot& slot, const Point& p, const Conversion& conv) {
  if (!p.usable || p.key != ConversionKeyOf(conv)) return false;
  if (!p.savedUnused &&
      (p.savedRow != conv.interp.savedRow || p.savedCol != conv.interp.savedCol)) {
    return false;
  }
  const std::string_view texts(slot.texts);
  return texts.substr(p.textsAt, p.pendingSize) == std::string_view(conv.writer.pendingText) &&
         texts.substr(p.textsAt + p.pendingSize, p.escSize) ==
             std::string_view(conv.interp.escBuffer);
}

// Reads the slot's bytes: those before the chunk too, where there are any.
void WorkerRead(Slot& slot, const ParallelPlan& plan, const ParallelInput& input) {
  slot.readFailure.reset();
  slot.lookback = static_cast<std::size_t>(std::min<std::uint64_t>(plan.lookback, slot.offset));
  const std::size_t wanted = slot.lookback + plan.chunk;
  std::size_t got = 0;
  try {
    while (got < wanted) {
      const std::size_t n = ParallelReadAt(input, slot.data.get() + got, wanted - got,
                                           slot.offset - slot.lookback + got);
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

// Converts the slot's chunk in the worker's own conversion `conv`, from the
// guess run on through the bytes before the chunk.
void WorkerConvert(Conversion& conv, Slot& slot, const ParallelPlan& plan,
                   const ConversionSnapshot& guess) {
  slot.output.clear();
  slot.points.clear();
  slot.texts.clear();
  slot.failure.reset();
  ConversionRestore(conv, guess);
  OutAttachMemory(conv.out, &slot.output);
  try {
    ProcessChars(conv, std::string_view(slot.data.get(), slot.lookback));
  } catch (const RunFailure&) {
    ConversionRestore(conv, guess);
  }
  OutAttachMemory(conv.out, &slot.output);
  slot.output.clear();
  const char* const chunk = slot.data.get() + slot.lookback;
  std::size_t at = 0;
  try {
    for (;;) {
      OutFlush(conv.out);
      NotePoint(slot, conv, at);
      if (at == slot.size || slot.output.size() > plan.outputLimit) break;
      const std::size_t n = std::min(plan.step, slot.size - at);
      ProcessChars(conv, std::string_view(chunk + at, n));
      at += n;
    }
    ConversionSave(conv, slot.end);
    MarkUnusedSaves(slot, conv.interp.saves, conv.interp.restores);
  } catch (const RunFailure& failure) {
    // What was placed before the failure stays, as in a single-threaded run.
    OutFlush(conv.out);
    slot.failure = failure;
    if (failure.located) slot.failure->at += static_cast<std::int64_t>(slot.offset + at);
    MarkUnusedSaves(slot, conv.interp.saves, conv.interp.restores);
  } catch (...) {
    // Out of memory, say: the main thread converts the chunk itself.
    slot.points.clear();
    slot.failure.reset();
  }
  OutReset(conv.out);
}

// A worker thread: takes slots until the pool stops, converting each in a
// conversion of its own with the options of `main` (which the main thread
// never changes while converting). Made here, so that the workers set up
// side by side; a read and write buffer are not needed: a worker reads the
// slots' memory and writes on into memory. Without memory for it the worker
// still reads its slots, and the main thread converts them itself.
void WorkerMain(Pool& pool, const Conversion& main, const ParallelPlan& plan,
                const ParallelInput& input) {
  std::unique_ptr<Conversion> conv;
  try {
    conv = std::make_unique<Conversion>(0, kWorkerBuffer);
    conv->options = main.options;
    ConversionReset(*conv);
  } catch (const std::bad_alloc&) {
    conv.reset();
  }
  ConversionSnapshot guess;
  while (PoolJob* job = PoolTake(pool, guess)) {
    Slot& slot = static_cast<Slot&>(*job);
    WorkerRead(slot, plan, input);
    if (conv != nullptr) {
      WorkerConvert(*conv, slot, plan, guess);
    } else {
      slot.points.clear();
      slot.failure.reset();
    }
    PoolFinish(pool, slot);
  }
}

// The main thread converts the bytes `from` to `to` of the slot's chunk; a
// failure of the picture learns where in the input they began.
void CommitBytes(Conversion& conv, const Slot& slot, std::size_t from, std::size_t to) {
  try {
    ProcessChars(conv, std::string_view(slot.data.get() + slot.lookback + from, to - from));
  } catch (RunFailure& failure) {
    if (failure.located) failure.at += static_cast<std::int64_t>(slot.offset + from);
    throw;
  }
}

// The main thread's pass over a chunk, with the true state: its own
// conversion up to the first point that agrees, then the worker's output and
// state from there. True when the worker's output was taken.
bool CommitSlot(Conversion& conv, Slot& slot) {
  std::size_t at = 0;
  std::size_t next = 0;  // the point at `at`, while there is one
  bool taken = false;
  for (;;) {
    if (next < slot.points.size() && PointAgrees(slot, slot.points[next], conv)) {
      const Point& p = slot.points[next];
      OutWrite(conv.out, std::string_view(slot.output).substr(p.outAt));
      if (slot.failure) throw RunFailure(*slot.failure);
      // A saved position the worker never touched after the point is its
      // guess; the true one is this thread's.
      const int savedRow = conv.interp.savedRow;
      const int savedCol = conv.interp.savedCol;
      ClassicState limits = conv.writer.classic;
      // The scrolls of the worker's steps taken, after this thread's own.
      const std::uint32_t scrolls = conv.screen.scrolls + (slot.end.screen.scrolls - p.scrolls);
      ConversionRestore(conv, slot.end);
      conv.screen.scrolls = scrolls;
      // The limits broken before the point stay this thread's; after it, those
      // of the worker's steps whose output is taken.
      for (std::size_t i = next + 1; i < slot.points.size(); ++i) {
        limits.longestLine = std::max(limits.longestLine, slot.points[i].longestLine);
        limits.unloadable = limits.unloadable || slot.points[i].unloadable;
      }
      conv.writer.classic.longestLine = limits.longestLine;
      conv.writer.classic.unloadable = limits.unloadable;
      if (slot.end.interp.saves == p.saves && slot.end.interp.restores == p.restores) {
        conv.interp.savedRow = savedRow;
        conv.interp.savedCol = savedCol;
      }
      at = slot.points.back().at;
      CommitBytes(conv, slot, at, slot.size);
      taken = true;
      break;
    }
    if (at == slot.size) break;
    const std::size_t to = next + 1 < slot.points.size() ? slot.points[next + 1].at : slot.size;
    CommitBytes(conv, slot, at, to);
    at = to;
    ++next;
  }
  if (slot.readFailure) throw RunFailure(*slot.readFailure);
  return taken;
}

}  // namespace

std::size_t ParallelReadAt(const ParallelInput& input, char* buffer, std::size_t size,
                           std::uint64_t offset) {
  if (offset >= input.size) return 0;
  size = static_cast<std::size_t>(std::min<std::uint64_t>(size, input.size - offset));
  if (input.readAt != nullptr) return input.readAt(input.source, buffer, size, offset);
  if (input.fd >= 0) return InReadAt(input.fd, buffer, size, offset);
  if (offset >= input.bytes.size()) return 0;
  const std::size_t n =
      std::min<std::size_t>(size, input.bytes.size() - static_cast<std::size_t>(offset));
  std::memcpy(buffer, input.bytes.data() + offset, n);
  return n;
}

ParallelRun ConvertParallel(Conversion& conv, const ParallelPlan& plan,
                            const ParallelInput& input) {
  ParallelRun run;
  std::vector<Slot> slots;
  // Declared after what the workers use, so that its end (which joins them)
  // comes first.
  Pool pool;
  try {
    ConversionSave(conv, pool.guess);
    slots = std::vector<Slot>(plan.slots);
    for (Slot& slot : slots) {
      slot.data.reset(new char[plan.lookback + plan.chunk]);
      // Room that a worker never outgrows on art, so that no output is
      // moved; only the pages written take memory.
      slot.output.reserve(plan.outputLimit + kOutputSlack);
    }
  } catch (const std::bad_alloc&) {
    return run;
  }
  const auto body = [&pool, &conv, &plan, &input](std::size_t) {
    WorkerMain(pool, conv, plan, input);
  };
  if (PoolStart(pool, plan.workers, body) == 0) return run;
  run.started = true;

  // Each chunk is queued with the state the main thread has reached.
  for (std::size_t i = 0; i < slots.size(); ++i) {
    slots[i].offset = i * plan.chunk;
    PoolQueue(pool, slots[i], nullptr);
  }
  for (std::uint64_t committed = 0;; ++committed) {
    Slot& slot = slots[committed % slots.size()];
    PoolWaitDone(pool, slot);
    ++run.chunks;
    if (CommitSlot(conv, slot)) ++run.taken;
    if (slot.last) break;
    slot.offset = (committed + slots.size()) * plan.chunk;
    PoolQueue(pool, slot, &conv);
  }
  return run;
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

std::size_t ParallelThreads(std::size_t wanted) {
  cpu_set_t set;
  std::size_t cpus = 1;
  if (::sched_getaffinity(0, sizeof set, &set) == 0) cpus = static_cast<std::size_t>(CPU_COUNT(&set));
  if (wanted >= 1) return std::min(cpus, wanted);
  // The processors nothing else is using when the run starts: conversions
  // run side by side (one file each) then keep to a thread each instead of
  // crowding each other out.
  const std::size_t busy = OtherRunningThreads();
  return busy < cpus ? cpus - busy : 1;
}

ParallelPlan PlanParallel(std::size_t inputSize, std::size_t threads) {
  ParallelPlan plan;
  plan.workers = 0;
  // Below that the threads would cost about as much as they save.
  if (inputSize < kSmallestParallel || threads < 2) return plan;
  // The main thread takes the chunks in order and writes; the rest convert
  // ahead. Past ten, the writing is what limits, and memory grows.
  plan.workers = std::min<std::size_t>(threads - 1, kMostWorkers);
  plan.slots = plan.workers + 2;
  return plan;
}
