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
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "pack.h"
#include "place.h"
#include "batch/plan.h"
#include "batch/progress.h"
#include "common/failure.h"
#include "common/path.h"
#include "common/shown.h"
#include "common/text.h"
#include "conversion/conversion.h"
#include "conversion/convert.h"
#include "files/files.h"
#include "files/parts.h"
#include "files/temp.h"
#include "formats/formats.h"
#include "gallery/gallery.h"
#include "outputs/outputs.h"
#include "png/png_write.h"
#include "writer/chain.h"
#include "writer/form.h"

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
  std::size_t unloadable = 0;   // of them, with bytes a classic BASIC cannot load inside literals
  std::size_t longestLine = 0;  // the longest line of them all
  std::string longestName;      // the program that has it, as shown
};

// The notes of one kind, told in one line at the end, with the first few
// names in the order of the items.
struct BatchNoteCount {
  std::size_t count = 0;
  std::vector<std::pair<std::size_t, std::string>> first;  // item index, name as shown
};

// Names a note line shows before "and N more".
constexpr std::size_t kNoteNames = 3;

// The kinds of note that are counted, in the order of their lines.
constexpr NoteKind kCountedNotes[] = {
    NoteKind::kShrank,  NoteKind::kRecord,     NoteKind::kCutShort, NoteKind::kWidth,
    NoteKind::kGuessedWidth, NoteKind::kColumns, NoteKind::kMacros,  NoteKind::kOtherCodes,
    NoteKind::kPalette, NoteKind::kFont,       NoteKind::kTooLarge, NoteKind::kNoWidth,
    NoteKind::kScrolls, NoteKind::kLateRecord, NoteKind::kGwRows};

// What every worker of a run shares.
struct BatchRun {
  const BatchOptions* options = nullptr;
  const Options* model = nullptr;  // the options every conversion takes
  const BatchPlan* plan = nullptr;
  ProgressState* progress = nullptr;
  int rootFd = -1;                   // the output folder
  std::atomic<std::size_t> next{0};  // the next item to take
  // The workers begin together, once all are made: each one made (its
  // stack and heap mapped) while the first ones ran stalled their page
  // faults, and the last began some 1.7 ms after the first.
  std::atomic<bool> begun{false};
  std::mutex mutex;                  // guards `running`, `limits`, `notes` and the counts of skips
  std::condition_variable finished;  // a worker ended
  std::size_t running = 0;           // workers not yet ended
  std::atomic<std::size_t> skipped{0};  // .bin members whose record did not say BinaryText
  BatchNoteCount skippedLate;        // the same, named; under `mutex`
  std::map<std::string_view, BatchNoteCount> notArt;  // files that are no pictures, by kind; under `mutex`
  BatchLimits limits;                // default programs that break the classic limits
  std::map<NoteKind, BatchNoteCount> notes;  // the other notes, by kind
  // Every file an item may write, program or part, in upper case, and the
  // item: a part past the bound of a picture whose size was not known is
  // claimed here as it is written, so that no two pictures write one file.
  std::unordered_map<std::string, std::size_t> owners;
  std::mutex ownersMutex;
  std::vector<std::size_t> subs;  // with --sub, the items converted; under `mutex`
  // With --gallery, each item's entry on the page, at its index (each
  // written by the one worker that takes the item); unnamed: not listed.
  std::vector<GalleryEntry> gallery;
  // With outputs of the picture, the items in the order they are taken:
  // the largest first, since a long picture's image takes many times its
  // program's time and would otherwise end the run alone; empty: in order.
  std::vector<std::size_t> order;
  // The folders under the output folder that could not be made or entered,
  // each reported once; under `mutex`.
  std::set<std::string> failedFolders;
};

// One thread's own means, kept from item to item: its conversion (with its
// buffers) and its pack reader.
struct BatchWorker {
  std::unique_ptr<Conversion> conv = std::make_unique<Conversion>();
  std::unique_ptr<Picture> picture = std::make_unique<Picture>();  // for outputs of the picture
  PackReader pack;
};

// The input of the item being converted.
struct BatchSource {
  int fd = -1;                 // the picture's file, or -1 for a member
  PackReader* pack = nullptr;  // the member's pack, or null
  std::string error;           // the reason of a failed read, empty when none
  bool stopped = false;        // the run was asked to stop while reading
};

