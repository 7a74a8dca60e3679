#include "place.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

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

int PlaceOpenFolder(int rootFd, std::string_view output, std::string& leaf, std::string& failed) {
  failed.clear();
  int at = ::dup(rootFd);
  if (at < 0) return -1;
  std::size_t start = 0;
  for (std::size_t slash = output.find('/'); slash != std::string_view::npos;
       slash = output.find('/', start)) {
    const int next = PlaceEnter(at, std::string(output.substr(start, slash - start)));
    const int err = errno;
    ::close(at);
    if (next < 0) {
      failed.assign(output.substr(0, slash));
      errno = err;
      return -1;
    }
    at = next;
    start = slash + 1;
  }
  leaf.assign(output.substr(start));
  return at;
}
