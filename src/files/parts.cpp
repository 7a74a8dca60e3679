#include "files/parts.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "common/failure.h"
#include "common/fd_write.h"
#include "writer/chain.h"

namespace {

// Why the part `name` may not be written, or "" when it may; `taken` says
// whether a file has that name.
std::string PartsGuard(const PartFiles& files, const std::string& name, bool& taken) {
  FileGuardRules rules;
  rules.force = files.force;
  rules.regularOnly = true;
  rules.isInput = files.isInput;
  rules.inputsContext = files.inputs;
  rules.partOf = files.program;
  struct stat st;
  return FileGuardAt(files.folderFd, name, rules, st, taken);
}

// PartsOpen, and whether a file has the part's name.
int PartsOpenTaken(PartFiles& files, const std::string& name, bool& taken) {
  files.failedName = files.folder + name;
  files.failedReason = PartsGuard(files, name, taken);
  if (!files.failedReason.empty()) return -1;
  files.temps.emplace_back();
  const int fd = FileTempCreateIn(files.folderFd, name, files.temps.back());
  if (fd < 0) {
    files.failedReason = std::strerror(errno);
    files.temps.pop_back();
    return -1;
  }
  files.failedName.clear();
  return fd;
}

// One part written behind: guarded, made, written, and named where no file
// has its name. 0, -1 or an errno, as PartsBehindFailure says.
int PartsWriteOne(PartFiles& files, const std::string& name, const std::string& bytes) {
  bool taken = false;
  const int fd = PartsOpenTaken(files, name, taken);
  if (fd < 0) return -1;
  int err = FdWriteError(fd, bytes);
  // A part that replaces a file has its bytes on the disk before it takes
  // the name, so that a crash never leaves an empty part there.
  if (err == 0 && taken) {
    if (::fdatasync(fd) != 0) err = errno;
    files.temps.back().synced = err == 0;
  }
  if (::close(fd) != 0 && errno != EINTR && err == 0) err = errno;
  // A part cut short stays a temporary, renamed with the others at the end,
  // as a program written in place keeps what it holds.
  if (err != 0) return err;
  // A part over an earlier file takes its name only with the whole program.
  if (!taken) FileTempNameEarly(files.temps.back());
  return 0;
}

// The thread writing behind: the parts in the order given, none after one
// that failed. It alone touches `temps` and the failure's name and reason
// until it ends.
void PartsWriteBehind(PartFiles* files) {
  PartsBehind& behind = *files->behind;
  std::unique_lock<std::mutex> hold(behind.lock);
  for (;;) {
    behind.changed.wait(hold, [&] { return !behind.waiting.empty() || behind.ending; });
    if (behind.waiting.empty()) return;
    std::pair<std::string, std::string> part = std::move(behind.waiting.front());
    behind.waiting.pop_front();
    // Room for another part: told with the lock let go, so that a waiting
    // conversion need not wait for it again.
    hold.unlock();
    behind.changed.notify_all();
    const int failure =
        behind.failure.load() == 0 ? PartsWriteOne(*files, part.first, part.second) : 0;
    if (failure != 0) behind.failure.store(failure);
    part.second.clear();
    hold.lock();
    behind.spare.push_back(std::move(part.second));
  }
}

// Parts handed over and not yet written at most: enough to ride out a pause
// of the file system (a journal's commit) without holding the conversion.
constexpr std::size_t kPartsWaiting = 4;
// Parts waiting when the thread is woken to write them.
constexpr std::size_t kPartsWake = 2;

// Bytes a part in memory grows to: a --gw part's text is larger than its
// tokenized budget, so this only spares most parts a reallocation.
constexpr std::size_t kPartsReserve = 96 * 1024;

}  // namespace

PartsBehind::~PartsBehind() {
  {
    const std::lock_guard<std::mutex> hold(lock);
    // Parts not yet written are not wanted any more.
    waiting.clear();
    ending = true;
  }
  changed.notify_all();
  if (thread.joinable()) thread.join();
}

std::string* PartsNextBehind(PartFiles& files, const std::string& name) {
  if (!files.behind) {
    files.behind = std::make_unique<PartsBehind>();
    try {
      files.behind->thread = std::thread(PartsWriteBehind, &files);
    } catch (const std::system_error&) {
      // No thread to be had: the caller writes its parts itself.
      files.behind.reset();
      return nullptr;
    }
  }
  PartsBehind& behind = *files.behind;
  std::string next;
  bool wake = false;
  {
    std::unique_lock<std::mutex> hold(behind.lock);
    if (!files.currentName.empty()) {
      behind.changed.wait(hold, [&] { return behind.waiting.size() < kPartsWaiting; });
      behind.waiting.emplace_back(std::move(files.currentName), std::move(files.current));
      // Woken for two parts at a time: each waking costs the conversion a
      // call into the system.
      wake = behind.waiting.size() >= kPartsWake;
    }
    if (!behind.spare.empty()) {
      next = std::move(behind.spare.back());
      behind.spare.pop_back();
    }
  }
  if (wake) behind.changed.notify_all();
  files.current = std::move(next);  // empty: a spare was cleared when it was put back
  files.current.reserve(kPartsReserve);
  files.currentName = name;
  return &files.current;
}

int PartsBehindFailure(const PartFiles& files) {
  return files.behind ? files.behind->failure.load() : 0;
}