// One item on its way to its program: where the program goes, and what
// became of it.
struct BatchItemRun {
  BatchItemRun(BatchRun& r, const BatchItem& i, std::size_t n, std::string name)
      : run(r), item(i), index(n), outputName(std::move(name)) {}
  BatchRun& run;
  const BatchItem& item;
  std::size_t index;       // the item's place in the plan
  std::string outputName;  // the program as messages name it
  BatchSource source;
  int folderFd = -1;       // the folder that holds the program
  std::string leaf;        // the program's file name in it
  FileTemp temp;           // the temporary file being written, if any
  PartsMaker parts;        // where a program in parts puts the parts after the first
  ConversionResult result;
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
void BatchCheckStop(void*) {
  if (batchSignal.load() != 0) Fail(FailureCode::kDeviceIoError, FailureSite::kDriver);
}

bool BatchIsInput(const void* plan, FileId id) {
  return PlanIsInput(*static_cast<const BatchPlan*>(plan), BatchIdentity{id.dev, id.ino});
}

// Before a part of the item's program is opened: "" when no other picture
// writes that file (a part past the bound checked beforehand is claimed
// here), else why not.
std::string BatchClaimPart(void* context, const std::string& name) {
  BatchItemRun& it = *static_cast<BatchItemRun*>(context);
  const std::string file = PartsFolderOf(it.item.output) + name;
  const std::lock_guard lock(it.run.ownersMutex);
  const auto [at, fresh] = it.run.owners.emplace(TextUpper(file), it.index);
  if (at->second == it.index) return "";
  std::string reason = "would be written as ";
  ShownAppend(reason, it.run.plan->items[at->second].shown);
  reason += " writes it";
  return reason;
}

int BatchOpenPartsFolder(void* context) {
  return ::fcntl(static_cast<BatchItemRun*>(context)->folderFd, F_DUPFD_CLOEXEC, 0);
}

// Where the parts of the item's program go: beside it, under the guard.
void BatchBeginParts(BatchItemRun& it) {
  PartsMakerBegin(it.parts, it.leaf, PartsFolderOf(it.outputName), it.run.options->force,
                  BatchIsInput, it.run.plan);
  it.parts.openFolder = BatchOpenPartsFolder;
  it.parts.claim = BatchClaimPart;
  it.parts.context = &it;
}

// One whole conversion of `source` into `outFd` (owned from now on) through
// the one conversion entry. A regular file is read as the single-file
// command reads it; anything else through the reader, so that a stop breaks
// off a read that waits, held in memory as the single-file command holds a
// stream.
ConversionResult BatchConvert(BatchWorker& worker, BatchSource& source, int outFd,
                              BatchItemRun& it) {
  const BatchRun& run = it.run;
  const BatchItem& item = it.item;
  Conversion& conv = *worker.conv;
  conv.options = *run.model;
  conv.options.subName = it.item.sub;
  ConversionSource from;
  from.name = item.shown;
  struct stat st {};
  if (source.fd >= 0 && ::fstat(source.fd, &st) == 0 && S_ISREG(st.st_mode)) {
    from.fd = source.fd;
    source.fd = -1;
    from.onRefill = BatchCheckStop;
  } else {
    from.read = BatchRead;
    from.from = &source;
    // A member listed as longer than the bound would be held in vain: it
    // goes on as it comes past the bound all the same.
    if (item.inPack && item.size > kInHoldBound) from.hold = 0;
  }
  ConversionTarget target;
  target.fd = outFd;
  if (PictureOutputsWanted(conv.options)) target.picture = worker.picture.get();
  BatchBeginParts(it);
  target.chain = &it.parts.chain;
  return Convert(conv, from, target);
}

// Why the program (the file `leaf` in `folderFd`) may not be written, or
// empty when it may: never over an input of the run (looked up sorted,
// however many), then the single-file guard, and never over anything but a
// regular file, since the rename would put the program in its place.
std::string BatchGuard(const BatchRun& run, int folderFd, const std::string& leaf) {
  FileGuardRules rules;
  rules.force = run.options->force;
  rules.regularOnly = true;
  rules.isInput = BatchIsInput;
  rules.inputsContext = run.plan;
  struct stat st;
  bool found = false;
  return FileGuardAt(folderFd, leaf, rules, st, found);
}

std::string BatchOutputName(const BatchRun& run, const BatchItem& item) {
  std::string name = run.options->outputDir;
  if (!name.empty() && name.back() != '/') name += '/';
  return name + item.output;
}

// The item's end, converted or not: its counts, its files closed, the
// parts not committed removed.
void BatchEndItem(BatchRun& run, BatchItemRun& it, bool converted) {
  PartsEnd(it.parts.files);
  if (it.source.fd >= 0) ::close(it.source.fd);
  if (it.folderFd >= 0) ::close(it.folderFd);
  if (it.source.stopped) return;
  ProgressState& progress = *run.progress;
  if (converted) ++progress.converted;
  progress.bytesDone += it.item.size;
  ++progress.done;
}

// A failure of the item, reported and counted; what a stop broke off is no
// failure of the item.
void BatchFailItem(BatchRun& run, BatchItemRun& it, const std::string& name,
                   const std::string& reason) {
  FileTempDiscard(it.temp);
  if (batchSignal != 0) {
    it.source.stopped = true;
  } else {
    ProgressFailure(*run.progress, name, reason);
    if (!run.gallery.empty()) {
      GalleryEntry& entry = run.gallery[it.index];
      entry.name = it.item.shown;
      entry.failure = name + ": " + reason;
    }
  }
  BatchEndItem(run, it, false);
}

// The item's entry on the gallery page, once its files are in place.
void BatchGalleryEntry(BatchRun& run, const BatchItemRun& it, const Picture& picture) {
  GalleryEntry& entry = run.gallery[it.index];
  const BatchItem& item = it.item;
  entry.name = item.shown;
  entry.converted = true;
  entry.program = item.output;
  const std::size_t slash = item.output.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : item.output.substr(0, slash + 1);
  for (std::size_t part = 2; part <= it.result.limits.part.number; ++part) {
    entry.parts.push_back(folder + ChainPartName(std::string_view(item.output).substr(folder.size()), part));
  }
  for (const std::string& beside : item.besides) {
    if (PathExtension(beside) == ".png") entry.png = beside;
  }
  PngOptions png;
  png.columnDots = run.model->pngColumns;
  PngImageSize(picture, png, entry.pngWidth, entry.pngHeight);
  const SauceRecord& record = it.result.record;
  entry.title = record.title;
  entry.author = record.author;
  entry.group = record.group;
  entry.date = record.date;
  entry.format = FormatNameOf(it.result.format.format);
  entry.rows = std::max<std::uint64_t>(PictureUsedRows(picture), 1);
  entry.columns = picture.columns;
  for (const ConversionNote& note : it.result.notes) entry.notes.push_back(note.text);
}

// The gallery page in DIR, after every item; a page that cannot be written
// is the run's failure.
void BatchWriteGallery(BatchRun& run, std::size_t threads) {
  std::vector<GalleryEntry> entries;
  for (GalleryEntry& entry : run.gallery) {
    if (!entry.name.empty()) entries.push_back(std::move(entry));
  }
  const BatchPlan& plan = *run.plan;
  const ProgressSkipped skipped{plan.skipped + run.skipped.load(), plan.links, plan.fifos,
                                plan.devices, plan.sockets};
  std::string summary = ProgressSummary(*run.progress, skipped, threads, false);
  if (summary.starts_with("muralix: ")) summary.erase(0, 9);
  const std::string reason =
      GalleryWrite(run.rootFd, GalleryPage(summary, entries), run.options->force);
  if (!reason.empty()) {
    std::string name = run.options->outputDir;
    if (!name.empty() && name.back() != '/') name += '/';
    ProgressFailure(*run.progress, name + std::string(kGalleryFile), reason);
  }
}

// A failure of the item because its folder `folder` could not be made or
// entered: one message for the folder, whichever of its programs meets it
// first; each of them counted as failed.
void BatchFailFolder(BatchRun& run, BatchItemRun& it, const std::string& folder,
                     const std::string& reason) {
  FileTempDiscard(it.temp);
  if (batchSignal != 0) {
    it.source.stopped = true;
    return BatchEndItem(run, it, false);
  }
  bool first = false;
  {
    const std::lock_guard lock(run.mutex);
    first = run.failedFolders.insert(folder).second;
  }
  if (first) {
    BatchItem named;
    named.output = folder;
    ProgressFailure(*run.progress, BatchOutputName(run, named),
                    reason + "; no program is written in it");
  } else {
    ProgressCountFailure(*run.progress);
  }
  BatchEndItem(run, it, false);
}

// Opens the item's picture: its file, or its member in the worker's pack.
// "" or the reason it could not.
std::string BatchOpenSource(BatchWorker& worker, BatchItemRun& it) {
  if (it.item.inPack) {
    if (!PackSeek(worker.pack, it.item.source, it.item.entry)) return worker.pack.error;
    it.source.pack = &worker.pack;
    return "";
  }
  it.source.fd = ::open(it.item.source.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  return it.source.fd < 0 ? std::strerror(errno) : "";
}

// Opens the program's folder, checks the guard and creates the temporary
// file; -1 with the reason (and in `folder` the folder that could not be
// made, when that was it), or the temporary file's descriptor.
int BatchOpenProgram(const BatchRun& run, BatchItemRun& it, std::string& reason,
                     std::string& folder) {
  it.folderFd = PlaceOpenFolder(run.rootFd, it.item.output, it.leaf, folder);
  if (it.folderFd < 0) {
    reason = std::strerror(errno);
    return -1;
  }
  reason = BatchGuard(run, it.folderFd, it.leaf);
  if (!reason.empty()) return -1;
  const int fd = FileTempCreateAt(it.folderFd, it.leaf, it.temp);
  if (fd < 0) reason = std::strerror(errno);
  return fd;
}

// The name and reason of a run-time failure of the item: a failed write is
// the program's, anything else the picture's; the system's reason when
// there is one, as the single-file command gives it.
void BatchFailureOf(const BatchItemRun& it, const RunFailure& failure, std::string& name,
                    std::string& reason) {
  const bool written =
      failure.site == FailureSite::kWriter &&
      static_cast<int>(failure.code) >= static_cast<int>(FailureCode::kDeviceFault);
  name = written ? it.outputName : it.item.shown;
  reason = !it.source.error.empty() ? it.source.error
           : failure.err != 0       ? std::strerror(failure.err)
                                    : ConversionFailureText(failure);
}

// The notes the single-file command gives, on the picture and the program,
// counted by kind: a line per picture would bury the failures.
void BatchNotes(BatchRun& run, const BatchItemRun& it, std::size_t index) {
  const std::lock_guard lock(run.mutex);
  for (const ConversionNote& note : it.result.notes) {
    if (note.kind == NoteKind::kChained) continue;  // counted for the summary
    if (note.kind == NoteKind::kAdvice) {
      const ClassicState& c = it.result.limits;
      BatchLimits& limits = run.limits;
      ++limits.programs;
      limits.longLines += c.longestLine > kClassicLineMax ? 1 : 0;
      limits.unloadable += c.unloadable ? 1 : 0;
      if (c.longestLine > limits.longestLine) {
        limits.longestLine = c.longestLine;
        limits.longestName = it.outputName;
      }
      continue;
    }
    BatchNoteCount& count = run.notes[note.kind];
    ++count.count;
    count.first.emplace_back(index, note.onProgram ? it.outputName : it.item.shown);
    std::sort(count.first.begin(), count.first.end());
    if (count.first.size() > kNoteNames) count.first.pop_back();
  }
}

// The line on the notes of `kind`: how many, what they say, the first names.
std::string BatchNoteLine(NoteKind kind, const BatchNoteCount& count) {
  const bool one = count.count == 1;
  std::string line = "muralix: " + std::to_string(count.count);
  switch (kind) {
    case NoteKind::kWidth:
      line += one ? " picture was drawn for another width than 80 columns and is"
                  : " pictures were drawn for other widths than 80 columns and are";
      line += " converted on 80";
      break;
    case NoteKind::kColumns:
      line += one ? " picture is wider than 80 columns; its left 80 are"
                  : " pictures are wider than 80 columns; their left 80 are";
      line += " converted";
      break;
    case NoteKind::kMacros:
      line += one ? " picture draws" : " pictures draw";
      line += " BBS macros as written (they have no value outside the BBS)";
      break;
    case NoteKind::kOtherCodes:
      line += one ? " picture holds" : " pictures hold";
      line += " codes of another format than its own, drawn as text (a single run of each"
              " names it; --format NAME reads them as codes)";
      break;
    case NoteKind::kPalette:
      line += one ? " picture's palette is" : " pictures' palettes are";
      line += " set in the nearest of the 64 EGA colours";
      break;
    case NoteKind::kFont:
      line += one ? " picture's own font is" : " pictures' own fonts are";
      line += " left out (BASIC cannot load one)";
      break;
    case NoteKind::kTooLarge:
      line += one ? " program breaks" : " programs break";
      line += " a limit of its BASIC (too large to load, or a line that could not be split;"
              " a single run of each says which)";
      break;
    case NoteKind::kScrolls:
      line += one ? " picture scrolls" : " pictures scroll";
      line += " past the screen, and the program ends showing the last 25 rows;"
              " --scroll writes a program that shows them all";
      break;
    case NoteKind::kGwRows:
      line += one ? " picture was drawn for 43 or 50 rows and is"
                  : " pictures were drawn for 43 or 50 rows and are";
      line += " drawn on 25 (GW-BASIC has no taller text screen)";
      break;
    case NoteKind::kShrank:
      line += one ? " file shrank while it was read; its program holds"
                  : " files shrank while they were read; their programs hold";
      line += " only what was read";
      break;
    case NoteKind::kRecord:
      line += one ? " SAUCE record names" : " SAUCE records name";
      line += " a format the bytes are not in; the bytes decide";
      break;
    case NoteKind::kGuessedWidth:
      line += one ? " BinaryText picture's width is" : " BinaryText pictures' widths are";
      line += " guessed from the cells (no SAUCE record gives one; --width N sets one)";
      break;
    case NoteKind::kCutShort:
      line += one ? " file ends" : " files end";
      line += " before the picture's last cell, or within a cell; the program draws what it holds";
      break;
    case NoteKind::kNoWidth:
      line += one ? " picture is" : " pictures are";
      line += " not BinaryText: --width does not apply to ";
      line += one ? "it" : "them";
      break;
    case NoteKind::kLateRecord:
      line += one ? " picture's SAUCE record came after its first 64 MiB, too late for its"
                    " program's header, which names no makers, turns no iCE colours on and sets"
                    " no title"
                  : " pictures' SAUCE records came after their first 64 MiB, too late for their"
                    " programs' headers, which name no makers, turn no iCE colours on and set"
                    " no title";
      line += " (--ice gives iCE colours; a file by name gives all)";
      break;
    case NoteKind::kAdvice:
    case NoteKind::kChained: break;
  }
  line += ": ";
  for (std::size_t i = 0; i < count.first.size(); ++i) {
    if (i > 0) line += ", ";
    ShownAppend(line, count.first[i].second);
  }
  if (count.count > count.first.size()) {
    line += " and " + std::to_string(count.count - count.first.size()) + " more";
  }
  return line;
}

// One more of a count, its name kept among the first in the order of the
// items; under the run's mutex.
void BatchCountName(BatchNoteCount& count, std::size_t index, const std::string& shown) {
  ++count.count;
  count.first.emplace_back(index, shown);
  std::sort(count.first.begin(), count.first.end());
  if (count.first.size() > kNoteNames) count.first.pop_back();
}

// The names of a count, "a, b, c and 4 more".
std::string BatchNames(const std::vector<std::string>& names, std::size_t count) {
  std::string line;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) line += ", ";
    ShownAppend(line, names[i]);
  }
  if (count > names.size()) line += " and " + std::to_string(count - names.size()) + " more";
  return line;
}

