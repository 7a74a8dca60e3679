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
#include <memory>

#include "common/failure.h"
#include "common/fd_write.h"
#include "common/version.h"
#include "console/console.h"
#include "conversion/conversion.h"
#include "conversion/convert.h"
#include "driver/usage.h"
#include "input/input.h"
#include "view/tty.h"
#include "view/view.h"
#include "writer/classic.h"
#include "writer/output.h"

namespace {

constexpr std::string_view kInputFailure = " ERROR: Unable to open input file! ";
constexpr std::string_view kOutputFailure = " ERROR: Unable to open output file! ";

// Read size while the picture is drawn live: small enough that it builds up
// on the terminal, large enough that refreshes stay rare.
constexpr std::size_t kLiveChunk = 4096;

// What the driver knows of its one run.
struct DriverState {
  std::string inputName;   ///< first argument, as typed
  std::string outputName;  ///< second argument, as typed
  bool live = false;       ///< standard output is a terminal: draw the picture on it
};

// The common end: a line end on the console, both files closed.
int ExitRun(Conversion& conv, int status) {
  ScreenPrintLine(conv.screen, "");
  InClose(conv.in);
  OutClose(conv.out);
  TermEnd();
  return status;
}

int OpenFailure(Conversion& conv, const DriverState& driver, std::string_view message) {
  ScreenColor(conv.screen, 14, 0);
  ScreenPrintLine(conv.screen, "");
  ScreenPrintLine(conv.screen, message);
  ScreenPrintLine(conv.screen, "");
  if (!driver.live) {
    FdWriteAll(STDERR_FILENO, message);
    FdWriteAll(STDERR_FILENO, "\n");
  }
  return ExitRun(conv, kExitOpenFailed);
}

bool IsBlankArgument(const std::string& arg) {
  return arg.find_first_not_of(' ') == std::string::npos;
}

// Opens the output without truncating it, so that a second name for the
// input (a link, "./", "dir/../") is caught by identity before any harm.
int OpenOutput(const DriverState& driver, const struct stat& input) {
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

// The run after the conversion object exists.
int RunWith(Conversion& conv, const std::vector<std::string>& args) {
  DriverState driver;
  // A terminal that takes no escape codes gets plain text, like a file.
  const char* termName = std::getenv("TERM");
  driver.live = ::isatty(STDOUT_FILENO) == 1 &&
                (termName == nullptr || std::string_view(termName) != "dumb");
  TermReset();

  bool allBlank = true;
  for (const std::string& arg : args) allBlank = allBlank && IsBlankArgument(arg);
  if (allBlank || (args.size() == 1 && (args[0] == "-h" || args[0] == "--help"))) {
    return ShowUsage(conv.screen, driver.live);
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
  conv.allowMultiple = switches.find("/L") == std::string::npos;
  conv.allowColor = switches.find("/B") == std::string::npos;

  // A failed write past the file size limit is reported, not a silent death;
  // so is one to a closed pipe.
  std::signal(SIGXFSZ, SIG_IGN);
  std::signal(SIGPIPE, SIG_IGN);

  try {
    ScreenColor(conv.screen, 7, 0);
    ScreenClear(conv.screen);
    if (driver.live) TermBegin(STDOUT_FILENO, conv.screen);

    const int inFd = ::open(driver.inputName.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    struct stat inStat;
    if (inFd < 0) return OpenFailure(conv, driver, kInputFailure);
    if (::fstat(inFd, &inStat) != 0 || S_ISDIR(inStat.st_mode)) {
      ::close(inFd);
      return OpenFailure(conv, driver, kInputFailure);
    }
    InAttachFile(conv.in, inFd);
    if (term.active) {
      conv.in.chunk = kLiveChunk;
      conv.in.onRefill = TermRefresh;
    }

    const int outFd = OpenOutput(driver, inStat);
    if (outFd < 0) return OpenFailure(conv, driver, kOutputFailure);
    OutAttachFile(conv.out, outFd);

    // A large file is converted over threads, with the same output; the
    // live view draws as it goes, so it keeps to one.
    ConvertFile(conv, HeaderDate(), !driver.live);
    const int status = ExitRun(conv, kExitConverted);
    // Once, after the picture: the limits of the classic BASICs the program breaks.
    const std::string note = ClassicLimitNote(conv);
    if (!note.empty()) FdWriteAll(STDERR_FILENO, "muralix: " + driver.outputName + ": " + note + "\n");
    return status;
  } catch (const RunFailure& failure) {
    // Statements already placed stay in the file; pending text is lost.
    OutAbandon(conv.out);
    InClose(conv.in);
    TermEnd();
    FdWriteAll(STDOUT_FILENO, FailureReport(failure));
    if (::isatty(STDIN_FILENO) == 1 && ::isatty(STDOUT_FILENO) == 1) TermKeyPrompt();
    return kExitRunFailed;
  }
}

}  // namespace

int RunConversion(const std::vector<std::string>& args) {
  const auto conv = std::make_unique<Conversion>();
  return RunWith(*conv, args);
}
