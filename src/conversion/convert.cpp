#include "conversion/convert.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>

#include "input/input.h"
#include "interpreter/interpreter.h"
#include "sauce/sauce_input.h"
#include "scroll/scroll.h"
#include "writer/output.h"
#include "writer/writer.h"

namespace {

// The byte loop: every run of bytes up to the end of the input, to the
// interpreter, or to the decoder of another format until a code of its own
// ends the input. A failure of an ANSI picture learns where in the input its
// run began; a decoder hands the interpreter bytes of its own making, whose
// places are no places in the input, so there the failure is placed at the
// code the decoder was carrying out.
void ConvertLoop(Conversion& conv) {
  std::uint64_t base = 0;
  try {
    if (FormatIsAnsi(conv.format)) {
      // `base`: where the run being drawn begins.
      while (!InAtEnd(conv.in)) {
        const std::string_view run = InReadRun(conv.in);
        conv.pace.base = base;
        ProcessChars(conv, run);
        base += run.size();
      }
      conv.pace.base = base;
      return;
    }
    while (!FormatStopped(conv.format) && !InAtEnd(conv.in)) {
      const std::string_view run = InReadRun(conv.in);
      conv.pace.base = base;
      FormatFeed(conv, conv.format, run);
      base += run.size();
    }
    conv.pace.base = base;
    FormatEnd(conv, conv.format);
  } catch (RunFailure& failure) {
    if (!FormatIsAnsi(conv.format)) {
      failure.located = failure.err == 0;
      failure.at = static_cast<std::int64_t>(conv.format.base + conv.format.codeAt);
      failure.input.clear();
    } else if (failure.located) {
      failure.at += static_cast<std::int64_t>(base);
    }
    throw;
  }
}

// The one final flush of every conversion, on one thread or over many.
void ConvertFinish(Conversion& conv) {
  try {
    PrintText(conv, "", 1);
  } catch (RunFailure& failure) {
    // The text still pending is written out after the last byte.
    if (failure.err == 0 && !failure.located) {
      failure.detail = "at the end of the input (the text drawn since the last cursor move or colour)";
    }
    throw;
  }
  WriterEnd(conv);
}

// The size of the file `fd` when it is a regular file; nothing else has one
// that can shrink, and anything else is read as a stream.
std::optional<std::uint64_t> ConvertFileSize(int fd) {
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return {};
  return static_cast<std::uint64_t>(st.st_size);
}

// Attaches both ends.
void ConvertAttach(Conversion& conv, const ConversionSource& source,
                   const ConversionTarget& target) {
  if (source.fd >= 0) {
    InAttachFile(conv.in, source.fd);
  } else if (source.read != nullptr) {
    InAttachReader(conv.in, source.read, source.from);
  } else {
    InAttachMemory(conv.in, source.bytes);
  }
  conv.in.onRefill = source.onRefill;
  conv.in.onHeld = source.onHeld;
  conv.in.refillContext = source.refillContext;
  if (source.chunk != 0) conv.in.chunk = std::min(source.chunk, conv.in.room);
  if (target.memory != nullptr) {
    OutAttachMemory(conv.out, target.memory);
  } else {
    OutAttachFile(conv.out, target.fd);
  }
  if (ChainPossible(conv.options)) conv.chain = target.chain;
}

// The header's part of the record: its makers, its title, iCE colours when
// the record sets the flag and the options leave it to the record, and the
// console's size, which the console takes before the first byte is drawn.
void ConvertTakeRecord(Conversion& conv, const SauceRecord& record, Picture* picture) {
  conv.header.credit = SauceCredit(record);
  conv.header.title = record.title;
  conv.header.ice = conv.options.ice > 0 || (conv.options.ice == 0 && record.ice);
  const ConsoleSize size = ConversionConsoleSize(conv.options, record);
  conv.header.rows = size.rows;
  conv.header.columns = size.columns;
  if (conv.screen.rows != size.rows || conv.screen.columns != size.columns) {
    ScreenSetSize(conv.screen, size.rows, size.columns);
    if (picture != nullptr) PictureReset(*picture, size.columns, size.rows);
  }
}

// The plan for the attached input: threads only for a large regular file
// (or memory, when the caller brings a plan) in a form that allows them.
ParallelPlan ConvertPlan(const Conversion& conv, const ConversionSource& source,
                         ParallelInput& input) {
  ParallelPlan none;
  none.workers = 0;
  // The workers' consoles start from guesses: only one thread's has every row.
  if (!WriterAllowsThreads(conv) || !FormatIsAnsi(conv.format) || conv.screen.history != nullptr) {
    return none;
  }
  input.size = conv.in.left;
  if (conv.in.fd < 0) {
    if (conv.in.read != nullptr) return none;
    input.bytes = InAtHand(conv.in);
    if (source.plan != nullptr) return *source.plan;
    return source.threads ? PlanParallel(input.bytes.size(), conv.options.threads) : none;
  }
  input.fd = conv.in.fd;
  if (source.plan != nullptr) return *source.plan;
  struct stat st {};
  if (!source.threads || ::fstat(conv.in.fd, &st) != 0 || !S_ISREG(st.st_mode)) return none;
  // The input may end before the file does (a SAUCE record).
  return PlanParallel(
      static_cast<std::size_t>(std::min(static_cast<std::uint64_t>(st.st_size), conv.in.left)),
      conv.options.threads);
}

// The conversion of the attached input after the header: over threads when
// they start, else on this one.
ParallelRun ConvertBody(Conversion& conv, const ConversionSource& source) {
  ParallelInput input;
  const ParallelPlan plan = ConvertPlan(conv, source, input);
  ParallelRun run;
  if (plan.workers > 0) run = ConvertParallel(conv, plan, input);
  if (!run.started) ConvertLoop(conv);
  ConvertFinish(conv);
  return run;
}

// The input's format, found before the header is written (an XBin's
// palette and blink switch go into it): the decoder is made ready, and the
// input reader told where the input ends. Returns what the decoder found.
FormatHeader ConvertFindFormat(Conversion& conv, const ConversionSource& source,
                               ConversionResult& result) {
  const InputFormat forced = conv.options.format;
  std::string_view head = InPeek(conv.in, FormatHeadSize(source.name, forced));
  result.format = FormatRecognize(forced, source.name, head, result.record);
  conv.header.picture = ConvertPictureWords(result.format.format);
  // BinaryText's width may be guessed from its first cells.
  if (result.format.format == InputFormat::kBin) head = InPeek(conv.in, kFormatWidthScan);
  const FormatHeader found = FormatBegin(conv, conv.format, result.format.format, conv.options,
                                         result.record, head, InKnownSize(conv.in), conv.header);
  if (found.fault) {
    RunFailure failure(*found.fault, FailureSite::kFormats);
    failure.located = true;
    failure.at = static_cast<std::int64_t>(found.faultAt);
    failure.detail = found.faultDetail;
    throw failure;
  }
  conv.in.endAtCtrlZ = FormatEndsAtCtrlZ(conv.format);
  if (found.ice != 0 && conv.options.ice == 0) conv.header.ice = found.ice > 0;
  return found;
}

// A font the picture brings, read from the input's first bytes before the
// decoder passes over it; a font cut short is left out.
void ConvertKeepFont(Conversion& conv, const FormatHeader& found, Picture& picture) {
  if (found.fontHeight <= 0) return;
  const std::size_t size = static_cast<std::size_t>(found.fontHeight) * 256;
  const std::string_view head = InPeek(conv.in, found.fontAt + size);
  if (head.size() < found.fontAt + size) return;
  picture.font.height = found.fontHeight;
  picture.font.bits.assign(head.begin() + static_cast<std::ptrdiff_t>(found.fontAt),
                           head.begin() + static_cast<std::ptrdiff_t>(found.fontAt + size));
}

// The final screen ends the picture: its rows after those that scrolled
// off, the cursor, and how its colours show.
void ConvertKeepScreen(const Conversion& conv, Picture& picture) {
  picture.screenTop = picture.rows;
  for (int r = 0; r < conv.screen.rows; ++r) {
    PictureAppendRow(picture, conv.screen.chars[r].data(), conv.screen.attrs[r].data());
  }
  picture.cursorRow = conv.screen.row;
  picture.cursorCol = conv.screen.col;
  picture.ice = conv.header.ice;
  picture.palette = conv.header.palette;
  picture.paletteRgb = conv.header.paletteRgb;
}

// A picture taller than the screen, drawn by a program that shows only its
// last rows: how many it has (the rows that scrolled off and the screen's
// down to its last drawn one).
std::string ConvertScrollsNote(const Conversion& conv) {
  if (conv.options.scroll || conv.screen.scrolls == 0) return "";
  const int screenRows = conv.screen.rows;
  int last = screenRows;
  const auto blank = [](std::uint8_t ch, std::uint8_t attr) {
    return (ch == ' ' || ch == 0 || ch == 255) && (attr & 0x70) == 0;
  };
  const auto columns = static_cast<std::ptrdiff_t>(conv.screen.columns);
  while (last > 0 && std::all_of(conv.screen.chars[last - 1].begin(),
                                 conv.screen.chars[last - 1].begin() + columns,
                                 [&, c = 0](std::uint8_t ch) mutable {
                                   return blank(ch, conv.screen.attrs[last - 1][c++]);
                                 })) {
    --last;
  }
  const std::uint64_t rows = static_cast<std::uint64_t>(conv.screen.scrolls) +
                             static_cast<std::uint64_t>(last);
  if (rows <= static_cast<std::uint64_t>(screenRows)) return "";
  const std::string shown = std::to_string(screenRows);
  return "the picture has " + std::to_string(rows) + " rows, more than the screen's " + shown +
         ": the program ends showing its last " + shown +
         "; --scroll writes a program that shows them all";
}

void ConvertNotes(const Conversion& conv, ConversionResult& result) {
  const FormatNotes format = FormatNotesOf(conv.format, conv.options, conv.header);
  if (conv.options.width != 0 && conv.format.format != InputFormat::kBin) {
    result.notes.push_back({NoteKind::kNoWidth, false,
                            "this is " + std::string(ConvertPictureWords(conv.format.format)) +
                                ", not BinaryText: --width does not apply to it"});
  }
  // A binary picture's width is its own note; the record's would repeat it.
  const bool cells = FormatInfoOf(conv.format.format).cells;
  // The header's size: a program that scrolls was written after a reset of the console.
  if (const std::string width = SauceWidthNote(result.record, conv.header.columns);
      !width.empty() && !cells) {
    result.notes.push_back({NoteKind::kWidth, false, width});
  }
  if (const ConsoleSize size = ConversionConsoleSize(conv.options, result.record);
      size.askedRows != size.rows) {
    result.notes.push_back({NoteKind::kGwRows, false,
                            "the picture was drawn for " + std::to_string(size.askedRows) +
                                " rows (" + size.rowsWhy +
                                "); GW-BASIC has no text screen of more than 25, so the program "
                                "draws it on 25"});
  }
  if (const std::string record = FormatRecordNote(conv.options.format, result.format, result.record); !record.empty()) {
    result.notes.push_back({NoteKind::kRecord, false, record});
  }
  if (const std::string other = FormatOtherCodesNote(result.format); !other.empty()) {
    result.notes.push_back({NoteKind::kOtherCodes, false, other});
  }
  for (const auto& [kind, text] : {std::pair{NoteKind::kGuessedWidth, &format.width},
                                   std::pair{NoteKind::kCutShort, &format.cut},
                                   std::pair{NoteKind::kColumns, &format.columns},
                                   std::pair{NoteKind::kMacros, &format.macros},
                                   std::pair{NoteKind::kPalette, &format.palette},
                                   std::pair{NoteKind::kFont, &format.font}}) {
    if (!text->empty()) result.notes.push_back({kind, false, *text});
  }
  if (result.failure) return;
  if (const std::string advice = WriterAdviceNote(conv); !advice.empty()) {
    result.notes.push_back({NoteKind::kAdvice, true, advice});
  }
  if (const std::string limits = WriterLimitNote(conv); !limits.empty()) {
    result.notes.push_back({NoteKind::kTooLarge, true, limits});
  }
  if (const std::string parts = WriterChainNote(conv); !parts.empty()) {
    result.notes.push_back({NoteKind::kChained, true, parts});
  }
  if (const std::string scrolls = ConvertScrollsNote(conv); !scrolls.empty()) {
    result.notes.push_back({NoteKind::kScrolls, false, scrolls});
  }
}

// The program that scrolls `picture`, into `to` (the target, owned): what
// was drawn before a failure too. A picture too large for the form's BASIC
// is refused with nothing written.
void ConvertScroll(Conversion& conv, const Picture& picture, const OutState& to,
                   ConversionResult& result) {
  try {
    // A form whose BASIC holds any program needs no measure.
    if (ScrollBounded(conv.options)) {
      result.refused = ScrollFitError(conv.options, ScrollMeasure(conv.options, picture));
    }
  } catch (const RunFailure& failure) {
    if (!result.failure) result.failure = failure;
  }
  if (!result.refused.empty() || (result.failure && result.failure->site == FailureSite::kWriter)) {
    if (to.fd >= 0) ::close(to.fd);
    return;
  }
  WriterReset(conv);
  if (to.memory != nullptr) {
    OutAttachMemory(conv.out, to.memory);
  } else {
    OutAttachFile(conv.out, to.fd);
  }
  try {
    ScrollWrite(conv, &conv.header, picture);
    OutClose(conv.out);
  } catch (const RunFailure& failure) {
    OutAbandon(conv.out);
    if (!result.failure) result.failure = failure;
  }
}

// The viewer of `picture` after the paced program that draws it, in the
// output still open; refused, with the output closed, where the two do not
// fit one program of the form's BASIC.
void ConvertScrollAfter(Conversion& conv, const Picture& picture, ConversionResult& result) {
  if (result.failure) return;  // the drawing stays as far as it came; the output is closed
  try {
    if (ScrollBounded(conv.options)) {
      ScrollSize size = ScrollMeasure(conv.options, picture);
      ScrollAddWritten(size, conv);
      result.refused = ScrollFitError(conv.options, size);
    }
    if (!result.refused.empty()) {
      OutAbandon(conv.out);
      return;
    }
    ScrollWrite(conv, nullptr, picture);
    WriterEnd(conv);
    OutClose(conv.out);
  } catch (const RunFailure& failure) {
    OutAbandon(conv.out);
    result.failure = failure;
  }
}

// The parts of a chained program in memory, one string each.
struct ConvertMemoryParts {
  std::vector<std::string>* parts;
};

void ConvertNextMemoryPart(void* context, OutState& out, std::size_t, const std::string&) {
  std::vector<std::string>& parts = *static_cast<ConvertMemoryParts*>(context)->parts;
  OutFlush(out);
  parts.emplace_back();
  OutAttachMemory(out, &parts.back());
}

// A file cut short by another program while it was read ends the input
// early, like a shorter file: said, since nothing else shows it.
void ConvertShrankNote(std::optional<std::uint64_t> before, std::optional<std::uint64_t> after,
                       ConversionResult& result) {
  if (!before || !after || *after >= *before) return;
  result.notes.insert(
      result.notes.begin(),
      {NoteKind::kShrank, false,
       "the file shrank while it was read, from " + std::to_string(*before) + " to " +
           std::to_string(*after) + " bytes: the program holds only what was read"});
}

// A failure caught by Convert, thrown again for the callers that want it so;
// the program (its first part, with `chain`) into `output`.
ConversionResult ConvertOrThrow(Conversion& conv, const ConversionSource& source,
                                std::string& output, const ChainOutput* chain = nullptr) {
  output.clear();
  ConversionTarget target;
  target.memory = &output;
  target.chain = chain;
  ConversionResult result = Convert(conv, source, target);
  if (result.failure) throw *result.failure;
  return result;
}

}  // namespace

