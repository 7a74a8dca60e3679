#include "files/parts.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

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
  if (!files.force && st.st_size != 0 && !FileHasProgramMark(files.folderFd, name)) {
    return std::string(kFileNotOurs);
  }
  return "";
}

}  // namespace

void PartsBegin(PartFiles& files, int folderFd, std::string folder) {
  files.folderFd = folderFd;
  files.folder = std::move(folder);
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

bool PartsCommit(PartFiles& files) {
  for (FileTemp& temp : files.temps) {
    const std::string name = temp.leaf;
    if (!FileTempCommit(temp)) {
      files.failedName = files.folder + name;
      files.failedReason = std::strerror(errno);
      return false;
    }
  }
  return true;
}

void PartsEnd(PartFiles& files) {
  for (FileTemp& temp : files.temps) FileTempDiscard(temp);
  files.temps.clear();
  if (files.folderFd >= 0) ::close(files.folderFd);
  files.folderFd = -1;
}
