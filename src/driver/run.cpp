#include "driver/run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "common/failure.h"
#include "common/fd_write.h"
#include "common/text.h"
#include "console/console.h"
#include "console/terminal.h"
#include "driver/input.h"
#include "driver/parallel.h"
#include "driver/usage.h"
#include "interpreter/interpreter.h"
#include "writer/output.h"
#include "writer/writer.h"

DriverState driver;

namespace {

constexpr std::string_view kInputFailure = " ERROR: Unable to open input file! ";
constexpr std::string_view kOutputFailure = " ERROR: Unable to open output file! ";

// Read size while the picture is drawn live: small enough that it builds up
// on the terminal, large enough that refreshes stay rare.
constexpr std::size_t kLiveChunk = 4096;

// The common end: a line end on the console, both files closed.
int ExitRun(int status) {
  ScreenPrintLine("");
  InClose();
  OutClose();
  TermEnd();
  return status;
}

int OpenFailure(std::string_view message) {
  ScreenColor(14, 0);
  ScreenPrintLine("");
  ScreenPrintLine(message);
  ScreenPrintLine("");
  if (!driver.live) {
    FdWriteAll(STDERR_FILENO, message);
    FdWriteAll(STDERR_FILENO, "\n");
  }
  return ExitRun(kExitOpenFailed);
}

bool IsBlankArgument(const std::string& arg) {
  return arg.find_first_not_of(' ') == std::string::npos;
}

// Opens the output without truncating it, so that a second name for the
// input (a link, "./", "dir/../") is caught by identity before any harm.
int OpenOutput(const struct stat& input) {
  const int fd = ::open(driver.outputName.c_str(),
                        O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) return -1;
  struct stat st;
  if (::fstat(fd, &st) != 0 || (st.st_dev == input.st_dev && st.st_ino == input.st_ino) ||
      (S_ISREG(st.st_mode) && st.st_size != 0 && ::ftruncate(fd, 0) != 0)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

void ConversionReset() {
  TextReset();
  ScreenReset();
  WriterReset();
  InterpreterReset();
  InReset();
  OutReset();
  TermReset();
}

std::string HeaderDate() {
  std::time_t now = std::time(nullptr);
  struct tm parts {};
  bool utc = false;
  if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH"); epoch != nullptr && *epoch != '\0') {
    char* end = nullptr;
    errno = 0;
    const long long seconds = std::strtoll(epoch, &end, 10);
    if (errno == 0 && *end == '\0' && std::isdigit(static_cast<unsigned char>(*epoch))) {
      now = static_cast<std::time_t>(seconds);
      utc = true;
    }
  }
  const bool ok = utc ? ::gmtime_r(&now, &parts) != nullptr : ::localtime_r(&now, &parts) != nullptr;
  char text[32] = "01-01-1970";
  if (ok) {
    std::snprintf(text, sizeof text, "%02d-%02d-%04d", parts.tm_mon + 1, parts.tm_mday,
                  parts.tm_year + 1900);
  }
  return text;
}

void WriteHeader(std::string_view date) {
  std::string first = "' This BASIC program was created on ";
  first += date;
  first += " by MURALIX v";
  first += kVersion;
  // GW-BASIC takes no line without a number, and shows the function keys on
  // row 25 until KEY OFF.
  const bool gw = writer.form == ProgramForm::kGw;
  const std::string_view lines[] = {
      first,
      "' It redraws an ANSI art picture on an 80x25 colour text screen.",
      gw ? "' Run it with GW-BASIC, BASICA or PC-BASIC." : "' Run it with a QBasic-compatible BASIC.",
      gw ? "'" : "",
      gw ? "KEY OFF: COLOR 7, 0: CLS" : "COLOR 7, 0: CLS",
  };
  for (std::string_view line : lines) {
    if (writer.form == ProgramForm::kDefault) {
      OutWriteLine(line);
    } else {
      ClassicWriteLine(line);
    }
  }
}

void ConvertInput() {
  while (!InAtEnd()) ProcessChars(InReadRun());
  PrintText("", 1);
  WriterEnd();
}

namespace {

std::size_t ReadFile(void*, char* buffer, std::size_t size, std::uint64_t offset) {
  return InReadAt(buffer, size, offset);
}

std::size_t ReadMemory(void* source, char* buffer, std::size_t size, std::uint64_t offset) {
  const auto& input = *static_cast<const std::string_view*>(source);
  if (offset >= input.size()) return 0;
  const std::size_t n = std::min<std::size_t>(size, input.size() - static_cast<std::size_t>(offset));
  std::memcpy(buffer, input.data() + offset, n);
  return n;
}

}  // namespace

void ConvertMemory(std::string_view input, int allowMultiple, int allowColor,
                   std::string_view date, std::string& output, const ParallelPlan* plan,
                   ProgramForm form) {
  ConversionReset();
  writer.allowMultiple = allowMultiple;
  writer.allowColor = allowColor;
  writer.form = form;
  // Line numbers and the classic limits follow the lines in order: one thread.
  if (form != ProgramForm::kDefault) plan = nullptr;
  ScreenColor(7, 0);
  ScreenClear();
  InAttachMemory(input);
  OutAttachMemory(&output);
  try {
    WriteHeader(date);
    if (plan != nullptr) {
      ConvertParallel(*plan, ReadMemory, &input);
    } else {
      ConvertInput();
    }
    OutClose();
  } catch (...) {
    OutAbandon();
    throw;
  }
}

int RunConversion(const std::vector<std::string>& args) {
  driver = DriverState{};
  // A terminal that takes no escape codes gets plain text, like a file.
  const char* termName = std::getenv("TERM");
  driver.live = ::isatty(STDOUT_FILENO) == 1 &&
                (termName == nullptr || std::string_view(termName) != "dumb");
  ConversionReset();

  bool allBlank = true;
  for (const std::string& arg : args) allBlank = allBlank && IsBlankArgument(arg);
  if (allBlank || (args.size() == 1 && (args[0] == "-h" || args[0] == "--help"))) {
    return ShowUsage();
  }
  if (args.size() == 1 && args[0] == "--version") {
    std::string version = "MURALIX v";
    version += kVersion;
    version += "\n";
    FdWriteAll(STDOUT_FILENO, version);
    return kExitConverted;
  }

  // The first two arguments are the names, taken whole; every further word
  // may carry switches, found anywhere in the words as upper-cased text.
  driver.inputName = args.size() > 0 ? args[0] : "";
  driver.outputName = args.size() > 1 ? args[1] : "";
  std::string switches;
  for (std::size_t i = 2; i < args.size(); ++i) {
    switches += ' ';
    for (char c : args[i]) switches += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  writer.allowMultiple = switches.find("/L") == std::string::npos ? 1 : 0;
  writer.allowColor = switches.find("/B") == std::string::npos ? 1 : 0;

  // A failed write past the file size limit is reported, not a silent death;
  // so is one to a closed pipe.
  std::signal(SIGXFSZ, SIG_IGN);
  std::signal(SIGPIPE, SIG_IGN);

  try {
    ScreenColor(7, 0);
    ScreenClear();
    if (driver.live) TermBegin(STDOUT_FILENO);

    const int inFd = ::open(driver.inputName.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    struct stat inStat;
    if (inFd < 0) return OpenFailure(kInputFailure);
    if (::fstat(inFd, &inStat) != 0 || S_ISDIR(inStat.st_mode)) {
      ::close(inFd);
      return OpenFailure(kInputFailure);
    }
    InAttachFile(inFd);
    if (term.active) {
      in.chunk = kLiveChunk;
      in.onRefill = TermRefresh;
    }

    const int outFd = OpenOutput(inStat);
    if (outFd < 0) return OpenFailure(kOutputFailure);
    OutAttachFile(outFd);

    WriteHeader(HeaderDate());
    // A large file is converted over threads, with the same output; the
    // live view draws as it goes, so it keeps to one.
    const ParallelPlan plan =
        driver.live || !S_ISREG(inStat.st_mode) ? PlanParallel(0)
                                                : PlanParallel(static_cast<std::size_t>(inStat.st_size));
    if (plan.workers > 0) {
      ConvertParallel(plan, ReadFile, nullptr);
    } else {
      ConvertInput();
    }
    return ExitRun(kExitConverted);
  } catch (const RunFailure& failure) {
    // Statements already placed stay in the file; pending text is lost.
    OutAbandon();
    InClose();
    TermEnd();
    FdWriteAll(STDOUT_FILENO, FailureReport(failure));
    if (::isatty(STDIN_FILENO) == 1 && ::isatty(STDOUT_FILENO) == 1) TermKeyPrompt();
    return kExitRunFailed;
  }
}