ConsoleSize ConversionConsoleSize(const Options& options, const SauceRecord& record) {
  ConsoleSize size;
  size.columnsWhy = "the usual";
  size.rowsWhy = "the usual";
  if (options.columns != 0) {
    size.columns = options.columns;
    size.columnsWhy = "--columns " + std::to_string(options.columns);
  } else if (record.width == 40 && (options.width == 0 || options.width == 40)) {
    // --width, which gives a BinaryText picture another width, wins over the record.
    size.columns = 40;
    size.columnsWhy = "the SAUCE width 40";
  }
  if (options.lines != 0) {
    size.askedRows = options.lines;
    size.rowsWhy = "--lines " + std::to_string(options.lines);
  } else if (const int rows = SauceFontRows(record); rows != 0) {
    size.askedRows = rows;
    // The font's own name: the rest of the field is outside input.
    size.rowsWhy = rows == 50 ? "the SAUCE font IBM VGA50" : "the SAUCE font IBM EGA43";
  }
  size.rows = options.form == ProgramForm::kGw ? kScreenRows : size.askedRows;
  return size;
}

ConversionResult Convert(Conversion& conv, const ConversionSource& source,
                         const ConversionTarget& target) {
  ConversionResult result;
  ConversionReset(conv);
  // A program that scrolls is written from the whole picture, once it is
  // drawn; the program that draws it goes nowhere.
  Picture own;
  Picture* const picture =
      target.picture != nullptr ? target.picture : conv.options.scroll ? &own : nullptr;
  conv.screen.history = picture;
  if (picture != nullptr) PictureReset(*picture, kScreenColumns, kScreenRows);
  const std::optional<std::uint64_t> sizeAtStart = ConvertFileSize(source.fd);
  ConvertAttach(conv, source, target);
  const OutState scrollTo = conv.out;
  // Paced, the drawing stays, and the viewer follows it.
  const bool viewerOnly = conv.options.scroll && conv.options.baud == 0;
  const bool viewerAfter = conv.options.scroll && conv.options.baud > 0;
  if (viewerOnly) OutReset(conv.out);
  bool settled = true;
  try {
    // The picture ends before its SAUCE record, which names its makers in
    // the header and may ask for bright backgrounds instead of blinking. A
    // source that cannot seek is held first: ended within the bound, it is
    // converted from memory, which the threads can read too (a live view
    // has shown it as it came, through onHeld).
    InHold(conv.in, source.hold);
    if (!conv.options.noSauce) {
      const SauceAtEnd found = SauceReadInput(conv.in);
      result.record = found.record;
      settled = found.settled;
    }
    ConvertTakeRecord(conv, result.record, picture);
    // A file that is plainly something else is refused before a byte of a
    // program is written: its "picture" would be garbage. Bytes with no
    // name (the tests, the fuzzer) are converted whatever they are.
    if (conv.options.format == InputFormat::kAuto && !source.name.empty()) {
      result.notArt = FormatNotArtKind(InPeek(conv.in, kFormatSignatureMax));
    }
    if (result.notArt.empty()) {
      const FormatHeader found = ConvertFindFormat(conv, source, result);
      if (picture != nullptr) ConvertKeepFont(conv, found, *picture);
      WriteHeader(conv, conv.header);
      result.parallel = ConvertBody(conv, source);
    }
    if (!viewerAfter || !result.notArt.empty()) OutClose(conv.out);
  } catch (const RunFailure& failure) {
    // What was placed before the failure stays; pending text is lost.
    OutAbandon(conv.out);
    result.failure = failure;
  }
  conv.screen.history = nullptr;
  if (picture != nullptr) {
    try {
      ConvertKeepScreen(conv, *picture);
    } catch (const RunFailure& failure) {
      // The picture's store could not take the last screen.
      if (!result.failure) result.failure = failure;
    }
  }
  if (result.notArt.empty()) {
    if (viewerOnly) ConvertScroll(conv, *picture, scrollTo, result);
    if (viewerAfter) ConvertScrollAfter(conv, *picture, result);
  }
  bool late = false;
  if (!settled && !result.failure && result.notArt.empty()) {
    // The rest of the stream (after a Ctrl-Z, say) for what its end holds.
    try {
      InDrain(conv.in);
      late = SauceReadDropped(conv.in).present;
    } catch (const RunFailure&) {
      // The program is whole; only the record stays unknown.
    }
  }
  const std::optional<std::uint64_t> sizeAtEnd = ConvertFileSize(conv.in.fd);
  InClose(conv.in);
  InReset(conv.in);
  result.limits = conv.writer.classic;
  if (!result.notArt.empty()) return result;
  ConvertNotes(conv, result);
  ConvertShrankNote(sizeAtStart, sizeAtEnd, result);
  if (late) {
    result.notes.push_back(
        {NoteKind::kLateRecord, false,
         "its SAUCE record came after the first 64 MiB of the stream, too late for the "
         "program's header: line 2 names no makers, and no line turns iCE colours on or "
         "sets the title (--ice gives iCE colours; a file by name reads the record first)"});
  }
  return result;
}

