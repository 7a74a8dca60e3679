#include "outputs/outputs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "common/failure.h"
#include "common/path.h"
#include "files/temp.h"
#include "png/png_write.h"

namespace {

bool OutputsPngWanted(const Options& options) { return options.png; }

std::string_view OutputsPngNamed(const Options& options) { return options.pngFile; }

void OutputsPngWrite(const Picture& picture, const Options& options, int fd) {
  PngOptions png;
  png.columnDots = options.pngColumns;
  png.threads = options.imageThreads != 0 ? options.imageThreads : options.threads;
  PngWrite(picture, png, fd);
}

// Every output, in the order they are written.
constexpr std::array<PictureOutput, 1> kOutputs{{
    {"PNG", ".png", OutputsPngWanted, OutputsPngNamed, OutputsPngWrite, PngIsOurs},
}};

// The program's name with its last extension replaced by `extension`.
std::string OutputsBeside(std::string_view program, std::string_view extension) {
  std::string name(program.substr(0, program.size() - PathExtension(program).size()));
  return name + std::string(extension);
}

// The last component of `path`, and the folder before it ("" for none).
std::string_view OutputsLeaf(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Why the file `leaf` of `folderFd` may not take the output, or "": an
// existing file only when it is a regular one, no input, and empty, ours
// or forced.
std::string OutputsGuard(const PictureOutput& output, const PictureOutputPlace& place,
                         int folderFd, const std::string& leaf) {
  struct stat st {};
  if (::fstatat(folderFd, leaf.c_str(), &st, 0) != 0) {
    return errno == ENOENT ? std::string() : std::strerror(errno);
  }
  if (place.isInput != nullptr && place.isInput(place.inputs, FileId{st.st_dev, st.st_ino})) {
    return std::string(kFileIsInput);
  }
  if (!S_ISREG(st.st_mode)) return std::string(kFileNotRegular);
  if (place.force || st.st_size == 0) return {};
  const int fd = ::openat(folderFd, leaf.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  const bool ours = fd >= 0 && output.ours != nullptr && output.ours(fd);
  if (fd >= 0) ::close(fd);
  if (ours) return {};
  return "exists and is no " + std::string(output.name) + " of this converter (-f replaces it)";
}

// Writes one output into the file `leaf` of `folderFd`; "" or the reason it
// was not written. The guard is asked only when the name is taken once the
// output is whole: a batch writes nearly all its outputs under new names,
// and a look at each name first, in a folder every worker is writing in,
// cost as much as making the file.
std::string OutputsWriteOne(const PictureOutput& output, const Picture& picture,
                            const Options& options, const PictureOutputPlace& place, int folderFd,
                            const std::string& leaf) {
  FileTemp temp;
  const int fd = FileTempCreateAt(folderFd, leaf, temp);
  if (fd < 0) return std::strerror(errno);
  try {
    output.write(picture, options, fd);
  } catch (const RunFailure& failure) {
    ::close(fd);
    FileTempDiscard(temp);
    return FailureMessage(failure.code);
  }
  if (::close(fd) != 0) {
    const int err = errno;
    FileTempDiscard(temp);
    return std::strerror(err);
  }
  if (FileTempCommitNew(temp)) return {};
  if (std::string refused = OutputsGuard(output, place, folderFd, leaf); !refused.empty()) {
    FileTempDiscard(temp);
    return refused;
  }
  if (!FileTempCommit(temp)) return std::strerror(errno);
  return {};
}

// The folder of the path `name` ("." for a bare name), opened; -1 with errno.
int OutputsOpenFolder(std::string_view name) {
  const std::size_t slash = name.rfind('/');
  std::string folder = ".";
  if (slash != std::string_view::npos) folder = slash == 0 ? "/" : std::string(name.substr(0, slash));
  return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

}  // namespace

std::span<const PictureOutput> PictureOutputs() { return kOutputs; }

bool PictureOutputsWanted(const Options& options) {
  for (const PictureOutput& output : PictureOutputs()) {
    if (output.wanted(options)) return true;
  }
  return false;
}

std::vector<std::string> PictureOutputNames(const Options& options, std::string_view program) {
  std::vector<std::string> names;
  for (const PictureOutput& output : PictureOutputs()) {
    if (output.wanted(options)) names.push_back(OutputsBeside(program, output.extension));
  }
  return names;
}

std::vector<PictureOutputFailure> PictureOutputsWriteWith(std::span<const PictureOutput> table,
                                                          const Picture& picture,
                                                          const Options& options,
                                                          const PictureOutputPlace& place) {
  std::vector<PictureOutputFailure> failures;
  for (const PictureOutput& output : table) {
    if (!output.wanted(options)) continue;
    const std::string_view own =
        place.named && output.named != nullptr ? output.named(options) : std::string_view();
    // A name of its own is a path of its own; else the file beside the program.
    const std::string shown = own.empty() ? OutputsBeside(place.program, output.extension)
                                          : std::string(own);
    const bool beside = own.empty() && place.folderFd >= 0;
    const int folderFd = beside ? place.folderFd : OutputsOpenFolder(shown);
    if (folderFd < 0) {
      failures.push_back({shown, std::strerror(errno)});
      continue;
    }
    const std::string leaf(OutputsLeaf(shown));
    if (std::string reason = OutputsWriteOne(output, picture, options, place, folderFd, leaf);
        !reason.empty()) {
      failures.push_back({shown, std::move(reason)});
    }
    if (!beside) ::close(folderFd);
  }
  return failures;
}

std::vector<PictureOutputFailure> PictureOutputsWrite(const Picture& picture,
                                                      const Options& options,
                                                      const PictureOutputPlace& place) {
  return PictureOutputsWriteWith(PictureOutputs(), picture, options, place);
}
