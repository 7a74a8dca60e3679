#include "batch/batch.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

#include "batch/pack.h"
#include "batch/place.h"
#include "batch/plan.h"
#include "batch/progress.h"
#include "common/failure.h"
#include "conversion/conversion.h"
#include "conversion/convert.h"
#include "conversion/parallel.h"
#include "conversion/sauce_input.h"
#include "files/files.h"
#include "input/input.h"
#include "sauce/sauce.h"
#include "writer/classic.h"
#include "writer/output.h"

namespace {

// How often the progress line is redrawn at most.
constexpr auto kDrawEvery = std::chrono::milliseconds(250);

// The signal that asked the run to stop, or 0: the process has one. Set in a
// signal handler and read by every thread, so a lock-free atomic.
std::atomic<int> batchSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);

void BatchOnSignal(int sig) { batchSignal.store(sig); }

// The default programs of a run that break the classic BASICs' limits, told
// in one line at the end: a note per program would bury the failures.
struct BatchLimits {
  std::size_t programs = 0;     // programs that break a limit
  std::size_t longLines = 0;    // of them, with a line over kClassicLineMax
  std::size_t controls = 0;     // of them, with control bytes inside literals
  std::size_t longestLine = 0;  // the longest line of them all
  std::string longestName;      // the program that has it, as shown
};

// What every worker of a run shares.
struct BatchRun {
  const BatchOptions* options = nullptr;
  const Conversion* model = nullptr;  // the options every conversion takes
  const BatchPlan* plan = nullptr;
  ProgressState* progress = nullptr;
  std::string date;                  // header date of every program
  int rootFd = -1;                   // the output folder
  std::atomic<std::size_t> next{0};  // the next item to take
  std::mutex mutex;                  // guards `running` and `limits`
  std::condition_variable finished;  // a worker ended
  std::size_t running = 0;           // workers not yet ended
  BatchLimits limits;                // default programs that break the classic limits
};

// One thread's own means, kept from item to item: its conversion (with its
// buffers) and its pack reader.
struct BatchWorker {
  std::unique_ptr<Conversion> conv = std::make_unique<Conversion>();
  PackReader pack;
};

// The input of the item being converted.
struct BatchSource {
  int fd = -1;                 // the picture's file, or -1 for a member
  PackReader* pack = nullptr;  // the member's pack, or null
  std::string error;           // the reason of a failed read, empty when none
  bool stopped = false;        // the run was asked to stop while reading
  bool keepTail = false;       // keep the last bytes read in `tail`
  std::string tail;            // the last bytes read, at least kSauceTailMax of them when kept
  std::uint64_t total = 0;     // bytes read
};

// What a conversion found besides its program.
struct BatchConverted {
  std::string note;    // the note on the picture's SAUCE width, or ""
  std::string limits;  // the note on the classic BASICs' limits the program breaks, or ""
  ClassicState classic;  // what the writer counted of those limits
  bool again = false;  // a SAUCE record turned up at the end: convert once more with it
  SauceRecord record;  // that record
};

// The pull reader of a conversion: a block of the file or member; 0 at its
// end, and at once when the run is asked to stop.
std::size_t BatchRead(void* from, char* buffer, std::size_t size) {
  BatchSource& source = *static_cast<BatchSource*>(from);
  if (batchSignal != 0) {
    source.stopped = true;
    return 0;
  }
  if (source.pack != nullptr) {
    const long long n = PackRead(*source.pack, buffer, size);
    if (n < 0) {
      source.error = source.pack->error;
      Fail(FailureCode::kDeviceIoError, FailureSite::kDriver);
    }
    source.total += static_cast<std::uint64_t>(n);
    if (source.keepTail) {
      // Only the block's last bytes can be the end of the member.
      const auto got = static_cast<std::size_t>(n);
      if (got >= kSauceTailMax) {
        source.tail.assign(buffer + got - kSauceTailMax, kSauceTailMax);
      } else {
        source.tail.append(buffer, got);
        if (source.tail.size() > 2 * kSauceTailMax) {
          source.tail.erase(0, source.tail.size() - kSauceTailMax);
        }
      }
    }
    return static_cast<std::size_t>(n);
  }
  for (;;) {
    const ssize_t n = ::read(source.fd, buffer, size);
    if (n >= 0) return static_cast<std::size_t>(n);
    // A read that waits (a pipe named as an input) ends at a stop.
    if (errno == EINTR) {
      if (batchSignal == 0) continue;
      source.stopped = true;
      return 0;
    }
    source.error = std::strerror(errno);
    FailIo(errno, FailureSite::kDriver);
  }
}