std::string ConversionNotArtText(std::string_view kind) {
  return "is " + std::string(kind) + ", not a picture (--format NAME converts it all the same)";
}

std::string_view ConvertPictureWords(InputFormat format) {
  return FormatInfoOf(format).picture;
}

std::string ConversionFailureText(const RunFailure& failure) {
  std::string text;
  if (failure.located) text = "byte " + std::to_string(failure.at) + ": ";
  text += FailureMessage(failure.code);
  if (!failure.detail.empty()) text += ": " + failure.detail;
  if (!failure.located || failure.input.empty()) return text;
  // The input's bytes are CP437, not text of this terminal: only printable
  // ASCII stands as itself.
  constexpr std::size_t kShown = 40;
  text += " (";
  for (std::size_t i = 0; i < failure.input.size() && i < kShown; ++i) {
    const auto b = static_cast<unsigned char>(failure.input[i]);
    if (b == 0x1B) {
      text += "ESC";
    } else if (b >= 0x20 && b < 0x7F && b != '\\') {
      text += static_cast<char>(b);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", b);
      text += hex;
    }
  }
  if (failure.input.size() > kShown) text += "...";
  return text + ")";
}

void ConvertMemory(Conversion& conv, std::string_view input, std::string& output) {
  ConversionSource source;
  source.bytes = input;
  ConvertOrThrow(conv, source, output);
}

