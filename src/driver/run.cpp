#include "driver/run.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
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
#include "files/parts.h"
#include "files/temp.h"
#include "formats/formats.h"
#include "outputs/outputs.h"
#include "view/codes.h"
#include "view/tty.h"
#include "view/view.h"
#include "writer/chain.h"
#include "writer/output.h"

namespace {

constexpr std::string_view kInputFailure = " ERROR: Unable to open input file! ";
constexpr std::string_view kOutputFailure = " ERROR: Unable to open output file! ";

constexpr std::string_view kNoInputNamed =
    "muralix: no input file was named; - as INPUT reads standard input\n";
constexpr std::string_view kNoOutputNamed =
    "muralix: no output file was named; - as OUTPUT writes the program to standard output\n";

// The most of a stream (a pipe, a terminal) held in memory before it is
// converted, so that its SAUCE record settles the header however the bytes
// arrive.
constexpr std::size_t kStreamHold = 64 << 20;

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
  /// While a stream is held before its conversion: the picture drawn from it
  /// as it comes, into no program, for the live view.
  std::unique_ptr<Conversion> preview;
  bool previewEnded = false;  ///< the preview's input ended, or it failed: it draws no more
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
  options.scroll = line.scroll;
  options.baud = line.baud;
  // A batch names each picture's SUB from its file name.
  if (line.outputDir.empty()) options.subName = line.subName;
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

// Before each read of the input: the live view brought up to date.
void DriverRefresh(void* context) { TermRefresh(static_cast<DriverRun*>(context)->view); }

// A block of a stream that is being held: drawn at once in the preview, so
// the picture builds up on the terminal as its bytes arrive; the program
// comes from the whole stream afterwards.
void DriverPreview(void* context, std::string_view bytes) {
  DriverRun& run = *static_cast<DriverRun*>(context);
  if (run.previewEnded) return;
  try {
    if (run.preview == nullptr) {
      // It reads only what it is given and writes into no output.
      run.preview = std::make_unique<Conversion>(0, 8 << 10);
      run.preview->options = run.conv.options;
      ConversionReset(*run.preview);
      ConvertFeedBegin(*run.preview, run.inputName, bytes);
      run.view.screen = &run.preview->screen;
    }
    run.previewEnded = !ConvertFeed(*run.preview, bytes);
  } catch (...) {
    // The conversion itself meets the same failure and reports it.
    run.previewEnded = true;
  }
  TermRefresh(run.view);
}

// The common end: a line end on the console, the terminal left clean.
int ExitRun(DriverRun& run, int status) {
  // The view keeps the picture's last screen, as the program leaves it.
  TermEnd(run.view);
  ScreenPrintLine(run.conv.screen, "");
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
  if (result.lateRecord) {
    FileReport(run.inputName,
               "its SAUCE record came after the first 64 MiB of the stream, too late for the "
               "program's header: line 2 names no makers, and no line turns iCE colours on or "
               "sets the title (--ice gives iCE colours; a file by name reads the record first)");
  }
}

// A run-time failure: its report; on a terminal that shows the picture and
// takes keys, the key prompt, after which the picture is shown again; then
// the file and the system's reason of a failed read or write, or where in
// the input the picture failed, below it.
int DriverRunFailure(DriverRun& run, const ConversionResult& result) {
  const RunFailure& failure = *result.failure;
  TermEnd(run.view);
  FdWriteAll(run.toStdout ? STDERR_FILENO : STDOUT_FILENO, FailureReport(failure));
  if (!run.toStdout && ::isatty(STDIN_FILENO) == 1 && ::isatty(STDOUT_FILENO) == 1) {
    TermKeyPrompt();
    if (run.live) TermShowAgain(run.view);
  }
  if (failure.err != 0) {
    FileReport(failure.site == FailureSite::kWriter ? run.outputName : run.inputName,
               std::strerror(failure.err));
  } else if (failure.located) {
    FileReport(run.inputName, ConversionFailureText(failure));
  }
  DriverNotes(run, result);
  return kExitRunFailed;
}

// The parts after the first of a program that may be chained: written
// beside the output, or refused when the output is a stream.
struct DriverParts {
  ChainOutput chain;
  PartFiles files;
  FileId input;
  bool stream = false;   // the output is standard output or a device: it holds one part
  bool refused = false;  // the program needed a second part on a stream
  bool behind = true;    // the parts are written behind the conversion, on a thread
};

bool DriverIsInput(const void* context, FileId id) {
  const FileId& input = *static_cast<const FileId*>(context);
  return input.dev == id.dev && input.ino == id.ino;
}

// The folder of the output, for its parts; -1 with errno set.
int DriverOpenFolder(const std::string& folder) {
  int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#ifdef O_PATH
  // Enough to make and rename files in it, also without read permission.
  flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#endif
  return ::open(folder.empty() ? "." : folder.c_str(), flags);
}

// Ends a part and opens the next, under the output guard; the failure of
// an open, or of a stream that cannot hold it, is thrown, its reason kept.
void DriverNextPart(void* context, OutState& out, std::size_t, const std::string& name) {
  DriverParts& parts = *static_cast<DriverParts*>(context);
  if (parts.stream) {
    parts.refused = true;
    Fail(FailureCode::kPathFileAccessError, FailureSite::kWriter);
  }
  OutClose(out);
  if (parts.files.folderFd < 0) {
    const int folderFd = DriverOpenFolder(parts.files.folder);
    if (folderFd < 0) {
      parts.files.failedName = parts.files.folder + name;
      parts.files.failedReason = std::strerror(errno);
      Fail(FailureCode::kPathFileAccessError, FailureSite::kWriter);
    }
    PartsBegin(parts.files, folderFd, parts.files.folder);
  }
  if (parts.behind) {
    // A part refused or cut short behind ends the conversion here, as it
    // would have where it was written.
    const int failure = PartsBehindFailure(parts.files);
    if (failure < 0) Fail(FailureCode::kPathFileAccessError, FailureSite::kWriter);
    if (failure > 0) FailIo(failure, FailureSite::kWriter);
    if (std::string* part = PartsNextBehind(parts.files, name)) {
      OutAttachMemory(out, part);
      return;
    }
    parts.behind = false;
  }
  const int fd = PartsOpen(parts.files, name);
  if (fd < 0) Fail(FailureCode::kPathFileAccessError, FailureSite::kWriter);
  OutAttachFile(out, fd);
}

// Sets up the parts of a program that may be chained into `output`, the
// file `name` opened.
void DriverBeginParts(DriverParts& parts, const std::string& name, const FileOpened& output,
                      const FileOpened& input, bool force) {
  parts.stream = name == "-" || !S_ISREG(output.st.st_mode);
  parts.chain.name = name.substr(name.rfind('/') + 1);
  parts.chain.next = DriverNextPart;
  parts.chain.context = &parts;
  parts.files.folder = PartsFolderOf(name);
  parts.files.force = force;
  parts.input = FileIdOf(input.st);
  parts.files.isInput = DriverIsInput;
  parts.files.inputs = &parts.input;
}

// The usage error of a program too large for a stream: nothing was written.
int DriverStreamRefused(DriverRun& run) {
  TermEnd(run.view);
  std::string reason = run.outputName == "-" ? "standard output" : "a device or pipe";
  reason += " cannot hold a program in parts, which this one needs (see --help): name a file";
  FileReport(run.outputName, reason);
  return kExitUsage;
}

// One input into one output: the console reset, both files opened, the
// terminal taken, the conversion, the notes.
int DriverConvertOne(DriverRun& run, const CommandLine& line) {
  // A failed write past the file size limit is reported, not a silent death;
  // so is one to a closed pipe.
  std::signal(SIGXFSZ, SIG_IGN);
  std::signal(SIGPIPE, SIG_IGN);
  // An interrupt removes the program's temporary file, then leaves the
  // terminal as the view's handlers do: theirs are set first, so that the
  // temporaries' handlers pass the signal on to them.
  if (run.live) TermGuard();
  FileTempGuardSignals();
  ConversionReset(run.conv);

  const FileOpened input = FileOpenInput(run.inputName);
  if (input.fd < 0) return OpenFailure(run, kInputFailure, run.inputName, input.reason);
  const FileId inputs[] = {FileIdOf(input.st)};
  FileOpened output = FileOpenOutput(run.outputName, line.force, inputs);
  if (output.fd < 0) {
    ::close(input.fd);
    return OpenFailure(run, kOutputFailure, run.outputName, output.reason);
  }

  ConversionSource source;
  source.name = run.inputName;
  source.fd = input.fd;
  source.hold = kStreamHold;
  // A large input is converted over threads, with the same output; the live
  // view draws as it goes, so it keeps to one. Standard input is read from
  // where it stands, so over threads only from its start (or from memory,
  // once a stream is held).
  source.threads = !run.live && ::lseek(input.fd, 0, SEEK_CUR) <= 0;
  // Both files are open: only now is the terminal cleared and drawn on.
  if (run.live) {
    TermBegin(run.view, STDOUT_FILENO, run.conv.screen, run.truecolor);
    run.view.iceSource = &run.conv.header.ice;
    source.chunk = kLiveChunk;
    source.onRefill = DriverRefresh;
    source.onHeld = DriverPreview;
    source.refillContext = &run;
  }
  ConversionTarget target;
  target.fd = output.fd;
  // A program in parts: the first into the output, the others beside it. A
  // stream holds one part: the program waits in memory until it is known to
  // need no second one, so that a refusal writes nothing.
  DriverParts parts;
  std::string held;
  int streamFd = -1;
  if (ChainPossible(run.conv.options)) {
    DriverBeginParts(parts, run.outputName, output, input, line.force);
    target.chain = &parts.chain;
    if (parts.stream) {
      streamFd = output.fd;
      target.fd = -1;
      target.memory = &held;
    }
  }
  // Outputs written from the whole picture need every row it draws.
  std::unique_ptr<Picture> picture;
  if (PictureOutputsWanted(run.conv.options)) {
    picture = std::make_unique<Picture>();
    target.picture = picture.get();
  }
  // The picture ends before its SAUCE record, which may ask for bright
  // backgrounds instead of blinking: the view shows what the program will.
  ConversionResult result = Convert(run.conv, source, target);
  run.view.screen = &run.conv.screen;
  run.preview.reset();
  // A write that failed after the conversion, unless it failed before.
  const auto writeFailed = [&result](int err) {
    if (err != 0 && !result.failure) {
      result.failure = RunFailure(FailureForErrno(err), FailureSite::kWriter, err);
    }
  };
  if (streamFd >= 0) {
    // What was written before a failure reaches the stream too.
    if (!parts.refused) writeFailed(FdWriteError(streamFd, held));
    ::close(streamFd);
  }
  if (parts.refused) return DriverStreamRefused(run);
  if (!result.refused.empty()) {
    // The options cannot hold this picture: nothing was written.
    FileTempDiscard(output.temp);
    const int status = ExitRun(run, kExitUsage);
    FileReport(run.inputName, result.refused);
    return status;
  }
  PartsFinish(parts.files);
  writeFailed(parts.files.writeErr);
  // The parts take their names first, then the program, so that it never
  // stands without them; after a failure too: what was written before it
  // stays, as in a file written in place. A part refused leaves the whole
  // program unwritten.
  if (!parts.files.failedName.empty() || !PartsCommit(parts.files)) {
    PartsEnd(parts.files);
    FileTempDiscard(output.temp);
    return OpenFailure(run, kOutputFailure, parts.files.failedName, parts.files.failedReason);
  }
  PartsEnd(parts.files);
  const std::string unplaced = FileCommitOutput(output, line.force, inputs);
  if (result.failure) {
    const int status = DriverRunFailure(run, result);
    if (!unplaced.empty()) FileReport(run.outputName, unplaced);
    return status;
  }
  // The outputs of the picture follow its program, each in place once whole.
  std::vector<PictureOutputFailure> failed;
  if (picture != nullptr) {
    PictureOutputPlace place;
    place.program = run.outputName;
    place.force = line.force;
    place.isInput = DriverIsInput;
    place.inputs = &inputs[0];
    failed = PictureOutputsWrite(*picture, run.conv.options, place);
  }
  const bool whole = unplaced.empty() && failed.empty();
  const int status = ExitRun(run, whole ? kExitConverted : kExitOpenFailed);
  if (!unplaced.empty()) FileReport(run.outputName, unplaced);
  for (const PictureOutputFailure& failure : failed) FileReport(failure.name, failure.reason);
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
  if (line.info) return ShowSauceInfo(line.names, line.format, env.utf8);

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
    batch.subs = line.sub;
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