// Before each read of a regular file: a stop breaks the conversion off.
void BatchCheckStop() {
  if (batchSignal.load() != 0) Fail(FailureCode::kDeviceIoError, FailureSite::kDriver);
}

// One whole conversion of `source` into `outFd` (owned from now on), header
// included, through the single-file command's own entry. A regular file is
// attached as the single-file command attaches it; anything else through the
// reader, so that a stop breaks off a read that waits. With `known`, the SAUCE
// record at the end of `source` is that one, and the picture stops before it.
//
// A stream's record is seen only when the read ahead reaches the end, while
// the single-file command reads a file's record by position first, so a
// member longer than the read ahead keeps its last bytes: when they end in a
// record the caller converts it once more, with the record known.
BatchConverted BatchConvert(BatchWorker& worker, BatchSource& source, int outFd,
                            const BatchRun& run, const SauceRecord* known) {
  Conversion& conv = *worker.conv;
  ConversionReset(conv);
  ConversionCopyOptions(conv, *run.model);
  ScreenColor(conv.screen, 7, 0);
  ScreenClear(conv.screen);
  struct stat st {};
  if (source.fd >= 0 && ::fstat(source.fd, &st) == 0 && S_ISREG(st.st_mode)) {
    InAttachFile(conv.in, source.fd);
    source.fd = -1;
    conv.in.onRefill = BatchCheckStop;
  } else {
    InAttachReader(conv.in, BatchRead, &source);
  }
  OutAttachFile(conv.out, outFd);
  BatchConverted result;
  try {
    // The picture ends before its SAUCE record, which names its makers in
    // the header and may ask for bright backgrounds.
    SauceRecord record;
    if (known != nullptr) {
      record = *known;
      InLimit(conv.in, source.total >= record.size ? source.total - record.size : 0);
      ConversionTakeSauce(conv, record, run.options->ice);
    } else {
      record = ConversionUseSauce(conv, run.options->noSauce, run.options->ice);
    }
    result.note = SauceWidthNote(record);
    ConvertFile(conv, run.date, false);
    OutClose(conv.out);
    result.limits = ClassicLimitNote(conv);
    result.classic = conv.writer.classic;
    if (source.keepTail && !source.stopped) {
      // The rest of the member (after a Ctrl-Z, say) for its last bytes.
      while (BatchRead(&source, conv.in.buffer, conv.in.room) > 0) {
      }
      result.record = SauceRead(source.tail);
      result.again = result.record.present && !source.stopped;
    }
  } catch (...) {
    OutAbandon(conv.out);
    InClose(conv.in);
    InReset(conv.in);
    throw;
  }
  InClose(conv.in);
  InReset(conv.in);
  return result;
}

// Why the program `name` (the file `leaf` in `folderFd`) may not be
// written, or empty when it may: never over an input of the run, then the
// single-file guard, and never over anything but a regular file, since the
// rename would put the program in its place.
std::string BatchGuard(const BatchRun& run, const std::string& name, int folderFd,
                       const std::string& leaf) {
  struct stat st;
  if (::fstatat(folderFd, leaf.c_str(), &st, 0) != 0) {
    return errno == ENOENT ? std::string() : std::strerror(errno);
  }
  // The inputs are looked up here, sorted, however many there are.
  if (PlanIsInput(*run.plan, BatchIdentity{st.st_dev, st.st_ino})) return std::string(kFileIsInput);
  if (std::string refused = FileCheckOutput(name, run.options->force, {}); !refused.empty()) {
    return refused;
  }
  if (!S_ISREG(st.st_mode)) return "not a regular file";
  return {};
}