// The lines on the files passed over: by their names (the first named, and
// how to take them), and the files that proved to be no pictures, by kind.
void BatchSkippedNotes(const BatchRun& run, ProgressState& progress) {
  const BatchPlan& plan = *run.plan;
  const std::size_t byName = plan.skipped + run.skippedLate.count;
  if (byName > 0) {
    std::vector<std::string> names = plan.skippedShown;
    for (const auto& [index, shown] : run.skippedLate.first) {
      if (names.size() < kNoteNames) names.push_back(shown);
    }
    ProgressNote(progress, "muralix: " + std::to_string(byName) +
                               (byName == 1 ? " file" : " files") +
                               " skipped as not art by name or record: " + BatchNames(names, byName) +
                               " (--all takes every file)");
  }
  for (const auto& [kind, count] : run.notArt) {
    std::vector<std::string> names;
    for (const auto& [index, shown] : count.first) names.push_back(shown);
    // "an ELF executable" counted: "2 ELF executables".
    std::string_view bare = kind.substr(kind.find(' ') + 1);
    const bool one = count.count == 1;
    std::string line = "muralix: " + std::to_string(count.count) + (one ? " file" : " files") +
                       " skipped as " + (one ? std::string(kind) : std::string(bare) + "s") +
                       (one ? ", not a picture: " : ", not pictures: ") + BatchNames(names, count.count);
    ProgressNote(progress, line);
  }
}

