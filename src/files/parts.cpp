#include "files/parts.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace {

// Numbers the temporary files of this process.
std::atomic<unsigned long> fileTempCount{0};

// Whether the regular file `name` of `folderFd` begins with the mark; a file
// that cannot be read cannot be shown to be a program.
bool PartsIsProgram(int folderFd, const std::string& name) {
  const int fd = ::openat(folderFd, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return false;
  char head[kFileHeadBytes];
  std::size_t got = 0;
  while (got < sizeof head) {
    const ssize_t n = ::read(fd, head + got, sizeof head - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return FileIsProgram(std::string_view(head, got));
}

// Why the part `name` may not be written, or "" when it may.
std::string PartsGuard(const PartFiles& files, const std::string& name) {
  struct stat st;
  if (::fstatat(files.folderFd, name.c_str(), &st, 0) != 0) {
    return errno == ENOENT ? std::string() : std::strerror(errno);
  }
  if (files.isInput != nullptr && files.isInput(files.inputs, FileIdOf(st))) {
    return std::string(kFileIsInput);
  }
  if (S_ISDIR(st.st_mode)) return std::string(kFileIsFolder);
  // The rename would put the part in the place of a device or a pipe.
  if (!S_ISREG(st.st_mode)) return "not a regular file";
  if (!files.force && st.st_size != 0 && !PartsIsProgram(files.folderFd, name)) {
    return std::string(kFileNotOurs);
  }
  return "";
}

}  // namespace

void PartsBegin(PartFiles& files, int folderFd, std::string folder) {
  files.folderFd = folderFd;
  files.folder = std::move(folder);
  files.names.clear();
  files.temps.clear();
  files.failedName.clear();
  files.failedReason.clear();
}

std::string PartsFolderOf(std::string_view program) {
  const std::size_t slash = program.rfind('/');
  return slash == std::string_view::npos ? std::string()
                                         : std::string(program.substr(0, slash + 1));
}

int PartsOpen(PartFiles& files, const std::string& name) {
  files.failedName = files.folder + name;
  files.failedReason = PartsGuard(files, name);
  if (!files.failedReason.empty()) return -1;
  std::string temp;
  const int fd = FileCreateTemp(files.folderFd, temp);
  if (fd < 0) {
    files.failedReason = std::strerror(errno);
    return -1;
  }
  files.failedName.clear();
  files.names.push_back(name);
  files.temps.push_back(std::move(temp));
  return fd;
}

bool PartsCommit(PartFiles& files) {
  for (std::size_t i = 0; i < files.temps.size(); ++i) {
    if (!FileCommitTemp(files.folderFd, files.temps[i], files.names[i])) {
      files.failedName = files.folder + files.names[i];
      files.failedReason = std::strerror(errno);
      files.temps[i].clear();
      return false;
    }
    files.temps[i].clear();
  }
  return true;
}

void PartsEnd(PartFiles& files) {
  for (const std::string& temp : files.temps) FileDiscardTemp(files.folderFd, temp);
  files.temps.clear();
  files.names.clear();
  if (files.folderFd >= 0) ::close(files.folderFd);
  files.folderFd = -1;
}

int FileCreateTemp(int folderFd, std::string& temp) {
  // The process's number, asked once: a program in parts makes thousands.
  static const std::string process = std::to_string(::getpid());
  for (int attempt = 0; attempt < 100; ++attempt) {
    // Hidden, and new by the process and a count; short whatever the program's name.
    temp = ".muralix-" + process + "-" + std::to_string(fileTempCount.fetch_add(1)) + ".tmp";
    const int fd = ::openat(folderFd, temp.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  temp.clear();
  return -1;
}

bool FileCommitTemp(int folderFd, const std::string& temp, const std::string& name) {
  if (::renameat(folderFd, temp.c_str(), folderFd, name.c_str()) == 0) return true;
  const int err = errno;
  FileDiscardTemp(folderFd, temp);
  errno = err;
  return false;
}

void FileDiscardTemp(int folderFd, const std::string& temp) {
  if (!temp.empty()) ::unlinkat(folderFd, temp.c_str(), 0);
}
