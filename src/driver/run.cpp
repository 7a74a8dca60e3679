#include "driver/run.h"

#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "batch/batch.h"
#include "common/failure.h"
#include "common/fd_write.h"
#include "common/version.h"
#include "console/console.h"
#include "conversion/conversion.h"
#include "conversion/convert.h"
#include "conversion/sauce_input.h"
#include "driver/command_line.h"
#include "driver/info.h"
#include "driver/usage.h"
#include "files/files.h"
#include "input/input.h"
#include "view/codes.h"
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
  std::string inputName;   ///< first file name, as typed; "-" standard input
  std::string outputName;  ///< second file name, as typed; "-" standard output
  bool live = false;       ///< draw the picture on the terminal (not quiet, TERM not dumb)
  bool toStdout = false;   ///< the program goes to standard output: messages to standard error
  bool quiet = false;      ///< -q/--quiet: no notes
  std::string note;        ///< a note for standard error after the run, without the name; or ""
};

// The note, if any, once the terminal is the terminal's again.
void WriteNote(const DriverState& driver) {
  if (!driver.note.empty() && !driver.quiet) FileReport(driver.inputName, driver.note);
}

// The common end: a line end on the console, both files closed.
int ExitRun(Conversion& conv, int status) {
  ScreenPrintLine(conv.screen, "");
  InClose(conv.in);
  OutClose(conv.out);
  TermEnd();
  return status;
}

// The message of a failed open, then the file's name and the reason. On the
// terminal it is drawn where the cursor stands, the screen otherwise as the
// user left it.
int OpenFailure(Conversion& conv, const DriverState& driver, std::string_view message,
                const std::string& name, std::string_view reason) {
  ScreenColor(conv.screen, 14, 0);
  ScreenPrintLine(conv.screen, "");
  ScreenPrintLine(conv.screen, message);
  ScreenPrintLine(conv.screen, "");
  if (driver.live) {
    std::string text;
    int fg = -1, bg = -1;
    bool blink = false;
    TermAppendColor(text, fg, bg, blink, conv.screen.attr, false, TermWantsTruecolor());
    text += "\r\n";
    text += message;
    text += "\r\n\r\n\r\n\033[0m";
    FdWriteAll(STDOUT_FILENO, text);
  } else {
    FdWriteAll(STDERR_FILENO, message);
    FdWriteAll(STDERR_FILENO, "\n");
  }
  FileReport(name, reason);
  return ExitRun(conv, kExitOpenFailed);
}

// The run after the conversion object exists.
int RunWith(Conversion& conv, const std::vector<std::string>& args) {
  DriverState driver;
  const CommandLine line = ParseCommandLine(args);
  // A terminal that takes no escape codes gets plain text, like a file.
  const char* termName = std::getenv("TERM");
  driver.live = ::isatty(STDOUT_FILENO) == 1 &&
                (termName == nullptr || std::string_view(termName) != "dumb");
  TermReset();

  if (line.help) return ShowUsage(conv.screen, driver.live);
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
  if (line.info) return ShowSauceInfo(line.names);

  driver.inputName = line.names.size() > 0 ? line.names[0] : "";
  driver.outputName = line.names.size() > 1 ? line.names[1] : "";
  // Standard output as the output carries the program's bytes and nothing else.
  driver.toStdout = driver.outputName == "-";
  driver.live = driver.live && !line.quiet && !driver.toStdout;
  driver.quiet = line.quiet;
  // QB64's forms are no QBasic or GW-BASIC: the classic forms leave them out.
  conv.qb64 = line.qb64 && !line.classic && !line.gw;
  conv.allowMultiple = line.allowMultiple;
  conv.allowColor = line.allowColor;
  // --gw is --classic and more: with both, the program is for GW-BASIC.
  conv.form = line.gw        ? ProgramForm::kGw
              : line.classic ? ProgramForm::kClassic
                             : ProgramForm::kDefault;

  // With an output folder, every input is converted into it with these options.
  if (!line.outputDir.empty()) {
    BatchOptions batch;
    batch.outputDir = line.outputDir;
    batch.inputs = line.names;
    batch.all = line.all;
    batch.force = line.force;
    batch.quiet = line.quiet;
    batch.noSauce = line.noSauce;
    batch.ice = line.ice;
    return RunBatch(batch, conv);
  }

  // A failed write past the file size limit is reported, not a silent death;
  // so is one to a closed pipe.
  std::signal(SIGXFSZ, SIG_IGN);
  std::signal(SIGPIPE, SIG_IGN);

  try {
    ScreenColor(conv.screen, 7, 0);
    ScreenClear(conv.screen);

    const FileOpened input = FileOpenInput(driver.inputName);
    if (input.fd < 0) {
      return OpenFailure(conv, driver, kInputFailure, driver.inputName, input.reason);
    }
    InAttachFile(conv.in, input.fd);
    const FileId inputs[] = {FileIdOf(input.st)};
    const FileOpened output = FileOpenOutput(driver.outputName, line.force, inputs);
    if (output.fd < 0) {
      return OpenFailure(conv, driver, kOutputFailure, driver.outputName, output.reason);
    }
    OutAttachFile(conv.out, output.fd);

    // Both files are open: only now is the terminal cleared and drawn on.
    if (driver.live) {
      TermBegin(STDOUT_FILENO, conv.screen);
      conv.in.chunk = kLiveChunk;
      conv.in.onRefill = TermRefresh;
    }

    // The picture ends before its SAUCE record, which names its makers in
    // the header and may ask for bright backgrounds instead of blinking.
    const SauceRecord record = ConversionUseSauce(conv, line.noSauce, line.ice);
    term.iceColors = conv.iceColors;
    driver.note = SauceWidthNote(record);

    // A large file is converted over threads, with the same output; the
    // live view draws as it goes, so it keeps to one. Standard input is
    // read from where it stands, so over threads only from its start.
    const bool threads =
        !driver.live && (driver.inputName != "-" || ::lseek(input.fd, 0, SEEK_CUR) == 0);
    ConvertFile(conv, HeaderDate(), threads);
    const int status = ExitRun(conv, kExitConverted);
    WriteNote(driver);
    // Once, after the picture: the limits of the classic BASICs the program breaks.
    const std::string note = ClassicLimitNote(conv);
    if (!note.empty() && !line.quiet) FileReport(driver.outputName, note);
    return status;
  } catch (const RunFailure& failure) {
    // Statements already placed stay in the file; pending text is lost.
    OutAbandon(conv.out);
    InClose(conv.in);
    TermEnd();
    FdWriteAll(driver.toStdout ? STDERR_FILENO : STDOUT_FILENO, FailureReport(failure));
    if (failure.err != 0) {
      FileReport(failure.site == FailureSite::kWriter ? driver.outputName : driver.inputName,
                 std::strerror(failure.err));
    }
    WriteNote(driver);
    if (!driver.toStdout && ::isatty(STDIN_FILENO) == 1 && ::isatty(STDOUT_FILENO) == 1) {
      TermKeyPrompt();
    }
    return kExitRunFailed;
  }
}

}  // namespace

int RunConversion(const std::vector<std::string>& args) {
  const auto conv = std::make_unique<Conversion>();
  return RunWith(*conv, args);
}
