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
#include "common/path.h"
#include "common/options.h"
#include "common/printer.h"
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
#include "view/tty.h"
#include "view/view.h"
#include "writer/chain.h"
#include "writer/output.h"

namespace {

constexpr std::string_view kInputFailure = " ERROR: Unable to open input file! ";
constexpr std::string_view kOutputFailure = " ERROR: Unable to open output file! ";

// What became of the output after a run-time failure.
constexpr std::string_view kKeptTheOld =
    "the earlier program and its parts are kept as they were: nothing of the new one is written";
constexpr std::string_view kLeftThePartial =
    "the partial program is left: it holds what was converted before the failure";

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
  bool noProgram = false;  ///< --png with INPUT alone: the program goes nowhere, no note on it
  /// While a stream is held before its conversion: the picture drawn from it
  /// as it comes, into no program, for the live view.
  std::unique_ptr<Conversion> preview;
  bool previewEnded = false;  ///< the preview's input ended, or it failed: it draws no more
};

// The options of every conversion of the run; what the environment asks
// for that cannot be, one line each into `warnings`.
Options DriverOptions(const CommandLine& line, const DriverEnvironment& env,
                      std::string& warnings) {
  Options options;
  options.allowMultiple = line.allowMultiple;
  options.allowColor = line.allowColor;
  options.form = CommandLineForm(line);
  // The form's rules take QB64's lines where it has a QB64 variant.
  options.qb64 = line.qb64;
  options.ice = line.ice;
  options.noSauce = line.noSauce;
  std::string dateWarning, threadsWarning;
  options.date = DriverHeaderDate(env.sourceDateEpoch, &dateWarning);
  options.threads = ParallelThreads(DriverWantedThreads(env.threads, &threadsWarning));
  warnings = dateWarning + threadsWarning;
  options.format = line.format;
  options.width = line.width;
  options.scroll = line.scroll;
  options.baud = line.baud;
  options.columns = line.columns;
  options.lines = line.lines;
  // A batch names each picture's SUB from its file name.
  if (line.outputDir.empty()) options.subName = line.subName;
  options.png = line.png;
  options.pngFile = line.pngFile;
  options.pngColumns = line.pngColumns;
  return options;
}

int DriverShowVersion() {
  std::string version = "MURALIX v";
  version += kVersion;
  version += "\n";
  PrintOut(version);
  return kExitConverted;
}

// --format list: each format's name and what it is.
int DriverListFormats() {
  std::string list;
  for (const FormatInfo& format : FormatTable()) {
    list += format.name;
    list.append(10 - format.name.size(), ' ');
    list += format.title;
    list += " (" + FormatExtensionList(format) + ")\n";
  }
  PrintOut(list);
  return kExitConverted;
}

int DriverUsageError(const std::string& error) {
  PrintMessage(error + "\n");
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
      run.view.paletteSource = &run.preview->header.palette;
      run.view.paletteRgbSource = run.preview->header.paletteRgb.data();
    }
    run.previewEnded = !ConvertFeed(*run.preview, bytes);
  } catch (...) {
    // The conversion itself meets the same failure and reports it.
    run.previewEnded = true;
  }
  TermRefresh(run.view);
}

// The common end of every run of one input, whatever its status: a line end
// on the console, the terminal left clean, which writes the messages given
// while the view was up below the picture.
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
  ScreenColor(screen, kPrintAlertColor, 0);
  ScreenPrintLine(screen, "");
  ScreenPrintLine(screen, message);
  ScreenPrintLine(screen, "");
  if (run.live) {
    PrintOutAlert("\r\n" + std::string(message) + "\r\n\r\n\r\n", run.truecolor);
  } else {
    PrintMessage(std::string(message) + "\n");
  }
  if (!name.empty()) {
    FileReport(name, reason);
  } else {
    // No name at all is no file's fault: say what was left out, and the name
    // that means a standard stream.
    PrintMessage(message == kInputFailure ? kNoInputNamed : kNoOutputNamed);
  }
  return ExitRun(run, kExitOpenFailed);
}