// The line on the programs whose names keep their pictures' extensions.
void BatchKeptExtensionsNote(const BatchRun& run, ProgressState& progress) {
  std::vector<std::string> names;
  std::size_t count = 0;
  for (const BatchItem& item : run.plan->items) {
    if (!item.keepsExtension) continue;
    ++count;
    if (names.size() < kNoteNames) names.push_back(BatchOutputName(run, item));
  }
  if (count == 0) return;
  ProgressNote(progress, "muralix: " + std::to_string(count) +
                             " pictures differ from one beside them only in their extensions, "
                             "which their programs' names keep: " + BatchNames(names, count));
}

// Converts one item into its program; a failure is reported and counted.
void BatchConvertItem(BatchRun& run, BatchWorker& worker, std::size_t index) {
  const BatchItem& item = run.plan->items[index];
  BatchItemRun it(run, item, index, BatchOutputName(run, item));
  std::string reason = BatchOpenSource(worker, it);
  if (!reason.empty()) return BatchFailItem(run, it, item.shown, reason);
  std::string folder;
  const int outFd = BatchOpenProgram(run, it, reason, folder);
  if (outFd < 0 && !folder.empty()) return BatchFailFolder(run, it, folder, reason);
  if (outFd < 0) return BatchFailItem(run, it, it.outputName, reason);

  it.result = BatchConvert(worker, it.source, outFd, it);
  // A part refused or not opened: the program is not written at all.
  if (!it.parts.files.failedName.empty()) {
    return BatchFailItem(run, it, it.parts.files.failedName, it.parts.files.failedReason);
  }
  if (!it.result.refused.empty()) return BatchFailItem(run, it, it.item.shown, it.result.refused);
  if (it.result.failure) {
    std::string name;
    BatchFailureOf(it, *it.result.failure, name, reason);
    return BatchFailItem(run, it, name, reason);
  }
  // A read that ended after the stop may have ended early: never commit it.
  if (batchSignal != 0) it.source.stopped = true;
  if (it.source.stopped) {
    FileTempDiscard(it.temp);
    return BatchEndItem(run, it, false);
  }
  // A file that is no picture (an executable, an image) is passed over,
  // counted by its kind.
  if (!it.result.notArt.empty()) {
    FileTempDiscard(it.temp);
    ++run.skipped;
    {
      const std::lock_guard lock(run.mutex);
      BatchCountName(run.notArt[it.result.notArt], index, item.shown);
    }
    return BatchEndItem(run, it, false);
  }
  // A .bin member that proved to be no BinaryText is no art after all.
  if (item.binIfRecord && !FormatRecordTakes(item.shown, it.result.record)) {
    FileTempDiscard(it.temp);
    ++run.skipped;
    {
      const std::lock_guard lock(run.mutex);
      BatchCountName(run.skippedLate, index, item.shown);
    }
    return BatchEndItem(run, it, false);
  }
  // The parts first: the program appears only with the parts it chains to.
  if (!PartsCommit(it.parts.files)) {
    return BatchFailItem(run, it, it.parts.files.failedName, it.parts.files.failedReason);
  }
  if (!FileTempCommit(it.temp)) {
    return BatchFailItem(run, it, it.outputName, std::strerror(errno));
  }
  PartsSettle(it.parts.files);
  // The parts of an earlier, longer program of this name: no more its own.
  const std::size_t number = ChainPossible(*run.model) && item.sub.empty()
                                 ? it.result.limits.part.nameNumber
                                 : 0;
  run.progress->staleParts +=
      PartsRemoveStale(it.folderFd, it.leaf, number, BatchIsInput, run.plan);
  // The outputs of the picture beside its program, once that is in place.
  if (PictureOutputsWanted(worker.conv->options)) {
    PictureOutputPlace place;
    place.folderFd = it.folderFd;
    place.program = it.outputName;
    place.force = run.options->force;
    place.isInput = BatchIsInput;
    place.inputs = run.plan;
    place.named = false;
    const std::vector<PictureOutputFailure> failed =
        PictureOutputsWrite(*worker.picture, worker.conv->options, place);
    if (!failed.empty()) return BatchFailItem(run, it, failed[0].name, failed[0].reason);
  }
  if (!run.gallery.empty()) BatchGalleryEntry(run, it, *worker.picture);
  if (it.result.limits.part.number > 1) {
    ++run.progress->chained;
    run.progress->chainedParts += it.result.limits.part.number;
  }
  if (!item.sub.empty()) {
    const std::lock_guard lock(run.mutex);
    run.subs.push_back(index);
  }
  BatchNotes(run, it, index);
  BatchEndItem(run, it, true);
}

