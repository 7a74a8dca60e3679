// Files for the batch tests: scratch folders, whole files read and written,
// ZIP packs made with libarchive's writer, the files of a tree, and runs of
// the built binary with their exit status and standard error.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

/// A new empty folder under the system's temporary folder, removed with it.
struct ScratchFolder {
  std::filesystem::path path;  ///< the folder
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
};

/// The whole file; "" when it cannot be read.
std::string ReadBytes(const std::filesystem::path& file);

/// Writes `bytes` as the whole file, making its folders first.
void WriteBytes(const std::filesystem::path& file, std::string_view bytes);

/// A ZIP pack of `members` (name as stored, bytes), compressed or stored.
void MakeZip(const std::filesystem::path& file,
             const std::vector<std::pair<std::string, std::string>>& members, bool deflate = true);

/// A member of a pack written byte by byte (MakeStoredZip).
struct ZipMember {
  std::string name;   ///< the name's bytes as stored
  std::string bytes;  ///< the member's bytes; a link's target
  bool utf8 = false;  ///< the flag that says the name is UTF-8
  bool link = false;  ///< a symbolic link rather than a file
};

/// A ZIP pack of stored (uncompressed) members written byte by byte, so that
/// a test sets each name's bytes and flag itself, which a writer library
/// decides on its own.
void MakeStoredZip(const std::filesystem::path& file, const std::vector<ZipMember>& members);

/// Every file and symbolic link under `root` (folders left out), as sorted
/// '/'-separated paths relative to it.
std::vector<std::string> ListFiles(const std::filesystem::path& root);

/// How a run of the binary ended.
struct BinaryRun {
  int status = -1;     ///< exit status, or -1 when a signal ended it
  int signal = 0;      ///< the signal that ended it, or 0
  std::string errors;  ///< standard error
  std::string output;  ///< standard output
  bool late = false;   ///< it outlived the time it had and was killed
};

/// Runs the built muralix with `args` in folder `cwd`, standard input empty.
BinaryRun RunBinary(const std::vector<std::string>& args, const std::filesystem::path& cwd);

/// Starts the built muralix like RunBinary without waiting; its process id.
/// Standard error goes to the file `errors`.
int StartBinary(const std::vector<std::string>& args, const std::filesystem::path& cwd,
                const std::filesystem::path& errors);

/// Waits for a process StartBinary started; past `milliseconds` (when not
/// negative) it is killed and counted late.
BinaryRun WaitBinary(int pid, const std::filesystem::path& errors, int milliseconds = -1);
