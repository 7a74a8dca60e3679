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
#include "driver/command_line.h"
#include "driver/input.h"
#include "driver/parallel.h"
#include "driver/usage.h"
#include "files/files.h"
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

// The message of a failed open, then the file's name and the reason. On the
// terminal it is drawn where the cursor stands, the screen otherwise as the
// user left it.
int OpenFailure(std::string_view message, const std::string& name, std::string_view reason) {
  ScreenColor(14, 0);
  ScreenPrintLine("");
  ScreenPrintLine(message);
  ScreenPrintLine("");
  if (driver.live) {
    std::string text;
    int fg = -1, bg = -1, blink = 0;
    TermAppendColor(text, fg, bg, blink, screen.attr, false, TermWantsTruecolor());
    text += "\r\n";
    text += message;
    text += "\r\n\r\n\r\n\033[0m";
    FdWriteAll(STDOUT_FILENO, text);
  } else {
    FdWriteAll(STDERR_FILENO, message);
    FdWriteAll(STDERR_FILENO, "\n");
  }
  FileReport(name, reason);
  return ExitRun(kExitOpenFailed);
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
  OutWrite(first);
  std::string by = " by MURALIX v";
  by += kVersion;
  OutWriteLine(by);
  OutWriteLine("' It redraws an ANSI art picture on an 80x25 colour text screen.");
  OutWriteLine("' Run it with a QBasic-compatible BASIC.");
  OutWriteLine("");
  OutWriteLine("COLOR 7, 0: CLS");
}

void ConvertInput() {
  while (!InAtEnd()) ProcessChars(InReadRun());
  PrintText("", 1);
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
                   std::string_view date, std::string& output, const ParallelPlan* plan) {
  ConversionReset();
  writer.allowMultiple = allowMultiple;
  writer.allowColor = allowColor;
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
  const CommandLine line = ParseCommandLine(args);
  // A terminal that takes no escape codes gets plain text, like a file.
  const char* termName = std::getenv("TERM");
  driver.live = ::isatty(STDOUT_FILENO) == 1 &&
                (termName == nullptr || std::string_view(termName) != "dumb");
  ConversionReset();

  if (line.help) return ShowUsage();
  if (line.version) {
    std::string version = "MURALIX v";
    version += kVersion;
    version += "\n";
    FdWriteAll(STDOUT_FILENO, version);
    return kExitConverted;
  }
  if (!line.error.empty()) {
    FdWriteAll(STDERR_FILENO, line.error + "\n");
    return kExitUsage;
  }
  if (!line.outputDir.empty()) {
    FileReport(line.outputDir, "converting into an output folder is not available yet");
    return kExitUsage;
  }

  driver.inputName = line.names.size() > 0 ? line.names[0] : "";
  driver.outputName = line.names.size() > 1 ? line.names[1] : "";
  // Standard output as the output carries the program's bytes and nothing else.
  driver.toStdout = driver.outputName == "-";
  driver.live = driver.live && !line.quiet && !driver.toStdout;
  writer.allowMultiple = line.allowMultiple ? 1 : 0;
  writer.allowColor = line.allowColor ? 1 : 0;

  // A failed write past the file size limit is reported, not a silent death;
  // so is one to a closed pipe.
  std::signal(SIGXFSZ, SIG_IGN);
  std::signal(SIGPIPE, SIG_IGN);

  try {
    ScreenColor(7, 0);
    ScreenClear();

    const FileOpened input = FileOpenInput(driver.inputName);
    if (input.fd < 0) return OpenFailure(kInputFailure, driver.inputName, input.reason);
    InAttachFile(input.fd);
    const FileId inputs[] = {FileIdOf(input.st)};
    const FileOpened output = FileOpenOutput(driver.outputName, line.force, inputs);
    if (output.fd < 0) return OpenFailure(kOutputFailure, driver.outputName, output.reason);
    OutAttachFile(output.fd);

    // Both files are open: only now is the terminal cleared and drawn on.
    if (driver.live) {
      TermBegin(STDOUT_FILENO);
      in.chunk = kLiveChunk;
      in.onRefill = TermRefresh;
    }

    WriteHeader(HeaderDate());
    // A large file is converted over threads, with the same output; the
    // live view draws as it goes, so it keeps to one. Standard input is
    // read from where it stands, so only from its start.
    const bool threads = !driver.live && S_ISREG(input.st.st_mode) &&
                         (driver.inputName != "-" || ::lseek(input.fd, 0, SEEK_CUR) == 0);
    const ParallelPlan plan =
        threads ? PlanParallel(static_cast<std::size_t>(input.st.st_size)) : PlanParallel(0);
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
    FdWriteAll(driver.toStdout ? STDERR_FILENO : STDOUT_FILENO, FailureReport(failure));
    if (failure.err != 0) {
      FileReport(failure.site == FailureSite::kWriter ? driver.outputName : driver.inputName,
                 std::strerror(failure.err));
    }
    if (!driver.toStdout && ::isatty(STDIN_FILENO) == 1 && ::isatty(STDOUT_FILENO) == 1) {
      TermKeyPrompt();
    }
    return kExitRunFailed;
  }
}