void BatchWorkerMain(BatchRun& run) {
  run.begun.wait(false);
  // A worker without memory for its conversion leaves the items to the others.
  std::unique_ptr<BatchWorker> worker;
  try {
    worker = std::make_unique<BatchWorker>();
  } catch (const std::bad_alloc&) {
  }
  const std::vector<BatchItem>& items = run.plan->items;
  while (worker != nullptr && batchSignal == 0) {
    const std::size_t taken = run.next.fetch_add(1);
    if (taken >= items.size()) break;
    const std::size_t i = run.order.empty() ? taken : run.order[taken];
    run.progress->current = i;
    BatchConvertItem(run, *worker, i);
  }
  if (worker != nullptr) PackClose(worker->pack);
  // With no item left, this thread helps compress the images of the long
  // pictures other workers are still writing: they are taken first, but
  // their images would otherwise end the run on a few threads.
  if (worker != nullptr && PictureOutputsWanted(*run.model)) PngLendThread();
  {
    const std::lock_guard lock(run.mutex);
    --run.running;
  }
  run.finished.notify_all();
}

// Reports every pair of items that would write the same program; the files
// each writes are the run's owners from then on.
bool BatchReportClashes(const BatchOptions& options, const BatchPlan& plan, BatchRun& run,
                        ProgressState& progress) {
  const auto clashes = PlanClashes(plan, &run.owners);
  for (const PlanClash& clash : clashes) {
    std::string file = options.outputDir;
    if (!file.empty() && file.back() != '/') file += '/';
    file += clash.file;
    std::string reason = "would write ";
    ShownAppend(reason, file);
    reason += " as ";
    ShownAppend(reason, plan.items[clash.first].shown);
    reason += " does";
    ProgressFailure(progress, plan.items[clash.second].shown, reason);
  }
  if (clashes.empty()) return false;
  ProgressNote(progress, "muralix: nothing converted: two inputs would write the same program");
  return true;
}