std::string BatchOutputName(const BatchRun& run, const BatchItem& item) {
  std::string name = run.options->outputDir;
  if (!name.empty() && name.back() != '/') name += '/';
  return name + item.output;
}

// Converts one item into its program; a failure is reported and counted.
void BatchConvertItem(BatchRun& run, BatchWorker& worker, const BatchItem& item) {
  ProgressState& progress = *run.progress;
  BatchSource source;
  int folderFd = -1;
  std::string temp;
  const auto end = [&](bool converted) {
    if (source.fd >= 0) ::close(source.fd);
    if (folderFd >= 0) ::close(folderFd);
    if (source.stopped) return;
    if (converted) ++progress.converted;
    progress.bytesDone += item.size;
    ++progress.done;
  };
  const auto fail = [&](const std::string& name, const std::string& reason) {
    // What a stop broke off is no failure of the item.
    if (batchSignal != 0) {
      PlaceDiscard(folderFd, temp);
      source.stopped = true;
    } else {
      ProgressFailure(progress, name, reason);
    }
    end(false);
  };

  if (item.inPack) {
    if (!PackSeek(worker.pack, item.source, item.entry)) return fail(item.shown, worker.pack.error);
    source.pack = &worker.pack;
  } else {
    source.fd = ::open(item.source.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (source.fd < 0) return fail(item.shown, std::strerror(errno));
  }
  std::string leaf;
  folderFd = PlaceOpenFolder(run.rootFd, item.output, leaf);
  if (folderFd < 0) return fail(BatchOutputName(run, item), std::strerror(errno));
  if (const std::string refused = BatchGuard(run, BatchOutputName(run, item), folderFd, leaf);
      !refused.empty()) {
    return fail(BatchOutputName(run, item), refused);
  }
  const int outFd = PlaceCreateTemp(folderFd, temp);
  if (outFd < 0) return fail(BatchOutputName(run, item), std::strerror(errno));
  // A member the read ahead cannot cover may end in a SAUCE record.
  source.keepTail =
      item.inPack && !run.options->noSauce && (item.size == 0 || item.size >= kInBuffer);
  BatchConverted converted;
  try {
    converted = BatchConvert(worker, source, outFd, run, nullptr);
    if (converted.again) {
      PlaceDiscard(folderFd, temp);
      const int againFd = PlaceCreateTemp(folderFd, temp);
      if (againFd < 0) return fail(BatchOutputName(run, item), std::strerror(errno));
      if (!PackSeek(worker.pack, item.source, item.entry)) {
        PlaceDiscard(folderFd, temp);
        return fail(item.shown, worker.pack.error);
      }
      const std::uint64_t total = source.total;
      source = BatchSource{};
      source.pack = &worker.pack;
      source.total = total;
      converted = BatchConvert(worker, source, againFd, run, &converted.record);
    }
  } catch (const RunFailure& failure) {
    PlaceDiscard(folderFd, temp);
    // A failed write is the program's; anything else the picture's.
    const bool written =
        failure.site == FailureSite::kWriter &&
        static_cast<int>(failure.code) >= static_cast<int>(FailureCode::kDeviceFault);
    // The system's reason when there is one, as the single-file command gives it.
    const std::string reason = !source.error.empty() ? source.error
                               : failure.err != 0    ? std::strerror(failure.err)
                                                     : FailureMessage(failure.code);
    return fail(written ? BatchOutputName(run, item) : item.shown, reason);
  }
  // A read that ended after the stop may have ended early: never commit it.
  if (batchSignal != 0) source.stopped = true;
  if (source.stopped) {
    PlaceDiscard(folderFd, temp);
    return end(false);
  }
  if (!PlaceCommit(folderFd, temp, leaf)) {
    return fail(BatchOutputName(run, item), std::strerror(errno));
  }
  // The notes the single-file command gives, on the picture and on the program.
  if (!converted.note.empty() && !run.options->quiet) {
    ProgressNamedNote(progress, item.shown, converted.note);
  }
  if (!converted.limits.empty() && run.model->form == ProgramForm::kDefault) {
    const ClassicState& c = converted.classic;
    const std::lock_guard lock(run.mutex);
    BatchLimits& limits = run.limits;
    ++limits.programs;
    limits.longLines += c.longestLine > kClassicLineMax ? 1 : 0;
    limits.controls += c.rawControl ? 1 : 0;
    if (c.longestLine > limits.longestLine) {
      limits.longestLine = c.longestLine;
      limits.longestName = BatchOutputName(run, item);
    }
  } else if (!converted.limits.empty() && !run.options->quiet) {
    ProgressNamedNote(progress, BatchOutputName(run, item), converted.limits);
  }
  end(true);
}

void BatchWorkerMain(BatchRun& run) {
  // A worker without memory for its conversion leaves the items to the others.
  std::unique_ptr<BatchWorker> worker;
  try {
    worker = std::make_unique<BatchWorker>();
  } catch (const std::bad_alloc&) {
  }
  const std::vector<BatchItem>& items = run.plan->items;
  while (worker != nullptr && batchSignal == 0) {
    const std::size_t i = run.next.fetch_add(1);
    if (i >= items.size()) break;
    run.progress->current = i;
    BatchConvertItem(run, *worker, items[i]);
  }
  if (worker != nullptr) PackClose(worker->pack);
  {
    const std::lock_guard lock(run.mutex);
    --run.running;
  }
  run.finished.notify_all();
}

// Reports every pair of items that would write the same program.
bool BatchReportClashes(const BatchOptions& options, const BatchPlan& plan,
                        ProgressState& progress) {
  const auto clashes = PlanClashes(plan);
  for (const auto& [first, second] : clashes) {
    std::string reason = "would write ";
    reason += options.outputDir;
    if (!reason.empty() && reason.back() != '/') reason += '/';
    reason += plan.items[first].output;
    reason += " as ";
    reason += ProgressShownName(plan.items[first].shown);
    reason += " does";
    ProgressFailure(progress, plan.items[second].shown, reason);
  }
  if (clashes.empty()) return false;
  ProgressNote(progress, "muralix: nothing converted: two inputs would write the same program");
  return true;
}

// The one line on the default programs that break the classic BASICs' limits.
std::string BatchLimitsNote(const BatchLimits& limits) {
  std::string note = "muralix: " + std::to_string(limits.programs) +
                     (limits.programs == 1 ? " program breaks" : " programs break") +
                     " the classic BASICs' limits:";
  if (limits.longLines > 0) {
    note += " " + std::to_string(limits.longLines) + " with lines over " +
            std::to_string(kClassicLineMax) + " bytes (the longest " +
            std::to_string(limits.longestLine) + ", in " +
            ProgressShownName(limits.longestName) + ")";
  }
  if (limits.controls > 0) {
    note += limits.longLines > 0 ? "," : "";
    note += " " + std::to_string(limits.controls) + " with control bytes inside string literals";
  }
  return note + "; --classic keeps within QBasic's limits, --gw within GW-BASIC's";
}

}  // namespace