void ConvertMemoryChained(Conversion& conv, std::string_view input, std::string_view name,
                          std::vector<std::string>& parts, std::size_t budget) {
  parts.assign(1, std::string());
  ConvertMemoryParts context{&parts};
  ChainOutput chain;
  chain.name = name;
  chain.next = ConvertNextMemoryPart;
  chain.context = &context;
  chain.budget = budget;
  ConversionSource source;
  source.bytes = input;
  ConvertOrThrow(conv, source, parts[0], &chain);
}

void ConvertMemoryPicture(Conversion& conv, std::string_view input, std::string& output,
                          Picture& picture) {
  ConversionSource source;
  source.bytes = input;
  output.clear();
  ConversionTarget target;
  target.memory = &output;
  target.picture = &picture;
  const ConversionResult result = Convert(conv, source, target);
  if (result.failure) throw *result.failure;
}

ParallelRun ConvertMemoryParallel(Conversion& conv, std::string_view input, std::string& output,
                                  const ParallelPlan& plan) {
  ConversionSource source;
  source.bytes = input;
  source.plan = &plan;
  return ConvertOrThrow(conv, source, output).parallel;
}

void ConvertFeedBegin(Conversion& conv, std::string_view name, std::string_view head) {
  const SauceRecord none;
  const FormatFound found = FormatRecognize(conv.options.format, name, head, none);
  FormatBegin(conv, conv.format, found.format, conv.options, none, head, UINT64_MAX, conv.header);
}

bool ConvertFeed(Conversion& conv, std::string_view bytes) {
  const bool endsAtCtrlZ = FormatEndsAtCtrlZ(conv.format);
  const std::size_t end = endsAtCtrlZ ? bytes.find('\x1a') : std::string_view::npos;
  if (FormatIsAnsi(conv.format)) {
    ProcessChars(conv, bytes.substr(0, end));
  } else {
    FormatFeed(conv, conv.format, bytes.substr(0, end));
  }
  return end == std::string_view::npos && !FormatStopped(conv.format);
}

void ConvertInput(Conversion& conv) {
  ConvertLoop(conv);
  ConvertFinish(conv);
}
