#include "place.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace {

// Numbers the temporary files of this process.
std::atomic<unsigned long> placeTempCount{0};

// Opens the folder `name` in `at`, making it first when missing; never
// follows a symbolic link. -1 with errno set.
int PlaceEnter(int at, const std::string& name) {
  const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  int fd = ::openat(at, name.c_str(), flags);
  if (fd < 0 && errno == ENOENT) {
    // Another thread may make it first: that is as good.
    if (::mkdirat(at, name.c_str(), 0777) != 0 && errno != EEXIST) return -1;
    fd = ::openat(at, name.c_str(), flags);
  }
  return fd;
}

}  // namespace

int PlaceOpenRoot(const std::string& dir) {
  // The parents first, each made when missing; the user's own path may
  // hold symbolic links.
  for (std::size_t slash = dir.find('/', 1); slash != std::string::npos;
       slash = dir.find('/', slash + 1)) {
    const std::string parent = dir.substr(0, slash);
    if (::mkdir(parent.c_str(), 0777) != 0 && errno != EEXIST) return -1;
  }
  if (::mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) return -1;
  return ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

int PlaceOpenFolder(int rootFd, std::string_view output, std::string& leaf) {
  int at = ::dup(rootFd);
  if (at < 0) return -1;
  std::size_t start = 0;
  for (std::size_t slash = output.find('/'); slash != std::string_view::npos;
       slash = output.find('/', start)) {
    const int next = PlaceEnter(at, std::string(output.substr(start, slash - start)));
    const int err = errno;
    ::close(at);
    if (next < 0) {
      errno = err;
      return -1;
    }
    at = next;
    start = slash + 1;
  }
  leaf.assign(output.substr(start));
  return at;
}

int PlaceCreateTemp(int folderFd, std::string& temp) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    // Hidden, and new by the process and a count; short whatever the program's name.
    temp = ".muralix-" + std::to_string(::getpid()) + "-" +
           std::to_string(placeTempCount.fetch_add(1)) + ".tmp";
    const int fd = ::openat(folderFd, temp.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  temp.clear();
  return -1;
}

bool PlaceCommit(int folderFd, const std::string& temp, const std::string& leaf) {
  if (::renameat(folderFd, temp.c_str(), folderFd, leaf.c_str()) == 0) return true;
  const int err = errno;
  PlaceDiscard(folderFd, temp);
  errno = err;
  return false;
}

void PlaceDiscard(int folderFd, const std::string& temp) {
  if (!temp.empty()) ::unlinkat(folderFd, temp.c_str(), 0);
}
