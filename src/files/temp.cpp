#include "files/temp.h"

#include <fcntl.h>
#include <limits.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

// The temporaries a signal removes: slots in blocks of a fixed size, linked
// one after another, as many as a run makes. A signal handler may neither
// allocate nor lock, so the blocks are made by the threads that need them
// (under a lock the handler never takes) and published by an atomic link,
// and the handler only walks the links and reads each slot's state: armed
// (1) once its fields are filled, free (0) again after the rename or the
// removal.
// An exchanged temporary (FileTempExchange) is armed as 2: its name holds
// the file it replaces, which the handler puts back under `leaf` before it
// removes what is left under `name`.
struct FileTempSlot {
  std::atomic<int> state{0};
  int folderFd = 0;  // set when the slot is taken; read only while armed
  char name[NAME_MAX + 1] = {};
  char leaf[NAME_MAX + 1] = {};
};

namespace {

// Small blocks: a run of one program needs a slot or two, and the first
// block, all zeros, costs the process nothing until it is used.
constexpr std::size_t kFileTempBlockSlots = 64;

struct FileTempBlock {
  FileTempSlot slots[kFileTempBlockSlots];
  std::atomic<FileTempBlock*> next{nullptr};
};
static_assert(std::atomic<int>::is_always_lock_free);
static_assert(std::atomic<FileTempBlock*>::is_always_lock_free);

// The first block costs no allocation (and its pages nothing until used);
// the others are never freed, since a handler may be walking them.
FileTempBlock fileTempFirst;
std::mutex fileTempLock;                       // guards the three below
FileTempBlock* fileTempLast = &fileTempFirst;  // where the next block is linked
std::vector<FileTempSlot*> fileTempFree;       // slots not in use, once listed
bool fileTempListed = false;                   // the first block's slots are in the list

// Numbers the temporary files of this process.
std::atomic<unsigned long> fileTempCount{0};

// A signal's handler runs on one thread while the others go on: one of them
// may be making a temporary or naming a part as the handler removes the
// files. So each thread marks the few calls that make or name a file (busy),
// and the handler first says that the process is stopping, then waits until
// no other thread is inside them before it removes anything. A thread that
// finds the process stopping makes nothing more.
std::atomic<int> fileTempBusy{0};
std::atomic<bool> fileTempStopping{false};
thread_local bool fileTempThisBusy = false;  // this thread is inside them
static_assert(std::atomic<bool>::is_always_lock_free);

// Inside the calls that make or name a file; false when the process is
// stopping, and nothing is to be made.
bool FileTempEnter() {
  fileTempBusy.fetch_add(1);
  fileTempThisBusy = true;
  if (!fileTempStopping.load()) return true;
  fileTempThisBusy = false;
  fileTempBusy.fetch_sub(1);
  return false;
}

void FileTempLeave() {
  fileTempThisBusy = false;
  fileTempBusy.fetch_sub(1);
}

// In the handler: until no thread but this one is making or naming a file,
// for at most a second (a thread stopped in such a call for that long is
// not waited for).
void FileTempWaitForOthers() {
  fileTempStopping.store(true);
  const int self = fileTempThisBusy ? 1 : 0;
  struct timespec start;
  ::clock_gettime(CLOCK_MONOTONIC, &start);
  while (fileTempBusy.load() > self) {
    struct timespec now;
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    const long long waited = (now.tv_sec - start.tv_sec) * 1000000000LL + (now.tv_nsec - start.tv_nsec);
    if (waited >= 1000000000LL) return;
    ::sched_yield();
  }
}

constexpr int kFileTempSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction fileTempBefore[3];  // what each signal did before the guard

// A slot holding `name` in `folderFd`, taken but not yet armed; null
// when the name does not fit or no memory is left for another block.
FileTempSlot* FileTempTake(int folderFd, const std::string& name) {
  if (name.size() > NAME_MAX) return nullptr;
  FileTempSlot* slot = nullptr;
  try {
    const std::lock_guard<std::mutex> hold(fileTempLock);
    if (!fileTempListed) {
      fileTempFree.reserve(kFileTempBlockSlots);
      for (std::size_t i = kFileTempBlockSlots; i-- > 0;) {
        fileTempFree.push_back(&fileTempFirst.slots[i]);
      }
      fileTempListed = true;
    }
    if (fileTempFree.empty()) {
      auto block = std::make_unique<FileTempBlock>();
      fileTempFree.reserve(fileTempFree.size() + kFileTempBlockSlots);
      for (std::size_t i = kFileTempBlockSlots; i-- > 0;) fileTempFree.push_back(&block->slots[i]);
      // Whole before it is linked: a handler that finds it finds it filled.
      fileTempLast->next.store(block.get());
      fileTempLast = block.release();
    }
    slot = fileTempFree.back();
    fileTempFree.pop_back();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  slot->folderFd = folderFd;
  std::memcpy(slot->name, name.c_str(), name.size() + 1);
  return slot;
}

// A slot given back, armed or not.
void FileTempRelease(FileTempSlot* slot) {
  slot->state.store(0);
  const std::lock_guard<std::mutex> hold(fileTempLock);
  // Room for it was reserved when its block was listed.
  fileTempFree.push_back(slot);
}

FileTempSlot* FileTempArm(int folderFd, const std::string& name) {
  FileTempSlot* slot = FileTempTake(folderFd, name);
  if (slot != nullptr) slot->state.store(1);
  return slot;
}

void FileTempDisarm(FileTemp& temp) {
  if (temp.slot != nullptr) FileTempRelease(temp.slot);
  temp.slot = nullptr;
}

// The end of a temporary, renamed or removed: the folder closed, all
// forgotten; an unnamed one that took no name vanishes with its descriptor.
void FileTempForget(FileTemp& temp) {
  FileTempDisarm(temp);
  if (temp.fd >= 0) ::close(temp.fd);
  temp.fd = -1;
  if (temp.folderFd >= 0 && !temp.shared) ::close(temp.folderFd);
  temp.folderFd = -1;
  temp.name.clear();
  temp.named = false;
  temp.synced = false;
  temp.exchanged = false;
}

// Gives the temporary a hidden name of its own in its folder, the file
// made under it by `make(name)` (a descriptor, or 0, on success; -1 with
// errno): armed for a signal before the name exists, another number tried
// while one is taken. The result of `make`; -1 with errno, and `temp`
// forgotten, when no name could be made.
template <typename Make>
int FileTempMakeHidden(FileTemp& temp, const Make& make) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    // Hidden, and new by the process and a count; short whatever the final name.
    temp.name = ".muralix-" + std::to_string(::getpid()) + "-" +
                std::to_string(fileTempCount.fetch_add(1)) + ".tmp";
    if (!FileTempEnter()) break;
    // Armed before it exists, so that no signal can come between.
    temp.slot = FileTempArm(temp.folderFd, temp.name);
    const int made = make(temp.name);
    FileTempLeave();
    if (made >= 0) return made;
    const int err = errno;
    FileTempDisarm(temp);
    if (err != EEXIST) {
      FileTempForget(temp);
      errno = err;
      return -1;
    }
  }
  // Past a hundred names taken, or stopping.
  FileTempForget(temp);
  errno = fileTempStopping.load() ? EINTR : EEXIST;
  return -1;
}