// The most parts each item's program can take, and the files beside it.
void BatchPlanParts(const Options& model, BatchPlan& plan) {
  for (BatchItem& item : plan.items) {
    Options options = model;
    options.subName = item.sub;
    item.parts = ChainPartsBound(options, item.size);
    item.besides = PictureOutputNames(options, item.output);
  }
}

// The threads an image of a picture may be compressed on besides the
// workers lent to it once they have no item left: its own, and helpers on
// the processors the workers leave. More only take turns with the workers
// (measured in bench/png).
std::size_t BatchImageThreads(std::size_t workers) {
  const std::size_t processors = std::max<std::size_t>(std::thread::hardware_concurrency(), 1);
  return processors > workers ? processors - workers + 1 : 1;
}

// The one line on the default programs that break the classic BASICs' limits.
std::string BatchLimitsNote(const BatchLimits& limits) {
  std::string note = "muralix: " + std::to_string(limits.programs) +
                     (limits.programs == 1 ? " program breaks" : " programs break") +
                     " the classic BASICs' limits:";
  if (limits.longLines > 0) {
    note += " " + std::to_string(limits.longLines) + " with lines over " +
            std::to_string(kClassicLineMax) + " bytes (the longest " +
            std::to_string(limits.longestLine) + ", in " + ShownName(limits.longestName) + ")";
  }
  if (limits.unloadable > 0) {
    note += limits.longLines > 0 ? "," : "";
    note += " " + std::to_string(limits.unloadable) +
            " with NUL, CR or Ctrl-Z bytes inside string literals";
  }
  return note + "; --classic keeps within QBasic's limits, --gw within GW-BASIC's";
}