// Whether the input shrank while it was read: its program misses what was
// cut, which, as an archiver's "file changed as we read it", fails the run.
bool DriverShrank(const ConversionResult& result) {
  for (const ConversionNote& note : result.notes) {
    if (note.kind == NoteKind::kShrank) return true;
  }
  return false;
}

// The notes of a conversion, each naming the file it is about; with -q only
// that the file shrank.
void DriverNotes(const DriverRun& run, const ConversionResult& result) {
  for (const ConversionNote& note : result.notes) {
    if (run.quiet && note.kind != NoteKind::kShrank) continue;
    if (note.onProgram && run.noProgram) continue;
    FileReport(note.onProgram ? run.outputName : run.inputName, note.text);
  }
}

// A run-time failure: its report; on a terminal that shows the picture and
// takes keys, the key prompt, after which the picture is shown again; then
// the file and the system's reason of a failed read or write, or the
// failure's message and where in the input the picture raised it, when that
// is known, below it.
int DriverRunFailure(DriverRun& run, const ConversionResult& result) {
  const RunFailure& failure = *result.failure;
  TermEnd(run.view);
  if (run.toStdout) {
    PrintMessage(FailureReport(failure));
  } else {
    PrintOut(FailureReport(failure));
  }
  if (!run.toStdout && ::isatty(STDIN_FILENO) == 1 && ::isatty(STDOUT_FILENO) == 1) {
    TermKeyPrompt();
    if (run.live) TermShowAgain(run.view);
  }
  if (failure.err != 0) {
    FileReport(failure.site == FailureSite::kWriter ? run.outputName : run.inputName,
               std::strerror(failure.err));
  } else {
    FileReport(run.inputName, ConversionFailureText(failure));
  }
  DriverNotes(run, result);
  return ExitRun(run, kExitRunFailed);
}

