#include "files/files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "common/fd_write.h"
#include "common/path.h"
#include "common/printer.h"
#include "common/shown.h"
#include "formats/format_table.h"
#include "sauce/sauce.h"
#include "writer/chain.h"

namespace {

bool FileIsOneOf(const struct stat& st, std::span<const FileId> inputs) {
  for (const FileId& id : inputs) {
    if (id.dev == st.st_dev && id.ino == st.st_ino) return true;
  }
  return false;
}

FileOpened FileRefused(int fd, std::string_view reason) {
  if (fd >= 0) ::close(fd);
  FileOpened refused;
  refused.reason = reason;
  return refused;
}

FileOpened FileFailed(int fd, int err) { return FileRefused(fd, std::strerror(err)); }

// Fills in the status of an open descriptor; refuses a folder. A file that
// landed on a closed standard stream moves above them, so that "-" never
// names it.
FileOpened FileOpenedAs(int fd) {
  if (fd >= 0 && fd <= STDERR_FILENO) {
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    const int err = errno;
    ::close(fd);
    fd = moved;
    errno = err;
  }
  if (fd < 0) return FileFailed(-1, errno);
  FileOpened opened;
  if (::fstat(fd, &opened.st) != 0) return FileFailed(fd, errno);
  if (S_ISDIR(opened.st.st_mode)) return FileRefused(fd, kFileIsFolder);
  opened.fd = fd;
  return opened;
}

// Whether the regular file `name` in the folder `at`, of `size` bytes, ends
// with a SAUCE record.
bool FileEndsWithRecord(int at, const std::string& name, off_t size) {
  if (size < static_cast<off_t>(kSauceRecordSize)) return false;
  const int fd = ::openat(at, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return false;
  char tail[kSauceRecordSize];
  const ssize_t n = ::pread(fd, tail, sizeof tail, size - static_cast<off_t>(sizeof tail));
  ::close(fd);
  return n == static_cast<ssize_t>(sizeof tail) &&
         SauceRead(std::string_view(tail, sizeof tail)).present;
}

// The single-file command's guard on `name` in the folder `at`.
std::string FileGuard(int at, const std::string& name, bool force, std::span<const FileId> inputs,
                      struct stat& st, bool& found) {
  FileGuardRules rules;
  rules.force = force;
  rules.inputs = inputs;
  return FileGuardAt(at, name, rules, st, found);
}

// A regular output, or a new one, written to a temporary file beside it;
// `before` is the status of the file it replaces, null for a new one. The
// temporary goes beside the target of a symbolic link, so that the link
// stays. No descriptor and no reason: no temporary can be made there (a
// folder that may not be written, a link that leads nowhere), and the output
// is written in place.
FileOpened FileOpenTemp(const std::string& name, const struct stat* before) {
  std::string target = name;
  struct stat link;
  if (::lstat(name.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    char* real = ::realpath(name.c_str(), nullptr);
    if (real == nullptr) return {};
    target = real;
    std::free(real);
  }
  // A file that may not be written is refused as its open would refuse it.
  if (before != nullptr && ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
    return FileFailed(-1, errno);
  }
  FileTemp temp;
  const int fd = FileTempCreate(target, temp);
  if (fd < 0) return {};
  if (before != nullptr) {
    // The program replaces the file as it was: its permissions, and its
    // owner where the system lets this process give it.
    ::fchmod(fd, before->st_mode & 0777);
    if (::fchown(fd, before->st_uid, before->st_gid) != 0) {
      // Kept as this process's own.
    }
  }
  FileOpened opened = FileOpenedAs(fd);
  if (opened.fd < 0) {
    FileTempDiscard(temp);
    return opened;
  }
  opened.temp = std::move(temp);
  return opened;
}

}  // namespace

namespace {

// The first up to `size` bytes of the file `name` in the folder `at`;
// fewer when it is shorter or cannot be read.
std::string FileHead(int at, const std::string& name, std::size_t size) {
  std::string head(size, '\0');
  const int fd = ::openat(at, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return {};
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = ::read(fd, head.data() + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  head.resize(got);
  return head;
}

// The first two lines of a part: the mark's line (a date and a version)
// and the one naming its program, whose name may take 255 bytes.
constexpr std::size_t kFilePartHeadBytes = 1024;

}  // namespace

bool FileHasProgramMark(int at, const std::string& name) {
  return FileIsProgram(FileHead(at, name, kFileHeadBytes));
}

std::string FileGuardAt(int at, const std::string& name, const FileGuardRules& rules,
                        struct stat& st, bool& found) {
  found = ::fstatat(at, name.c_str(), &st, 0) == 0;
  if (!found) {
    // A name that cannot be looked up is left to the open, which says why,
    // unless only a regular file will do.
    return errno == ENOENT || !rules.regularOnly ? std::string() : std::strerror(errno);
  }
  if (FileIsOneOf(st, rules.inputs) ||
      (rules.isInput != nullptr && rules.isInput(rules.inputsContext, FileIdOf(st)))) {
    return std::string(kFileIsInput);
  }
  if (S_ISDIR(st.st_mode)) return std::string(kFileIsFolder);
  if (!S_ISREG(st.st_mode)) return rules.regularOnly ? std::string(kFileNotRegular) : "";
  if (rules.force || st.st_size == 0) return "";
  if (rules.partOf.empty()) {
    if (FileHasProgramMark(at, name)) return "";
    const bool art = FileHasArtExtension(name) || FileEndsWithRecord(at, name, st.st_size);
    return std::string(art ? kFileIsArt : kFileNotOurs);
  }
  // Another picture's program or part is no more ours to replace than a
  // file of the user's.
  if (FileIsPartOf(at, name, rules.partOf)) return "";
  return std::string(FileHasProgramMark(at, name) ? kFileOtherProgram : kFileNotOurs);
}

bool FileIsPartOf(int at, const std::string& name, std::string_view program) {
  const std::string head = FileHead(at, name, kFilePartHeadBytes);
  if (!FileIsProgram(head)) return false;
  const std::size_t first = head.find("\r\n");
  if (first == std::string::npos) return false;
  const std::size_t second = head.find("\r\n", first + 2);
  if (second == std::string::npos) return false;
  return ChainIsPartLine(std::string_view(head).substr(first + 2, second - first - 2), program);
}

bool FileHasExtension(std::string_view name, std::string_view ext) {
  const std::string_view has = PathExtension(name);
  if (has.size() != ext.size()) return false;
  for (std::size_t i = 0; i < has.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(has[i])) !=
        std::tolower(static_cast<unsigned char>(ext[i]))) {
      return false;
    }
  }
  return true;
}

bool FileHasArtExtension(std::string_view name) { return FormatIsArtName(name); }

FileId FileIdOf(const struct stat& st) { return FileId{st.st_dev, st.st_ino}; }

bool FileIsProgram(std::string_view head) {
  if (head.starts_with(kFileFirstLineNumber)) {
    head.remove_prefix(kFileFirstLineNumber.size());
  } else if (head.starts_with(kFileSubLine)) {
    const std::size_t end = head.find("\r\n");
    if (end == std::string_view::npos || end > kFileSubLine.size() + 40) return false;
    head.remove_prefix(end + 2);
  }
  return head.starts_with(kFileProgramMark);
}

std::string FileShownName(std::string_view name) { return ShownName(name); }

std::string FileMessage(std::string_view name, std::string_view reason) {
  std::string text = "muralix: ";
  ShownAppend(text, name);
  text += ": ";
  text += reason;
  text += '\n';
  return text;
}

void FileReport(std::string_view name, std::string_view reason) {
  PrintMessage(FileMessage(name, reason));
}

FileOpened FileOpenInput(const std::string& name) {
  if (name == "-") return FileOpenedAs(::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, STDERR_FILENO + 1));
  return FileOpenedAs(::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
}

std::string FileCheckOutput(const std::string& name, bool force, std::span<const FileId> inputs) {
  struct stat st;
  bool found = false;
  return FileGuard(AT_FDCWD, name, force, inputs, st, found);
}

FileOpened FileOpenOutput(const std::string& name, bool force, std::span<const FileId> inputs) {
  if (name == "-") {
    FileOpened opened = FileOpenedAs(::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, STDERR_FILENO + 1));
    if (opened.fd >= 0 && S_ISREG(opened.st.st_mode) && FileIsOneOf(opened.st, inputs)) {
      return FileRefused(opened.fd, kFileIsInput);
    }
    return opened;
  }
  struct stat before;
  bool found = false;
  if (std::string reason = FileGuard(AT_FDCWD, name, force, inputs, before, found);
      !reason.empty()) {
    return FileRefused(-1, reason);
  }
  if (!found || S_ISREG(before.st_mode)) {
    FileOpened opened = FileOpenTemp(name, found ? &before : nullptr);
    opened.replaces = found && opened.fd >= 0;
    if (opened.fd >= 0 || !opened.reason.empty()) return opened;
  }
  // Opened without truncating: the checks run again on what was opened, in
  // case the name changed meanwhile, before a byte of it is lost.
  FileOpened opened =
      FileOpenedAs(::open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666));
  if (opened.fd < 0) return opened;
  if (FileIsOneOf(opened.st, inputs)) return FileRefused(opened.fd, kFileIsInput);
  if (S_ISREG(opened.st.st_mode) && opened.st.st_size != 0) {
    const bool checked =
        found && before.st_dev == opened.st.st_dev && before.st_ino == opened.st.st_ino;
    if (!force && !checked) return FileRefused(opened.fd, kFileNotOurs);
    if (::ftruncate(opened.fd, 0) != 0) return FileFailed(opened.fd, errno);
    opened.st.st_size = 0;
  }
  return opened;
}

std::string FileCommitOutput(FileOpened& output, bool force, std::span<const FileId> inputs) {
  FileTemp& temp = output.temp;
  if (!FileTempPending(temp)) return "";
  struct stat st;
  bool found = false;
  FileGuardRules rules;
  rules.force = force;
  rules.inputs = inputs;
  // Not a file there now: the rename would put the program in its place.
  rules.regularOnly = true;
  std::string reason = FileGuardAt(temp.folderFd, temp.leaf, rules, st, found);
  if (!reason.empty()) {
    FileTempDiscard(temp);
    return reason;
  }
  if (!FileTempCommit(temp)) return std::strerror(errno);
  return "";
}