// The usage errors of a batch run, found before anything is listed; "" when none.
std::string BatchUsageError(const BatchOptions& options) {
  if (options.inputs.empty()) {
    return "muralix: -o DIR needs at least one file, folder or pack to convert";
  }
  for (const std::string& input : options.inputs) {
    if (input == "-") return "muralix: -: standard input cannot be converted into a folder";
  }
  return "";
}

// Stopping is asked by a flag that every read looks at; a failed write is
// reported rather than a silent death.
struct BatchSignals {
  struct sigaction oldInt {};
  struct sigaction oldTerm {};
};

void BatchCatchSignals(BatchSignals& saved) {
  batchSignal = 0;
  struct sigaction stop {};
  stop.sa_handler = BatchOnSignal;
  sigemptyset(&stop.sa_mask);
  ::sigaction(SIGINT, &stop, &saved.oldInt);
  ::sigaction(SIGTERM, &stop, &saved.oldTerm);
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
}

// Starts the workers, redraws the progress line until they end, and wakes
// the ones a stop finds waiting in a read. Returns the threads that converted.
std::size_t BatchWork(BatchRun& run) {
  const BatchPlan& plan = *run.plan;
  ProgressState& progress = *run.progress;
  const std::size_t threads = std::min(run.model->threads, plan.items.size());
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
  run.begun = true;
  run.begun.notify_all();
  if (workers.empty() && !plan.items.empty()) {
    run.running = 1;
    BatchWorkerMain(run);
  }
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
  lock.unlock();
  for (std::thread& t : workers) t.join();
  // Items no worker could take (none had memory for a conversion) failed.
  for (std::size_t i = std::min(run.next.load(), plan.items.size());
       i < plan.items.size() && batchSignal == 0; ++i) {
    const std::size_t item = run.order.empty() ? i : run.order[i];
    ProgressFailure(progress, plan.items[item].shown, std::strerror(ENOMEM));
  }
  return std::max<std::size_t>(workers.size(), 1);
}

// The one line on the programs whose names had control characters, which
// no file the run writes may carry.
std::string BatchRenamedNote(const BatchRun& run, const BatchPlan& plan) {
  const std::string first = BatchOutputName(run, plan.items[plan.firstRenamed]);
  if (plan.renamed == 1) {
    std::string line = FileMessage(first, "named with _ for each control or direction "
                                          "character of its picture's name");
    line.pop_back();
    return line;
  }
  return "muralix: " + std::to_string(plan.renamed) +
         " programs are named with _ for each control or direction character of their "
         "pictures' names, the first " + ShownName(first);
}