int RunBatch(const BatchOptions& options, const Conversion& model) {
  ProgressState progress;
  ProgressBegin(progress, STDERR_FILENO, options.quiet);
  if (options.inputs.empty()) {
    ProgressNote(progress, "muralix: -o DIR needs at least one file, folder or pack to convert");
    return kBatchUsage;
  }
  for (const std::string& input : options.inputs) {
    if (input == "-") {
      ProgressNote(progress, "muralix: -: standard input cannot be converted into a folder");
      return kBatchUsage;
    }
  }

  // libarchive turns the time of every ZIP entry it passes with mktime,
  // which, while TZ is unset, reads /etc/localtime again each time under a
  // lock of the process: with TZ naming that same file (the same zone) it is
  // read once. Each thread passes every entry of a pack, so this counts.
  if (std::getenv("TZ") == nullptr) ::setenv("TZ", ":/etc/localtime", 0);

  BatchPlan plan;
  PlanInputs(options.inputs, options.all, plan);
  if (BatchReportClashes(options, plan, progress)) return kBatchUsage;

  BatchRun run;
  run.options = &options;
  run.model = &model;
  run.plan = &plan;
  run.progress = &progress;
  run.date = HeaderDate();
  run.rootFd = PlaceOpenRoot(options.outputDir);
  if (run.rootFd < 0) {
    ProgressFailure(progress, options.outputDir, std::strerror(errno));
    return kBatchFailed;
  }
  for (const BatchListFailure& failure : plan.failures) {
    ProgressFailure(progress, failure.shown, failure.reason);
  }

  // Stopping is asked by a flag that every read looks at; a failed write is
  // reported rather than a silent death.
  batchSignal = 0;
  struct sigaction stop {};
  stop.sa_handler = BatchOnSignal;
  sigemptyset(&stop.sa_mask);
  struct sigaction oldInt {};
  struct sigaction oldTerm {};
  ::sigaction(SIGINT, &stop, &oldInt);
  ::sigaction(SIGTERM, &stop, &oldTerm);
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);

  progress.found = plan.items.size();
  progress.bytesFound = plan.bytes;
  const std::size_t threads = std::min(ParallelThreads(), plan.items.size());
  std::vector<std::thread> workers;
  run.running = threads;
  for (std::size_t i = 0; i < threads; ++i) {
    try {
      workers.emplace_back(BatchWorkerMain, std::ref(run));
    } catch (const std::system_error&) {
      // Fewer threads will do; with none, this thread converts.
      const std::lock_guard lock(run.mutex);
      run.running -= threads - i;
      break;
    }
  }
  if (workers.empty() && !plan.items.empty()) {
    run.running = 1;
    BatchWorkerMain(run);
  }
  {
    bool woken = false;
    std::unique_lock lock(run.mutex);
    while (!run.finished.wait_for(lock, kDrawEvery, [&run] { return run.running == 0; })) {
      lock.unlock();
      if (batchSignal == 0) {
        ProgressDraw(progress, plan.items[progress.current.load()].shown);
      } else if (!woken) {
        // A worker waiting in a read or an open (a pipe named as an input)
        // is woken by the signal only in its own thread.
        for (std::thread& t : workers) ::pthread_kill(t.native_handle(), batchSignal.load());
        woken = true;
      }
      lock.lock();
    }
  }
  for (std::thread& t : workers) t.join();
  // Items no worker could take (none had memory for a conversion) failed.
  for (std::size_t i = std::min(run.next.load(), plan.items.size());
       i < plan.items.size() && batchSignal == 0; ++i) {
    ProgressFailure(progress, plan.items[i].shown, std::strerror(ENOMEM));
  }
  ::close(run.rootFd);
  ProgressClear(progress);

  const int signal = batchSignal.load();
  if (!options.quiet && run.limits.programs > 0) ProgressNote(progress, BatchLimitsNote(run.limits));
  if (!options.quiet || signal != 0) {
    ProgressNote(progress, ProgressSummary(progress, plan.skipped,
                                           std::max<std::size_t>(workers.size(), 1), signal != 0));
  }
  ::sigaction(SIGINT, &oldInt, nullptr);
  ::sigaction(SIGTERM, &oldTerm, nullptr);
  if (signal != 0) {
    // Ended by the signal, as the shell expects of an interrupted command.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
    return 128 + signal;
  }
  return progress.failed.load() > 0 ? kBatchFailed : kBatchConverted;
}
