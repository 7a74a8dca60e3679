// libFuzzer target: the SAUCE record read from the end of a real file, of a
// file read from part way (standard input where another program left it),
// and of a stream (a pipe) longer than the read ahead, whose end is kept
// back until it shows what it is; then --info on the file and the
// single-file command converting it. Each reading must find the record that
// the bytes in memory hold and hand out exactly the picture before it (up to
// a Ctrl-Z); --info must write nothing that could steer a terminal; the
// command must write the program of the conversion in memory, a failure's
// part included, under its name, with no temporary file left.
//
// The first two bytes choose where in the file the second reading starts;
// the rest is the file.
#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/failure.h"
#include "common/shown.h"
#include "conversion/conversion.h"
#include "conversion/convert.h"
#include "driver/run.h"
#include "input/input.h"
#include "sauce/sauce.h"
#include "sauce/sauce_input.h"
#include "scratch.h"
#include "terminal_safe.h"

namespace {

// Smaller than the longest inputs, larger than a record with the most comment lines.
constexpr std::size_t kBuffer = kSauceTailMax + 3000;

[[noreturn]] void Fault(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

bool SameRecord(const SauceRecord& a, const SauceRecord& b) {
  return a.present == b.present && a.size == b.size && a.title == b.title && a.author == b.author &&
         a.group == b.group && a.date == b.date && a.dataType == b.dataType &&
         a.fileType == b.fileType && a.width == b.width && a.ice == b.ice && a.font == b.font &&
         a.comments == b.comments;
}

// What a reading must hand out: the bytes from `from` up to the record, or
// to the first Ctrl-Z before it.
std::string_view Picture(std::string_view input, const SauceRecord& record, std::size_t from) {
  const std::size_t end = input.size() - (record.present ? record.size : 0);
  if (from >= end) return {};
  std::string_view picture = input.substr(from, end - from);
  return picture.substr(0, picture.find('\x1a'));
}

// Reads the input attached to `in` as a conversion does: its record, then
// every byte handed out, then, for a stream whose end was kept back, the
// record its end held.
SauceRecord ReadAll(InState& in, std::string& picture) {
  SauceAtEnd found = SauceReadInput(in);
  picture.clear();
  while (!InAtEnd(in)) picture += InReadRun(in);
  if (!found.settled) {
    InDrain(in);
    found.record = SauceReadDropped(in);
  }
  InClose(in);
  return found.record;
}

void Check(std::string_view input, const SauceRecord& expected, std::size_t from, InState& in,
           int fd, const char* what) {
  InAttachFile(in, fd);
  std::string picture;
  SauceRecord record;
  try {
    record = ReadAll(in, picture);
  } catch (const RunFailure&) {
    Fault(what);
  }
  if (!SameRecord(record, expected)) {
    std::fprintf(stderr, "%s: ", what);
    Fault("another record than in memory");
  }
  if (picture != Picture(input, expected, from)) {
    std::fprintf(stderr, "%s: ", what);
    Fault("another picture than in memory");
  }
}


}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  static const int file = ::memfd_create("picture", MFD_CLOEXEC);
  static const int shown = ::memfd_create("info", MFD_CLOEXEC);
  static const int savedOut = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  static const auto buffer = std::make_unique<char[]>(kBuffer);
  if (file < 0 || shown < 0 || savedOut < 0) Fault("no memory file");
  const std::string_view input(reinterpret_cast<const char*>(data) + 2, size - 2);
  const std::size_t from = (data[0] | data[1] << 8) % (input.size() + 1);
  if (::ftruncate(file, 0) != 0 ||
      ::pwrite(file, input.data(), input.size(), 0) != static_cast<ssize_t>(input.size())) {
    Fault("memory file not written");
  }
  const SauceRecord expected = SauceRead(input);
  const std::string path = "/proc/self/fd/" + std::to_string(file);
  InState in;
  InUseBuffer(in, buffer.get(), kBuffer);

  // The file from its start, and from part way.
  Check(input, expected, 0, in, ::open(path.c_str(), O_RDONLY | O_CLOEXEC), "a file");
  const int partWay = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ::lseek(partWay, static_cast<off_t>(from), SEEK_SET);
  Check(input, expected, from, in, partWay, "a file read from part way");

  // A pipe, written whole before it is read.
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) Fault("no pipe");
  if (::fcntl(ends[1], F_SETPIPE_SZ, 1 << 20) >= static_cast<int>(input.size())) {
    for (std::size_t at = 0; at < input.size();) {
      const ssize_t n = ::write(ends[1], input.data() + at, input.size() - at);
      if (n <= 0) Fault("pipe not written");
      at += static_cast<std::size_t>(n);
    }
    ::close(ends[1]);
    Check(input, expected, 0, in, ends[0], "a pipe");
  } else {
    ::close(ends[0]);
    ::close(ends[1]);
  }

  // --info on the file: the table on standard output, every text escaped.
  if (::ftruncate(shown, 0) != 0 || ::lseek(shown, 0, SEEK_SET) != 0) Fault("memory file");
  ::dup2(shown, STDOUT_FILENO);
  const int status = RunConversion({"--info", path});
  ::dup2(savedOut, STDOUT_FILENO);
  std::string table(static_cast<std::size_t>(::lseek(shown, 0, SEEK_CUR)), '\0');
  if (::pread(shown, table.data(), table.size(), 0) != static_cast<ssize_t>(table.size())) {
    Fault("--info not read back");
  }
  if (status != 0 || !table.starts_with(path)) Fault("--info did not show the file");
  if (TerminalUnsafe(table)) Fault("--info wrote bytes that could steer a terminal");

  // The single-file command on the file, its report (if any) kept off the
  // fuzzer's output.
  static const std::string folder = FuzzScratch("sauce", nullptr).string();
  const std::string program = folder + "/out.bas";
  ::unlink(program.c_str());
  ::dup2(shown, STDOUT_FILENO);
  const int converted = RunConversion({"-q", path, program});
  ::dup2(savedOut, STDOUT_FILENO);
  static const auto conv = std::make_unique<Conversion>();
  conv->options.date = "01-01-1970";
  // In memory under the file's name, which the input's format may go by.
  std::string inMemory;
  ConversionSource source;
  source.name = path;
  source.bytes = input;
  ConversionTarget target;
  target.memory = &inMemory;
  const ConversionResult result = Convert(*conv, source, target);
  // A file that is no picture by its first bytes is refused, nothing written.
  if (!result.notArt.empty()) {
    if (converted != 1 || ::access(program.c_str(), F_OK) == 0) {
      Fault("a file that is no picture was not refused");
    }
    return 0;
  }
  if (result.failure && converted != 2) {
    Fault("a failure in memory, none in the command");
  }
  if (converted != 0 && converted != 2) Fault("the command's exit status");
  std::string written(inMemory.size() + 1, '\0');
  const int fd = ::open(program.c_str(), O_RDONLY | O_CLOEXEC);
  const ssize_t n = fd < 0 ? -1 : ::read(fd, written.data(), written.size());
  if (fd >= 0) ::close(fd);
  if (n < 0 || std::string_view(written.data(), static_cast<std::size_t>(n)) != inMemory) {
    Fault("the command wrote another program than memory's");
  }
  std::unique_ptr<DIR, int (*)(DIR*)> list(::opendir(folder.c_str()), ::closedir);
  while (const dirent* entry = list ? ::readdir(list.get()) : nullptr) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != ".." && name != "out.bas") Fault("a file left beside the program");
  }
  return 0;
}
