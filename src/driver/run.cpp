#include "driver/run.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>

#include "batch/batch.h"
#include "common/failure.h"
#include "common/fd_write.h"
#include "common/options.h"
#include "common/version.h"
#include "console/console.h"
#include "conversion/conversion.h"
#include "conversion/convert.h"
#include "conversion/parallel.h"
#include "driver/command_line.h"
#include "driver/environment.h"
#include "driver/info.h"
#include "driver/usage.h"
#include "files/files.h"
#include "formats/formats.h"
#include "view/codes.h"
#include "view/tty.h"
#include "view/view.h"

namespace {

constexpr std::string_view kInputFailure = " ERROR: Unable to open input file! ";
constexpr std::string_view kOutputFailure = " ERROR: Unable to open output file! ";

constexpr std::string_view kNoInputNamed =
    "muralix: no input file was named; - as INPUT reads standard input\n";
constexpr std::string_view kNoOutputNamed =
    "muralix: no output file was named; - as OUTPUT writes the program to standard output\n";

// Read size while the picture is drawn live: small enough that it builds up
// on the terminal, large enough that refreshes stay rare.
constexpr std::size_t kLiveChunk = 4096;

// The run of one input into one output.
struct DriverRun {
  DriverRun(Conversion& c, TermState& v) : conv(c), view(v) {}
  Conversion& conv;
  TermState& view;
  std::string inputName;   ///< first file name, as typed; "-" standard input
  std::string outputName;  ///< second file name, as typed; "-" standard output
  bool live = false;       ///< the picture drawn on the terminal
  bool toStdout = false;   ///< the program goes to standard output: messages to standard error
  bool quiet = false;      ///< -q/--quiet: no notes
  bool truecolor = false;  ///< the terminal takes 24-bit colour
};

// The options of every conversion of the run.
Options DriverOptions(const CommandLine& line, const DriverEnvironment& env) {
  Options options;
  options.allowMultiple = line.allowMultiple;
  options.allowColor = line.allowColor;
  // --gw is --classic and more: with both, the program is for GW-BASIC.
  options.form = line.gw        ? ProgramForm::kGw
                 : line.classic ? ProgramForm::kClassic
                                : ProgramForm::kDefault;
  // QB64's forms are no QBasic or GW-BASIC: the classic forms leave them out.
  options.qb64 = line.qb64 && options.form == ProgramForm::kDefault;
  options.ice = line.ice;
  options.noSauce = line.noSauce;
  options.date = DriverHeaderDate(env.sourceDateEpoch);
  options.threads = ParallelThreads(DriverWantedThreads(env.threads));
  options.format = line.format;
  options.width = line.width;
  return options;
}

int DriverShowVersion() {
  std::string version = "MURALIX v";
  version += kVersion;
  version += "\n";
  FdWriteAll(STDOUT_FILENO, version);
  return kExitConverted;
}

// --format list: each format's name and what it is.
int DriverListFormats() {
  std::string list;
  for (const FormatName& format : FormatNames()) {
    list += format.name;
    list.append(10 - format.name.size(), ' ');
    list += format.title;
    list += '\n';
  }
  FdWriteAll(STDOUT_FILENO, list);
  return kExitConverted;
}

int DriverUsageError(const std::string& error) {
  FdWriteAll(STDERR_FILENO, error + "\n");
  return kExitUsage;
}

// The common end: a line end on the console, the terminal left clean.
int ExitRun(DriverRun& run, int status) {
  ScreenPrintLine(run.conv.screen, "");
  TermEnd(run.view);
  return status;
}

// The message of a failed open, then the file's name and the reason. On the
// terminal it is drawn where the cursor stands, the screen otherwise as the
// user left it.
int OpenFailure(DriverRun& run, std::string_view message, const std::string& name,
                std::string_view reason) {
  ScreenState& screen = run.conv.screen;
  ScreenColor(screen, 14, 0);
  ScreenPrintLine(screen, "");
  ScreenPrintLine(screen, message);
  ScreenPrintLine(screen, "");
  if (run.live) {
    std::string text;
    int fg = -1, bg = -1;
    bool blink = false;
    TermAppendColor(text, fg, bg, blink, screen.attr, false, run.truecolor);
    text += "\r\n";
    text += message;
    text += "\r\n\r\n\r\n\033[0m";
    FdWriteAll(STDOUT_FILENO, text);
  } else {
    FdWriteAll(STDERR_FILENO, message);
    FdWriteAll(STDERR_FILENO, "\n");
  }
  if (!name.empty()) {
    FileReport(name, reason);
  } else {
    // No name at all is no file's fault: say what was left out, and the name
    // that means a standard stream.
    FdWriteAll(STDERR_FILENO, message == kInputFailure ? kNoInputNamed : kNoOutputNamed);
  }
  return ExitRun(run, kExitOpenFailed);
}

// The notes of a conversion, each naming the file it is about.
void DriverNotes(const DriverRun& run, const ConversionResult& result) {
  if (run.quiet) return;
  for (const ConversionNote& note : result.notes) {
    FileReport(note.onProgram ? run.outputName : run.inputName, note.text);
  }
}

// A run-time failure: its report, the file and the system's reason when a
// read or write failed, and the key prompt on a terminal.
int DriverRunFailure(DriverRun& run, const RunFailure& failure) {
  TermEnd(run.view);
  FdWriteAll(run.toStdout ? STDERR_FILENO : STDOUT_FILENO, FailureReport(failure));
  if (failure.err != 0) {
    FileReport(failure.site == FailureSite::kWriter ? run.outputName : run.inputName,
               std::strerror(failure.err));
  }
  return kExitRunFailed;
}

// One input into one output: the console reset, both files opened, the
// terminal taken, the conversion, the notes.
int DriverConvertOne(DriverRun& run, const CommandLine& line) {
  // A failed write past the file size limit is reported, not a silent death;
  // so is one to a closed pipe.
  std::signal(SIGXFSZ, SIG_IGN);
  std::signal(SIGPIPE, SIG_IGN);
  ConversionReset(run.conv);

  const FileOpened input = FileOpenInput(run.inputName);
  if (input.fd < 0) return OpenFailure(run, kInputFailure, run.inputName, input.reason);
  const FileId inputs[] = {FileIdOf(input.st)};
  const FileOpened output = FileOpenOutput(run.outputName, line.force, inputs);
  if (output.fd < 0) {
    ::close(input.fd);
    return OpenFailure(run, kOutputFailure, run.outputName, output.reason);
  }

  ConversionSource source;
  source.name = run.inputName;
  source.fd = input.fd;
  // A large file is converted over threads, with the same output; the live
  // view draws as it goes, so it keeps to one. Standard input is read from
  // where it stands, so over threads only from its start.
  source.threads = !run.live && (run.inputName != "-" || ::lseek(input.fd, 0, SEEK_CUR) == 0);
  // Both files are open: only now is the terminal cleared and drawn on.
  if (run.live) {
    TermBegin(run.view, STDOUT_FILENO, run.conv.screen, run.truecolor);
    run.view.iceSource = &run.conv.header.ice;
    source.chunk = kLiveChunk;
    source.onRefill = TermRefreshHook;
    source.refillContext = &run.view;
  }
  ConversionTarget target;
  target.fd = output.fd;
  // The picture ends before its SAUCE record, which may ask for bright
  // backgrounds instead of blinking: the view shows what the program will.
  const ConversionResult result = Convert(run.conv, source, target);
  if (result.failure) {
    const int status = DriverRunFailure(run, *result.failure);
    DriverNotes(run, result);
    if (!run.toStdout && ::isatty(STDIN_FILENO) == 1 && ::isatty(STDOUT_FILENO) == 1) {
      TermKeyPrompt();
    }
    return status;
  }
  const int status = ExitRun(run, kExitConverted);
  DriverNotes(run, result);
  return status;
}

}  // namespace

