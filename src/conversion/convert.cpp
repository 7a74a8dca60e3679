#include "conversion/convert.h"

#include <sys/stat.h>

#include <algorithm>

#include "input/input.h"
#include "interpreter/interpreter.h"
#include "sauce/sauce_input.h"
#include "writer/output.h"
#include "writer/writer.h"

namespace {

// The byte loop: every run of bytes up to the end of the input, to the
// interpreter, or to the decoder of another format until a code of its own
// ends the input.
void ConvertLoop(Conversion& conv) {
  if (FormatIsAnsi(conv.format)) {
    while (!InAtEnd(conv.in)) ProcessChars(conv, InReadRun(conv.in));
    return;
  }
  while (!FormatStopped(conv.format) && !InAtEnd(conv.in)) {
    FormatFeed(conv, conv.format, InReadRun(conv.in));
  }
  FormatEnd(conv, conv.format);
}

// The one final flush of every conversion, on one thread or over many.
void ConvertFinish(Conversion& conv) {
  PrintText(conv, "", 1);
  WriterEnd(conv);
}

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
  conv.in.refillContext = source.refillContext;
  if (source.chunk != 0) conv.in.chunk = std::min(source.chunk, conv.in.room);
  if (target.memory != nullptr) {
    OutAttachMemory(conv.out, target.memory);
  } else {
    OutAttachFile(conv.out, target.fd);
  }
}

// The header's part of the record: its makers, its title, and iCE colours
// when the record sets the flag and the options leave it to the record.
void ConvertTakeRecord(Conversion& conv, const SauceRecord& record) {
  conv.header.credit = SauceCredit(record);
  conv.header.title = record.title;
  conv.header.ice = conv.options.ice > 0 || (conv.options.ice == 0 && record.ice);
}

// The plan for the attached input: threads only for a large regular file
// (or memory, when the caller brings a plan) in a form that allows them.
ParallelPlan ConvertPlan(const Conversion& conv, const ConversionSource& source,
                         ParallelInput& input) {
  ParallelPlan none;
  none.workers = 0;
  if (!WriterAllowsThreads(conv) || !FormatIsAnsi(conv.format)) return none;
  input.size = conv.in.left;
  if (conv.in.fd < 0) {
    if (conv.in.read != nullptr || source.plan == nullptr) return none;
    input.bytes = InAtHand(conv.in);
    return *source.plan;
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
// input reader told where the input ends.
void ConvertFindFormat(Conversion& conv, const ConversionSource& source, ConversionResult& result) {
  const InputFormat forced = conv.options.format;
  const std::string_view head = InPeek(conv.in, FormatHeadSize(source.name, forced));
  result.format = FormatRecognize(forced, source.name, head, result.record);
  const FormatHeader found =
      FormatBegin(conv, conv.format, result.format.format, conv.options, result.record, head);
  conv.in.endAtCtrlZ = FormatEndsAtCtrlZ(conv.format);
  if (found.ice != 0 && conv.options.ice == 0) conv.header.ice = found.ice > 0;
  conv.header.palette = found.palette;
  std::copy(std::begin(found.paletteRgb), std::end(found.paletteRgb), conv.header.paletteRgb.begin());
}

void ConvertNotes(const Conversion& conv, ConversionResult& result) {
  const FormatNotes format = FormatNotesOf(conv.format, conv.options);
  // A binary picture's width is its own note; the record's would repeat it.
  const bool binary = conv.format.format == InputFormat::kBin ||
                      conv.format.format == InputFormat::kXbin;
  if (const std::string width = SauceWidthNote(result.record); !width.empty() && !binary) {
    result.notes.push_back({NoteKind::kWidth, false, width});
  }
  for (const auto& [kind, text] : {std::pair{NoteKind::kColumns, &format.columns},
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
}

// A failure caught by Convert, thrown again for the callers that want it so.
ConversionResult ConvertOrThrow(Conversion& conv, const ConversionSource& source,
                                std::string& output) {
  output.clear();
  ConversionTarget target;
  target.memory = &output;
  ConversionResult result = Convert(conv, source, target);
  if (result.failure) throw *result.failure;
  return result;
}

}  // namespace

ConversionResult Convert(Conversion& conv, const ConversionSource& source,
                         const ConversionTarget& target) {
  ConversionResult result;
  ConversionReset(conv);
  ConvertAttach(conv, source, target);
  bool settled = true;
  try {
    // The picture ends before its SAUCE record, which names its makers in
    // the header and may ask for bright backgrounds instead of blinking.
    if (source.record != nullptr) {
      result.record = *source.record;
      InLimit(conv.in, source.size);
    } else if (!conv.options.noSauce) {
      const SauceAtEnd found = SauceReadInput(conv.in);
      result.record = found.record;
      settled = found.settled;
    }
    ConvertTakeRecord(conv, result.record);
    ConvertFindFormat(conv, source, result);
    WriteHeader(conv, conv.header);
    result.parallel = ConvertBody(conv, source);
    OutClose(conv.out);
  } catch (const RunFailure& failure) {
    // What was placed before the failure stays; pending text is lost.
    OutAbandon(conv.out);
    result.failure = failure;
  }
  if (!settled && !result.failure) {
    // The rest of the stream (after a Ctrl-Z, say) for what its end holds.
    try {
      InDrain(conv.in);
      if (const SauceRecord late = SauceReadDropped(conv.in); late.present) {
        result.lateRecord = late;
        result.lateAt = conv.in.got - late.size;
      }
    } catch (const RunFailure&) {
      // The program is whole; only the record stays unknown.
    }
  }
  InClose(conv.in);
  InReset(conv.in);
  result.limits = conv.writer.classic;
  ConvertNotes(conv, result);
  return result;
}

void ConvertMemory(Conversion& conv, std::string_view input, std::string& output) {
  ConversionSource source;
  source.bytes = input;
  ConvertOrThrow(conv, source, output);
}

ParallelRun ConvertMemoryParallel(Conversion& conv, std::string_view input, std::string& output,
                                  const ParallelPlan& plan) {
  ConversionSource source;
  source.bytes = input;
  source.plan = &plan;
  return ConvertOrThrow(conv, source, output).parallel;
}

void ConvertInput(Conversion& conv) {
  ConvertLoop(conv);
  ConvertFinish(conv);
}