// The parts after the first of a program that may be chained: written
// beside the output, behind the conversion, or refused when the output is a
// stream.
struct DriverParts {
  PartsMaker maker;
  FileId input;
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

int DriverOpenPartsFolder(void* context) {
  return DriverOpenFolder(static_cast<DriverParts*>(context)->maker.files.folder);
}

// The parts of an earlier program of the output's name past those of the
// new one, removed; how many.
std::size_t DriverRemoveStale(const DriverRun& run, DriverParts& parts,
                              const ConversionResult& result, FileId input) {
  int folderFd = parts.maker.files.folderFd;
  if (folderFd < 0) folderFd = DriverOpenFolder(PartsFolderOf(run.outputName));
  if (folderFd < 0) return 0;
  const std::string program = run.outputName.substr(run.outputName.rfind('/') + 1);
  const std::size_t removed = PartsRemoveStale(
      folderFd, program, ChainPossible(run.conv.options) ? result.limits.part.nameNumber : 0,
      DriverIsInput, &input);
  if (folderFd != parts.maker.files.folderFd) ::close(folderFd);
  return removed;
}

// Sets up the parts of a program that may be chained into `output`, the
// file `name` opened.
void DriverBeginParts(DriverParts& parts, const std::string& name, const FileOpened& output,
                      const FileOpened& input, bool force) {
  parts.input = FileIdOf(input.st);
  PartsMaker& maker = parts.maker;
  PartsMakerBegin(maker, name.substr(name.rfind('/') + 1), PartsFolderOf(name), force,
                  DriverIsInput, &parts.input);
  maker.openFolder = DriverOpenPartsFolder;
  maker.context = &parts;
  maker.stream = name == "-" || !S_ISREG(output.st.st_mode);
  maker.behind = true;
}

// The usage error of a program too large for a stream: nothing was written.
int DriverStreamRefused(DriverRun& run) {
  std::string reason = run.outputName == "-" ? "standard output" : "a device or pipe";
  reason += " cannot hold a program in parts, which this one needs (see --help): name a file";
  FileReport(run.outputName, reason);
  return ExitRun(run, kExitUsage);
}

// What a regular input is when its first bytes show it is no picture
// (FormatNotArtKind); "" when they do not, or --format names its format.
std::string_view DriverNotArt(const FileOpened& input, const Options& options) {
  if (options.format != InputFormat::kAuto || !S_ISREG(input.st.st_mode)) return {};
  const off_t at = ::lseek(input.fd, 0, SEEK_CUR);
  char head[kFormatSignatureMax];
  const ssize_t n = at < 0 ? -1 : ::pread(input.fd, head, sizeof head, at);
  if (n <= 0) return {};
  return FormatNotArtKind(std::string_view(head, static_cast<std::size_t>(n)));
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
  if (input.fd < 0) {
    std::string reason = input.reason;
    // A folder of pictures is what -o converts.
    if (reason == kFileIsFolder) {
      reason += "; to convert the pictures in it: muralix -o DIR " + FileShownName(run.inputName);
    }
    return OpenFailure(run, kInputFailure, run.inputName, reason);
  }
  // A file that is plainly no picture is told before the output is touched
  // or the terminal drawn on; a stream is told by the conversion.
  if (const std::string_view kind = DriverNotArt(input, run.conv.options); !kind.empty()) {
    ::close(input.fd);
    const int status = ExitRun(run, kExitOpenFailed);
    FileReport(run.inputName, ConversionNotArtText(kind));
    return status;
  }
  const FileId inputs[] = {FileIdOf(input.st)};
  FileOpened output = FileOpenOutput(run.outputName, line.force, inputs);
  if (output.fd < 0) {
    ::close(input.fd);
    return OpenFailure(run, kOutputFailure, run.outputName, output.reason);
  }

  ConversionSource source;
  source.name = run.inputName;
  source.fd = input.fd;
  // A large input is converted over threads, with the same output; the live
  // view draws as it goes, so it keeps to one. Standard input is read from
  // where it stands, so over threads only from its start (or from memory,
  // once a stream is held).
  source.threads = !run.live && ::lseek(input.fd, 0, SEEK_CUR) <= 0;
  // Both files are open: only now is the terminal cleared and drawn on.
  if (run.live) {
    TermBegin(run.view, STDOUT_FILENO, run.conv.screen, run.truecolor);
    run.view.iceSource = &run.conv.header.ice;
    run.view.paletteSource = &run.conv.header.palette;
    run.view.paletteRgbSource = run.conv.header.paletteRgb.data();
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
    target.chain = &parts.maker.chain;
    if (parts.maker.stream) {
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
  run.view.paletteSource = &run.conv.header.palette;
  run.view.paletteRgbSource = run.conv.header.paletteRgb.data();
  run.preview.reset();
  // No picture at all: nothing was written, and nothing is put in place.
  if (!result.notArt.empty()) {
    if (streamFd >= 0) ::close(streamFd);
    PartsEnd(parts.maker.files);
    FileTempDiscard(output.temp);
    const int status = ExitRun(run, kExitOpenFailed);
    FileReport(run.inputName, ConversionNotArtText(result.notArt));
    return status;
  }
  // A write that failed after the conversion, unless it failed before.
  const auto writeFailed = [&result](int err) {
    if (err != 0 && !result.failure) {
      result.failure = RunFailure(FailureForErrno(err), FailureSite::kWriter, err);
    }
  };
  if (streamFd >= 0) {
    // What was written before a failure reaches the stream too.
    if (!parts.maker.refused) writeFailed(FdWriteError(streamFd, held));
    ::close(streamFd);
  }
  if (parts.maker.refused) return DriverStreamRefused(run);
  if (!result.refused.empty()) {
    // The options cannot hold this picture: nothing was written.
    PartsEnd(parts.maker.files);
    FileTempDiscard(output.temp);
    const int status = ExitRun(run, kExitUsage);
    FileReport(run.inputName, result.refused);
    return status;
  }
  PartFiles& files = parts.maker.files;
  PartsFinish(files);
  writeFailed(files.writeErr);
  // A part refused leaves the whole program unwritten.
  if (!files.failedName.empty()) {
    PartsEnd(files);
    FileTempDiscard(output.temp);
    return OpenFailure(run, kOutputFailure, files.failedName, files.failedReason);
  }
  // A failure over an earlier file keeps that file and its parts as they
  // were: nothing of the new program takes a name, not even a part named
  // early (a new name, which the old program never chains to). Where no
  // file stood, what was written before the failure stays, as in a file
  // written in place.
  const bool keepOld = result.failure && output.replaces;
  if (keepOld) {
    PartsEnd(files);
    FileTempDiscard(output.temp);
  }
  // The parts take their names first, then the program, so that it never
  // stands without them.
  if (!keepOld && !PartsCommit(files)) {
    PartsEnd(files);
    FileTempDiscard(output.temp);
    return OpenFailure(run, kOutputFailure, files.failedName, files.failedReason);
  }
  const std::string unplaced = keepOld ? "" : FileCommitOutput(output, line.force, inputs);
  // Parts named early stay only with their program; PartsEnd removes them
  // where it did not take its name.
  if (!keepOld && unplaced.empty()) PartsSettle(files);
  // The parts of an earlier, longer program of this name, which the new
  // one no longer chains to.
  std::size_t stale = 0;
  if (!result.failure && unplaced.empty() && !parts.maker.stream && run.outputName != "-") {
    stale = DriverRemoveStale(run, parts, result, inputs[0]);
  }
  PartsEnd(files);
  if (result.failure) {
    const int status = DriverRunFailure(run, result);
    if (!unplaced.empty()) FileReport(run.outputName, unplaced);
    if (!run.toStdout && (keepOld || (S_ISREG(output.st.st_mode) && unplaced.empty()))) {
      FileReport(run.outputName, keepOld ? kKeptTheOld : kLeftThePartial);
    }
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
  const bool whole = unplaced.empty() && failed.empty() && !DriverShrank(result);
  const int status = ExitRun(run, whole ? kExitConverted : kExitOpenFailed);
  if (!unplaced.empty()) FileReport(run.outputName, unplaced);
  for (const PictureOutputFailure& failure : failed) FileReport(failure.name, failure.reason);
  DriverNotes(run, result);
  if (stale > 0 && !run.quiet) {
    FileReport(run.outputName, "removed " + std::to_string(stale) +
                                   (stale == 1 ? " part" : " parts") +
                                   " of the earlier program of this name, which the new one "
                                   "does not have");
  }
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
  std::string warnings;
  conv->options = DriverOptions(line, env, warnings);
  // --info shows the records as a conversion with these options reads them
  // (the format, the width, the console's size); it converts nothing.
  if (line.info) return ShowSauceInfo(line.names, conv->options, env.utf8);
  // With an output folder, every input is converted into it with these options.
  if (!line.outputDir.empty()) {
    PrintMessage(warnings);
    BatchOptions batch;
    batch.outputDir = line.outputDir;
    batch.inputs = line.names;
    batch.all = line.all;
    batch.force = line.force;
    batch.quiet = line.quiet;
    batch.terminal = ::isatty(STDERR_FILENO) == 1 && !env.dumbTerminal;
    batch.subs = line.sub;
    batch.gallery = line.gallery;
    return RunBatch(batch, conv->options);
  }

  DriverRun run(*conv, *view);
  run.inputName = line.names.size() > 0 ? line.names[0] : "";
  run.outputName = line.names.size() > 1 ? line.names[1] : "";
  // --png with INPUT alone: the picture's PNG beside it, the program into
  // nothing (a device is written as it is).
  if (line.png && line.names.size() == 1) {
    run.noProgram = true;
    run.outputName = "/dev/null";
    if (conv->options.pngFile.empty()) {
      const std::string& input = line.names[0];
      conv->options.pngFile = input.substr(0, input.size() - PathExtension(input).size()) + ".png";
    }
  }
  // Standard output as the output carries the program's bytes and nothing else.
  run.toStdout = run.outputName == "-";
  run.live = terminal && !line.quiet && !run.toStdout;
  run.quiet = line.quiet;
  run.truecolor = env.truecolor;
  // The live view pushes what the terminal showed out of sight: its
  // warnings come after it.
  if (!run.live) PrintMessage(warnings);
  const int status = DriverConvertOne(run, line);
  if (run.live) PrintMessage(warnings);
  return status;
}
