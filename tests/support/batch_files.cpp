#include "support/batch_files.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <stdexcept>

extern char** environ;

namespace fs = std::filesystem;

namespace {
std::atomic<int> scratchCount{0};
}  // namespace

ScratchFolder::ScratchFolder() {
  path = fs::temp_directory_path() /
         ("muralix-batch-" + std::to_string(::getpid()) + "-" + std::to_string(scratchCount++));
  fs::remove_all(path);
  fs::create_directories(path);
}

ScratchFolder::~ScratchFolder() {
  std::error_code ignored;
  // Folders a test made unreadable are opened again first.
  for (auto it = fs::recursive_directory_iterator(
           path, fs::directory_options::skip_permission_denied, ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored)) {
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
  }
  fs::remove_all(path, ignored);
}

std::string ReadBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const fs::path& file, std::string_view bytes) {
  if (file.has_parent_path()) fs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

void MakeZip(const fs::path& file, const std::vector<std::pair<std::string, std::string>>& members,
             bool deflate) {
  struct archive* a = archive_write_new();
  archive_write_set_format_zip(a);
  archive_write_set_options(a, deflate ? "zip:compression=deflate" : "zip:compression=store");
  if (archive_write_open_filename(a, file.c_str()) != ARCHIVE_OK) {
    archive_write_free(a);
    throw std::runtime_error("cannot make " + file.string());
  }
  for (const auto& [name, bytes] : members) {
    struct archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, name.c_str());
    archive_entry_set_filetype(entry, AE_IFREG);
    archive_entry_set_perm(entry, 0644);
    archive_entry_set_size(entry, static_cast<la_int64_t>(bytes.size()));
    archive_write_header(a, entry);
    archive_write_data(a, bytes.data(), bytes.size());
    archive_entry_free(entry);
  }
  archive_write_close(a);
  archive_write_free(a);
}

namespace {

std::uint32_t ZipCrc(std::string_view bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (const char c : bytes) {
    crc ^= static_cast<unsigned char>(c);
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

void ZipPut(std::string& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

}  // namespace

void MakeStoredZip(const fs::path& file, const std::vector<ZipMember>& members) {
  std::string local;
  std::string central;
  for (const ZipMember& m : members) {
    const std::uint32_t crc = ZipCrc(m.bytes);
    const auto size = static_cast<std::uint32_t>(m.bytes.size());
    const auto nameSize = static_cast<std::uint32_t>(m.name.size());
    const std::uint32_t flags = m.utf8 ? 0x0800 : 0;
    const std::uint32_t offset = static_cast<std::uint32_t>(local.size());
    ZipPut(local, 0x04034b50, 4);
    ZipPut(local, 20, 2);  // version needed
    ZipPut(local, flags, 2);
    ZipPut(local, 0, 2);  // stored
    ZipPut(local, 0, 4);  // time and date
    ZipPut(local, crc, 4);
    ZipPut(local, size, 4);
    ZipPut(local, size, 4);
    ZipPut(local, nameSize, 2);
    ZipPut(local, 0, 2);  // no extra field
    local += m.name;
    local += m.bytes;
    ZipPut(central, 0x02014b50, 4);
    ZipPut(central, 0x031E, 2);  // made on Unix: the attributes hold the file's mode
    ZipPut(central, 20, 2);
    ZipPut(central, flags, 2);
    ZipPut(central, 0, 2);
    ZipPut(central, 0, 4);
    ZipPut(central, crc, 4);
    ZipPut(central, size, 4);
    ZipPut(central, size, 4);
    ZipPut(central, nameSize, 2);
    ZipPut(central, 0, 2);  // extra field
    ZipPut(central, 0, 2);  // comment
    ZipPut(central, 0, 2);  // disk
    ZipPut(central, 0, 2);  // internal attributes
    ZipPut(central, (m.link ? 0120777u : 0100644u) << 16, 4);
    ZipPut(central, offset, 4);
    central += m.name;
  }
  std::string end;
  ZipPut(end, 0x06054b50, 4);
  ZipPut(end, 0, 4);  // disks
  ZipPut(end, static_cast<std::uint32_t>(members.size()), 2);
  ZipPut(end, static_cast<std::uint32_t>(members.size()), 2);
  ZipPut(end, static_cast<std::uint32_t>(central.size()), 4);
  ZipPut(end, static_cast<std::uint32_t>(local.size()), 4);
  ZipPut(end, 0, 2);
  WriteBytes(file, local + central + end);
}

std::vector<std::string> ListFiles(const fs::path& root) {
  std::vector<std::string> files;
  std::error_code ignored;
  if (!fs::exists(fs::symlink_status(root, ignored))) return files;
  for (auto it = fs::recursive_directory_iterator(
           root, fs::directory_options::skip_permission_denied, ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored)) {
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) continue;
    files.push_back(it->path().lexically_relative(root).generic_string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

int StartBinary(const std::vector<std::string>& args, const fs::path& cwd, const fs::path& errors) {
  std::vector<std::string> words = {MURALIX_BINARY};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  const fs::path output = errors.string() + ".out";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  pid_t pid = -1;
  const int err = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (err != 0) throw std::runtime_error("cannot run " + words[0]);
  return pid;
}

BinaryRun WaitBinary(int pid, const fs::path& errors, int milliseconds) {
  BinaryRun run;
  int status = 0;
  for (int waited = 0; milliseconds >= 0; waited += 10) {
    if (::waitpid(pid, &status, WNOHANG) == pid) break;
    if (waited >= milliseconds) {
      run.late = true;
      ::kill(pid, SIGKILL);
      milliseconds = -1;
      break;
    }
    ::usleep(10000);
  }
  if (milliseconds < 0) {
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
  run.errors = ReadBytes(errors);
  run.output = ReadBytes(errors.string() + ".out");
  fs::remove(errors);
  fs::remove(errors.string() + ".out");
  return run;
}

BinaryRun RunBinary(const std::vector<std::string>& args, const fs::path& cwd) {
  static std::atomic<int> runs{0};
  const fs::path errors = fs::temp_directory_path() / ("muralix-run-" + std::to_string(::getpid()) +
                                                       "-" + std::to_string(runs++) + ".err");
  return WaitBinary(StartBinary(args, cwd, errors), errors);
}
