// Faults planted under the built binary through LD_PRELOAD, for tests of
// what a failed write, a failed rename or a failed flush leaves behind.
// Each is asked for by an environment variable:
//   MURALIX_FAULT_SPACE=N   the converter's temporary files (".muralix-*",
//                           and those with no name, which /proc shows as
//                           "#INODE (deleted)") take N bytes in all; a
//                           write past them fails with ENOSPC, as on a
//                           full disk
//   MURALIX_FAULT_RENAME=X  a rename or a link to the file name X fails
//                           with EIO
//   MURALIX_FAULT_SYNC=1    fdatasync fails with EIO
//   MURALIX_FAULT_LOG=PATH  each fdatasync appends the file's name to PATH
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {

long long faultUsed = 0;  // bytes written to temporaries so far

// The file name of an open descriptor, "" when it has none.
void FaultName(int fd, char* name, size_t size) {
  char link[64];
  char path[PATH_MAX];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(link, path, sizeof path - 1);
  name[0] = '\0';
  if (n <= 0) return;
  path[n] = '\0';
  const char* leaf = strrchr(path, '/');
  snprintf(name, size, "%s", leaf != nullptr ? leaf + 1 : path);
}

// A hidden temporary's name, or the one /proc gives a file made with no
// name (O_TMPFILE).
bool FaultIsTemporary(const char* name) {
  if (strncmp(name, ".muralix-", 9) == 0) return true;
  const size_t size = strlen(name);
  const char deleted[] = " (deleted)";
  return name[0] == '#' && size > sizeof deleted &&
         strcmp(name + size - (sizeof deleted - 1), deleted) == 0;
}

// How many of `size` bytes a write to `fd` may take: all, or fewer (0 for
// none) once the space asked for is used up.
size_t FaultRoom(int fd, size_t size) {
  const char* space = getenv("MURALIX_FAULT_SPACE");
  if (space == nullptr) return size;
  char name[NAME_MAX + 1];
  FaultName(fd, name, sizeof name);
  if (!FaultIsTemporary(name)) return size;
  const long long limit = atoll(space);
  const long long used = __atomic_load_n(&faultUsed, __ATOMIC_SEQ_CST);
  const long long room = limit > used ? limit - used : 0;
  const size_t take = static_cast<long long>(size) < room ? size : static_cast<size_t>(room);
  __atomic_add_fetch(&faultUsed, static_cast<long long>(take), __ATOMIC_SEQ_CST);
  return take;
}

bool FaultRenameRefused(const char* to) {
  const char* refused = getenv("MURALIX_FAULT_RENAME");
  if (refused == nullptr) return false;
  const char* leaf = strrchr(to, '/');
  return strcmp(leaf != nullptr ? leaf + 1 : to, refused) == 0;
}

}  // namespace

extern "C" {

ssize_t write(int fd, const void* data, size_t size) {
  static ssize_t (*real)(int, const void*, size_t);
  if (real == nullptr) real = reinterpret_cast<ssize_t (*)(int, const void*, size_t)>(dlsym(RTLD_NEXT, "write"));
  const size_t take = size == 0 ? 0 : FaultRoom(fd, size);
  if (size != 0 && take == 0) {
    errno = ENOSPC;
    return -1;
  }
  return real(fd, data, take);
}

ssize_t writev(int fd, const struct iovec* iov, int count) {
  static ssize_t (*real)(int, const struct iovec*, int);
  if (real == nullptr) real = reinterpret_cast<ssize_t (*)(int, const struct iovec*, int)>(dlsym(RTLD_NEXT, "writev"));
  size_t size = 0;
  for (int i = 0; i < count; ++i) size += iov[i].iov_len;
  if (size == 0) return real(fd, iov, count);
  size_t take = FaultRoom(fd, size);
  if (take == 0) {
    errno = ENOSPC;
    return -1;
  }
  // The first `take` bytes of the vector.
  struct iovec cut[16];
  int n = 0;
  for (int i = 0; i < count && n < 16 && take > 0; ++i) {
    cut[n] = iov[i];
    if (cut[n].iov_len > take) cut[n].iov_len = take;
    take -= cut[n].iov_len;
    ++n;
  }
  return real(fd, cut, n);
}


int renameat(int fromFd, const char* from, int toFd, const char* to) noexcept {
  static int (*real)(int, const char*, int, const char*);
  if (real == nullptr) real = reinterpret_cast<int (*)(int, const char*, int, const char*)>(dlsym(RTLD_NEXT, "renameat"));
  if (FaultRenameRefused(to)) {
    errno = EIO;
    return -1;
  }
  return real(fromFd, from, toFd, to);
}

int renameat2(int fromFd, const char* from, int toFd, const char* to, unsigned flags) noexcept {
  static int (*real)(int, const char*, int, const char*, unsigned);
  if (real == nullptr) {
    real = reinterpret_cast<int (*)(int, const char*, int, const char*, unsigned)>(dlsym(RTLD_NEXT, "renameat2"));
  }
  if (FaultRenameRefused(to)) {
    errno = EIO;
    return -1;
  }
  return real(fromFd, from, toFd, to, flags);
}

int linkat(int fromFd, const char* from, int toFd, const char* to, int flags) noexcept {
  static int (*real)(int, const char*, int, const char*, int);
  if (real == nullptr) real = reinterpret_cast<int (*)(int, const char*, int, const char*, int)>(dlsym(RTLD_NEXT, "linkat"));
  if (FaultRenameRefused(to)) {
    errno = EIO;
    return -1;
  }
  return real(fromFd, from, toFd, to, flags);
}

int fdatasync(int fd) {
  static int (*real)(int);
  if (real == nullptr) real = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fdatasync"));
  const char* log = getenv("MURALIX_FAULT_LOG");
  if (log != nullptr) {
    char name[NAME_MAX + 2];
    FaultName(fd, name, sizeof name - 1);
    strcat(name, "\n");
    const int out = open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (out >= 0) {
      if (real == nullptr) return -1;
      ssize_t (*rawWrite)(int, const void*, size_t) =
          reinterpret_cast<ssize_t (*)(int, const void*, size_t)>(dlsym(RTLD_NEXT, "write"));
      if (rawWrite(out, name, strlen(name)) < 0) {
        // The log is the test's; a lost line shows there.
      }
      close(out);
    }
  }
  const char* fail = getenv("MURALIX_FAULT_SYNC");
  if (fail != nullptr && fail[0] == '1') {
    errno = EIO;
    return -1;
  }
  return real(fd);
}

}  // extern "C"