void PartsFinish(PartFiles& files) {
  if (!files.behind) return;
  PartsBehind& behind = *files.behind;
  {
    const std::lock_guard<std::mutex> hold(behind.lock);
    if (!files.currentName.empty()) {
      behind.waiting.emplace_back(std::move(files.currentName), std::move(files.current));
      files.currentName.clear();
    }
    behind.ending = true;
  }
  behind.changed.notify_all();
  behind.thread.join();
  const int failure = behind.failure.load();
  if (failure > 0) files.writeErr = failure;
  files.behind.reset();
}

void PartsBegin(PartFiles& files, int folderFd, std::string folder) {
  files.folderFd = folderFd;
  files.folder = std::move(folder);
  files.temps.clear();
  files.failedName.clear();
  files.failedReason.clear();
  files.writeErr = 0;
}

std::string PartsFolderOf(std::string_view program) {
  const std::size_t slash = program.rfind('/');
  return slash == std::string_view::npos ? std::string()
                                         : std::string(program.substr(0, slash + 1));
}

int PartsOpen(PartFiles& files, const std::string& name) {
  bool taken = false;
  return PartsOpenTaken(files, name, taken);
}

void PartsTooMany(PartFiles& files) {
  files.failedName = files.folder + files.program;
  files.failedReason = "the program needs more than " + std::to_string(kChainPartsMost) +
                       " parts, the most that can be named";
}

std::size_t PartsRemoveStale(int folderFd, const std::string& program, std::size_t number,
                             bool (*isInput)(const void* context, FileId id),
                             const void* inputs) {
  std::size_t removed = 0;
  for (;;) {
    number = ChainNextNumber(program, number);
    const std::string name = ChainNumberedName(program, number);
    if (name.empty()) break;
    struct stat st;
    if (::fstatat(folderFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) {
      break;
    }
    if (isInput != nullptr && isInput(inputs, FileIdOf(st))) break;
    if (!FileIsPartOf(folderFd, name, program)) break;
    if (::unlinkat(folderFd, name.c_str(), 0) != 0) break;
    ++removed;
  }
  return removed;
}

bool PartsCommit(PartFiles& files) {
  for (FileTemp& temp : files.temps) {
    if (temp.named) continue;  // settled with the program
    // A new name is taken so that a discard removes it again, and an
    // earlier part exchanged so that a discard puts it back: until the
    // program is settled, a failure leaves the earlier program whole. Only
    // where the system can do neither is the part renamed for good.
    if (FileTempNameEarly(temp) || FileTempExchange(temp)) continue;
    if (!FileTempCommit(temp)) {
      files.failedName = files.folder + temp.leaf;  // kept when the temporary is removed
      files.failedReason = std::strerror(errno);
      return false;
    }
  }
  return true;
}

void PartsSettle(PartFiles& files) {
  for (FileTemp& temp : files.temps) FileTempCommit(temp);
  files.temps.clear();
}

void PartsEnd(PartFiles& files) {
  files.behind.reset();
  files.currentName.clear();
  for (FileTemp& temp : files.temps) FileTempDiscard(temp);
  files.temps.clear();
  if (files.folderFd >= 0) ::close(files.folderFd);
  files.folderFd = -1;
}

namespace {

// The `next` of a PartsMaker's chain: ends the part being written and opens
// the next beside it. A refusal, a failed open, or a part that failed
// behind, is thrown, its name and reason kept in the maker's files.
void PartsMakerNext(void* context, OutState& out, std::size_t, const std::string& name) {
  PartsMaker& maker = *static_cast<PartsMaker*>(context);
  PartFiles& files = maker.files;
  if (maker.stream) {
    maker.refused = true;
    Fail(FailureCode::kPathFileAccessError, FailureSite::kWriter);
  }
  if (name.empty()) {
    PartsTooMany(files);
    Fail(FailureCode::kPathFileAccessError, FailureSite::kWriter);
  }
  OutClose(out);
  if (maker.claim != nullptr) {
    std::string reason = maker.claim(maker.context, name);
    if (!reason.empty()) {
      files.failedName = files.folder + name;
      files.failedReason = std::move(reason);
      Fail(FailureCode::kPathFileAccessError, FailureSite::kWriter);
    }
  }
  if (files.folderFd < 0) {
    const int folderFd = maker.openFolder(maker.context);
    if (folderFd < 0) {
      files.failedName = files.folder + name;
      files.failedReason = std::strerror(errno);
      Fail(FailureCode::kPathFileAccessError, FailureSite::kWriter);
    }
    PartsBegin(files, folderFd, files.folder);
  }
  if (maker.behind) {
    // A part refused or cut short behind ends the conversion here, as it
    // would have where it was written.
    const int failure = PartsBehindFailure(files);
    if (failure < 0) Fail(FailureCode::kPathFileAccessError, FailureSite::kWriter);
    if (failure > 0) FailIo(failure, FailureSite::kWriter);
    if (std::string* part = PartsNextBehind(files, name)) {
      OutAttachMemory(out, part);
      return;
    }
    maker.behind = false;
  }
  const int fd = PartsOpen(files, name);
  if (fd < 0) Fail(FailureCode::kPathFileAccessError, FailureSite::kWriter);
  OutAttachFile(out, fd);
}

}  // namespace

void PartsMakerBegin(PartsMaker& maker, const std::string& program, std::string folder, bool force,
                     bool (*isInput)(const void* context, FileId id), const void* inputs) {
  PartsEnd(maker.files);
  maker.files = PartFiles{};
  maker.files.folder = std::move(folder);
  maker.files.program = program;
  maker.files.force = force;
  maker.files.isInput = isInput;
  maker.files.inputs = inputs;
  maker.refused = false;
  maker.chain.name = program;
  maker.chain.next = PartsMakerNext;
  maker.chain.context = &maker;
}