// Makes the temporary in `folder`, which `temp` holds already, under a
// hidden name.
int FileTempMake(FileTemp& temp) {
  return FileTempMakeHidden(temp, [&temp](const std::string& name) {
    return ::openat(temp.folderFd, name.c_str(),
                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
  });
}

// The path that names the open file `fd` of this process, for linkat.
struct FileTempFdPath {
  char text[32];
};

FileTempFdPath FileTempPathOf(int fd) {
  FileTempFdPath path;
  std::snprintf(path.text, sizeof path.text, "/proc/self/fd/%d", fd);
  return path;
}

// Whether /proc/self/fd leads to this process's open files, through which
// an unnamed temporary takes its name; looked at once.
bool FileTempFdPathsWork() {
  static const bool work = [] {
    const int fd = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat opened;
    struct stat named;
    const bool same = ::fstat(fd, &opened) == 0 &&
                      ::stat(FileTempPathOf(fd).text, &named) == 0 &&
                      opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
    ::close(fd);
    return same;
  }();
  return work;
}

// Makes the temporary in `folder`, which `temp` holds already, with no name
// at all, keeping a descriptor of its own to name it by; -1 where the
// system cannot (no O_TMPFILE on that file system, no /proc), and the
// caller makes a named one.
int FileTempMakeUnnamed(FileTemp& temp) {
#ifdef O_TMPFILE
  if (fileTempStopping.load() || !FileTempFdPathsWork()) return -1;
  const int fd = ::openat(temp.folderFd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) return -1;
  temp.fd = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  if (temp.fd < 0) {
    ::close(fd);
    return -1;
  }
  return fd;
#else
  (void)temp;
  return -1;
#endif
}

void FileTempOnSignal(int sig, siginfo_t* info, void* context) {
  const int savedErrno = errno;
  FileTempWaitForOthers();
  for (FileTempBlock* block = &fileTempFirst; block != nullptr; block = block->next.load()) {
    for (FileTempSlot& slot : block->slots) {
      const int state = slot.state.load();
#ifdef RENAME_EXCHANGE
      if (state == 2) {
        ::syscall(SYS_renameat2, slot.folderFd, slot.name, slot.folderFd, slot.leaf,
                  RENAME_EXCHANGE);
      }
#endif
      if (state != 0) ::unlinkat(slot.folderFd, slot.name, 0);
    }
  }
  for (int i = 0; i < 3; ++i) {
    if (kFileTempSignals[i] != sig) continue;
    const struct sigaction& before = fileTempBefore[i];
    if ((before.sa_flags & SA_SIGINFO) != 0) {
      before.sa_sigaction(sig, info, context);
    } else if (before.sa_handler != SIG_DFL && before.sa_handler != SIG_IGN) {
      before.sa_handler(sig);
    } else {
      // The default action follows once this handler returns.
      std::signal(sig, SIG_DFL);
      ::raise(sig);
    }
  }
  errno = savedErrno;
}

// Writes the temporary's bytes to the disk; false with errno set.
bool FileTempSync(const FileTemp& temp) {
  if (temp.fd >= 0) return ::fdatasync(temp.fd) == 0;
  const int fd =
      ::openat(temp.folderFd, temp.name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  const bool synced = ::fdatasync(fd) == 0;
  const int err = errno;
  ::close(fd);
  errno = err;
  return synced;
}

}  // namespace

int FileTempCreateAt(int folderFd, std::string_view leaf, FileTemp& temp) {
  temp = FileTemp{};
  const int folder = ::fcntl(folderFd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  if (folder < 0) return -1;
  temp.folderFd = folder;
  temp.leaf = leaf;
  const int fd = FileTempMakeUnnamed(temp);
  return fd >= 0 ? fd : FileTempMake(temp);
}

int FileTempCreateIn(int folderFd, std::string_view leaf, FileTemp& temp) {
  temp = FileTemp{};
  temp.folderFd = folderFd;
  temp.shared = true;
  temp.leaf = leaf;
  return FileTempMake(temp);
}

int FileTempCreate(std::string_view finalName, FileTemp& temp) {
  const std::size_t slash = finalName.rfind('/');
  std::string folder = ".";
  std::string_view leaf = finalName;
  if (slash != std::string_view::npos) {
    folder = slash == 0 ? std::string("/") : std::string(finalName.substr(0, slash));
    leaf = finalName.substr(slash + 1);
  }
  if (leaf.empty()) {
    errno = EISDIR;
    return -1;
  }
  const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folderFd < 0) return -1;
  const int fd = FileTempCreateAt(folderFd, leaf, temp);
  const int err = errno;
  ::close(folderFd);
  errno = err;
  return fd;
}

bool FileTempNameEarly(FileTemp& temp) {
#ifdef RENAME_NOREPLACE
  if (temp.name.empty() || temp.named) return temp.named;
  struct stat st;
  if (::fstatat(temp.folderFd, temp.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  // Its slot under the final name is ready before the rename and armed just
  // after it: a signal on this thread in between leaves a whole file under
  // the name (one on another thread waits for this thread), and one before
  // the rename never removes a file that took the name meanwhile.
  if (!FileTempEnter()) return false;
  FileTempSlot* const slot = FileTempTake(temp.folderFd, temp.leaf);
  if (slot == nullptr) {
    FileTempLeave();
    return false;
  }
  if (::renameat2(temp.folderFd, temp.name.c_str(), temp.folderFd, temp.leaf.c_str(),
                  RENAME_NOREPLACE) != 0) {
    FileTempLeave();
    FileTempRelease(slot);
    return false;
  }
  slot->state.store(1);
  FileTempLeave();
  FileTempDisarm(temp);
  temp.slot = slot;
  temp.name = temp.leaf;
  temp.named = true;
  temp.dev = st.st_dev;
  temp.ino = st.st_ino;
  return true;
#else
  (void)temp;
  return false;
#endif
}

bool FileTempExchange(FileTemp& temp) {
#ifdef RENAME_EXCHANGE
  if (temp.name.empty() || temp.named || temp.exchanged || temp.slot == nullptr) {
    errno = EINVAL;
    return false;
  }
  if (!temp.synced && !FileTempSync(temp)) return false;
  temp.synced = true;
  // The slot learns the final name first and says "exchanged" just after
  // the exchange: a signal on this thread in between removes the new file
  // under its temporary name as before; one on another thread waits.
  if (temp.leaf.size() > NAME_MAX || !FileTempEnter()) {
    errno = EINVAL;
    return false;
  }
  std::memcpy(temp.slot->leaf, temp.leaf.c_str(), temp.leaf.size() + 1);
  if (::renameat2(temp.folderFd, temp.name.c_str(), temp.folderFd, temp.leaf.c_str(),
                  RENAME_EXCHANGE) != 0) {
    const int err = errno;
    FileTempLeave();
    errno = err;
    return false;
  }
  temp.slot->state.store(2);
  FileTempLeave();
  temp.exchanged = true;
  return true;
#else
  (void)temp;
  errno = ENOSYS;
  return false;
#endif
}

namespace {

// Renames the named temporary over its final name and forgets it; false
// with errno set when that fails, the temporary removed.
bool FileTempRenameOver(FileTemp& temp) {
  if (::renameat(temp.folderFd, temp.name.c_str(), temp.folderFd, temp.leaf.c_str()) == 0) {
    FileTempForget(temp);
    return true;
  }
  const int err = errno;
  FileTempDiscard(temp);
  errno = err;
  return false;
}

// Names the unnamed temporary: its final name where no file has it, and
// otherwise a hidden name first, renamed over the final one as a named
// temporary is.
bool FileTempCommitUnnamed(FileTemp& temp) {
  const FileTempFdPath path = FileTempPathOf(temp.fd);
  if (::linkat(AT_FDCWD, path.text, temp.folderFd, temp.leaf.c_str(), AT_SYMLINK_FOLLOW) == 0) {
    FileTempForget(temp);
    return true;
  }
  if (errno != EEXIST) {
    const int err = errno;
    FileTempForget(temp);
    errno = err;
    return false;
  }
  // Over an existing file the bytes reach the disk first.
  if (!temp.synced && !FileTempSync(temp)) {
    const int err = errno;
    FileTempForget(temp);
    errno = err;
    return false;
  }
  const int linked = FileTempMakeHidden(temp, [&temp, &path](const std::string& name) {
    return ::linkat(AT_FDCWD, path.text, temp.folderFd, name.c_str(), AT_SYMLINK_FOLLOW);
  });
  if (linked < 0) return false;
  return FileTempRenameOver(temp);
}

}  // namespace

bool FileTempPending(const FileTemp& temp) { return temp.fd >= 0 || !temp.name.empty(); }

bool FileTempCommit(FileTemp& temp) {
  if (temp.fd >= 0) return FileTempCommitUnnamed(temp);
  if (temp.name.empty()) return true;
  if (temp.named) {
    FileTempForget(temp);
    return true;
  }
  if (temp.exchanged) {
    // The file replaced, now under the temporary's name, is not wanted.
    ::unlinkat(temp.folderFd, temp.name.c_str(), 0);
    FileTempForget(temp);
    return true;
  }
  // Over an existing file the bytes reach the disk first; the rename itself
  // is the system's to order.
  struct stat st;
  if (!temp.synced && ::fstatat(temp.folderFd, temp.leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
      !FileTempSync(temp)) {
    const int err = errno;
    FileTempDiscard(temp);
    errno = err;
    return false;
  }
  return FileTempRenameOver(temp);
}

bool FileTempCommitNew(FileTemp& temp) {
  if (temp.fd >= 0) {
    const FileTempFdPath path = FileTempPathOf(temp.fd);
    if (::linkat(AT_FDCWD, path.text, temp.folderFd, temp.leaf.c_str(), AT_SYMLINK_FOLLOW) != 0) {
      return false;
    }
    FileTempForget(temp);
    return true;
  }
  if (temp.name.empty() || temp.named || temp.exchanged) {
    errno = EINVAL;
    return false;
  }
#ifdef RENAME_NOREPLACE
  if (::renameat2(temp.folderFd, temp.name.c_str(), temp.folderFd, temp.leaf.c_str(),
                  RENAME_NOREPLACE) != 0) {
    return false;
  }
  FileTempForget(temp);
  return true;
#else
  errno = ENOSYS;
  return false;
#endif
}

void FileTempDiscard(FileTemp& temp) {
#ifdef RENAME_EXCHANGE
  if (temp.exchanged &&
      ::renameat2(temp.folderFd, temp.name.c_str(), temp.folderFd, temp.leaf.c_str(),
                  RENAME_EXCHANGE) != 0) {
    // The file replaced cannot be put back: it stays under the temporary's
    // name rather than be lost.
    FileTempForget(temp);
    return;
  }
#endif
  if (temp.named) {
    // The name is the final one: removed only while it still holds our file.
    struct stat st;
    if (::fstatat(temp.folderFd, temp.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        st.st_dev == temp.dev && st.st_ino == temp.ino) {
      ::unlinkat(temp.folderFd, temp.name.c_str(), 0);
    }
  } else if (!temp.name.empty()) {
    ::unlinkat(temp.folderFd, temp.name.c_str(), 0);
  }
  FileTempForget(temp);
}

void FileTempGuardSignals() {
  static std::atomic<bool> installed{false};  // the handlers are the process's, set once
  if (installed.exchange(true)) return;
  struct sigaction guard {};
  guard.sa_sigaction = FileTempOnSignal;
  guard.sa_flags = SA_SIGINFO | SA_RESTART;
  sigemptyset(&guard.sa_mask);
  for (const int sig : kFileTempSignals) sigaddset(&guard.sa_mask, sig);
  for (int i = 0; i < 3; ++i) {
    ::sigaction(kFileTempSignals[i], nullptr, &fileTempBefore[i]);
    // An ignored signal stays ignored (a background job's interrupt).
    if ((fileTempBefore[i].sa_flags & SA_SIGINFO) == 0 && fileTempBefore[i].sa_handler == SIG_IGN) {
      continue;
    }
    ::sigaction(kFileTempSignals[i], &guard, nullptr);
  }
}