int RunConversion(const std::vector<std::string>& args) {
  const DriverEnvironment env = DriverReadEnvironment();
  const CommandLine line = ParseCommandLine(args);
  // A terminal that takes no escape codes gets plain text, like a file.
  const bool terminal = ::isatty(STDOUT_FILENO) == 1 && !env.dumbTerminal;
  const auto conv = std::make_unique<Conversion>();
  const auto view = std::make_unique<TermState>();
  TermReset(*view);

  if (line.usage) return ShowUsage(conv->screen, terminal, env.truecolor);
  if (line.help) return ShowHelp();
  if (line.version) return DriverShowVersion();
  if (!line.error.empty()) return DriverUsageError(line.error);
  if (line.formatList) return DriverListFormats();
  if (line.info) return ShowSauceInfo(line.names, line.format);

  conv->options = DriverOptions(line, env);
  // With an output folder, every input is converted into it with these options.
  if (!line.outputDir.empty()) {
    BatchOptions batch;
    batch.outputDir = line.outputDir;
    batch.inputs = line.names;
    batch.all = line.all;
    batch.force = line.force;
    batch.quiet = line.quiet;
    batch.terminal = ::isatty(STDERR_FILENO) == 1 && !env.dumbTerminal;
    return RunBatch(batch, conv->options);
  }

  DriverRun run(*conv, *view);
  run.inputName = line.names.size() > 0 ? line.names[0] : "";
  run.outputName = line.names.size() > 1 ? line.names[1] : "";
  // Standard output as the output carries the program's bytes and nothing else.
  run.toStdout = run.outputName == "-";
  run.live = terminal && !line.quiet && !run.toStdout;
  run.quiet = line.quiet;
  run.truecolor = env.truecolor;
  return DriverConvertOne(run, line);
}