// The end of the run: the limits line and the summary; ended by the signal
// that stopped it, as the shell expects of an interrupted command.
int BatchFinish(const BatchRun& run, const BatchSignals& saved, std::size_t threads) {
  const BatchOptions& options = *run.options;
  ProgressState& progress = *run.progress;
  ProgressClear(progress);
  const int signal = batchSignal.load();
  // A file that shrank while it was read is told even with -q, and fails the
  // run: its program misses what was cut.
  const auto shrank = run.notes.find(NoteKind::kShrank);
  if (shrank != run.notes.end()) ProgressNote(progress, BatchNoteLine(shrank->first, shrank->second));
  if (!options.quiet) {
    for (NoteKind kind : kCountedNotes) {
      const auto found = run.notes.find(kind);
      if (found != run.notes.end() && kind != NoteKind::kShrank) {
        ProgressNote(progress, BatchNoteLine(kind, found->second));
      }
    }
    if (run.limits.programs > 0) ProgressNote(progress, BatchLimitsNote(run.limits));
    BatchSkippedNotes(run, progress);
    BatchKeptExtensionsNote(run, progress);
    if (const BatchPlan& plan = *run.plan; plan.renamed > 0) {
      ProgressNote(progress, BatchRenamedNote(run, plan));
    }
    // Each SUB with its file, in the order of the inputs.
    std::vector<std::size_t> subs = run.subs;
    std::sort(subs.begin(), subs.end());
    for (const std::size_t i : subs) {
      const BatchItem& item = run.plan->items[i];
      ProgressNamedNote(progress, BatchOutputName(run, item), "SUB " + item.sub);
    }
  }
  if (!options.quiet || signal != 0) {
    const BatchPlan& plan = *run.plan;
    const ProgressSkipped skipped{plan.skipped + run.skipped.load(), plan.links, plan.fifos,
                                  plan.devices, plan.sockets};
    ProgressNote(progress, ProgressSummary(progress, skipped, threads, signal != 0));
  }
  ::sigaction(SIGINT, &saved.oldInt, nullptr);
  ::sigaction(SIGTERM, &saved.oldTerm, nullptr);
  if (signal != 0) {
    std::signal(signal, SIG_DFL);
    std::raise(signal);
    return 128 + signal;
  }
  return progress.failed.load() > 0 || shrank != run.notes.end() ? kBatchFailed : kBatchConverted;
}

}  // namespace

int RunBatch(const BatchOptions& options, const Options& model) {
  ProgressState progress;
  ProgressBegin(progress, STDERR_FILENO, options.terminal, options.quiet);
  if (const std::string error = BatchUsageError(options); !error.empty()) {
    ProgressNote(progress, error);
    return kBatchUsage;
  }

  BatchPlan plan;
  PlanInputs(options.inputs, options.all,
             model.format != InputFormat::kAuto &&
                 FormatInfoOf(model.format).walk == FormatWalk::kIfRecord,
             plan);
  PlanKeepExtensions(plan, WriterRulesOf(model.form).dosNames);
  BatchRun run;
  if (options.subs) PlanSubNames(plan);
  BatchPlanParts(model, plan);
  if (BatchReportClashes(options, plan, run, progress)) return kBatchUsage;

  Options itemModel = model;
  itemModel.imageThreads = BatchImageThreads(std::min(model.threads, plan.items.size()));
  run.options = &options;
  run.model = &itemModel;
  run.plan = &plan;
  run.progress = &progress;
  run.rootFd = PlaceOpenRoot(options.outputDir);
  if (run.rootFd < 0) {
    ProgressFailure(progress, options.outputDir, std::strerror(errno));
    return kBatchFailed;
  }
  for (const BatchListFailure& failure : plan.failures) {
    ProgressFailure(progress, failure.shown, failure.reason);
  }

  BatchSignals saved;
  BatchCatchSignals(saved);
  progress.found = plan.items.size();
  progress.bytesFound = plan.bytes;
  if (options.gallery) run.gallery.resize(plan.items.size());
  if (PictureOutputsWanted(model)) {
    run.order.resize(plan.items.size());
    for (std::size_t i = 0; i < run.order.size(); ++i) run.order[i] = i;
    std::stable_sort(run.order.begin(), run.order.end(), [&plan](std::size_t a, std::size_t b) {
      return plan.items[a].size > plan.items[b].size;
    });
  }
  const std::size_t threads = BatchWork(run);
  if (options.gallery && batchSignal == 0) BatchWriteGallery(run, threads);
  ::close(run.rootFd);
  return BatchFinish(run, saved, threads);
}
