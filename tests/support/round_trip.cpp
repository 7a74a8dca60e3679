#include "support/round_trip.h"

#include <cstdio>
#include <memory>

#include "common/failure.h"
#include "console/console.h"
#include "conversion/conversion.h"
#include "conversion/convert.h"
#include "input/input.h"
#include "sauce/sauce.h"
#include "support/player.h"
#include "writer/chain.h"

namespace {

std::string CellText(std::uint8_t ch, std::uint8_t attr) {
  char text[40];
  if (ch >= 32 && ch < 127) {
    std::snprintf(text, sizeof text, "'%c' attr 0x%02X", ch, attr);
  } else {
    std::snprintf(text, sizeof text, "0x%02X attr 0x%02X", ch, attr);
  }
  return text;
}

std::string LineFault(std::size_t index, const char* what) {
  return "line " + std::to_string(index + 1) + ": " + what;
}

// The statement lines after the header and its setup lines, against the
// packing rule: the picture's statements begin as they would right after
// the header.
std::string PackingFault(const PlayedProgram& played, bool allowMultiple, ProgramForm form) {
  if (form != ProgramForm::kDefault) {
    const std::string limits = ProgramFormFault(played, form);
    if (!limits.empty()) return limits;
  }
  const bool classic = form != ProgramForm::kDefault;
  const std::vector<PlayedLine>& lines = played.shape;
  const std::size_t header = kPlayerHeaderLines + static_cast<std::size_t>(played.setupLines);
  if (lines.size() < header || (lines.size() == header && !played.endsWithLineEnd)) {
    return "the header is not whole";
  }
  // The first line of each part after its header: a further part begins
  // with its two comment lines.
  std::size_t first = header;
  for (std::size_t i = header; i < lines.size(); ++i) {
    const PlayedLine& line = lines[i];
    if (line.part != lines[i - 1].part) first = i + 2;
    if (i < first) {
      if (line.statements != 0) return LineFault(i, "a statement among a part's comment lines");
      continue;
    }
    if (!allowMultiple) {
      if (line.statements != 1) return LineFault(i, "not one statement in one-per-line mode");
      continue;
    }
    if (line.statements == 0) {
      // Only a first statement of 78 characters or more leaves line 6 empty.
      const bool leftForLong =
          !classic && i == header && i + 1 < lines.size() && lines[i + 1].firstLength >= 78;
      if (!leftForLong) return LineFault(i, "empty");
      continue;
    }
    if (line.statements > 1 && line.length >= 78) {
      return LineFault(i, "its statements reach 78 characters");
    }
    if (!line.last && i + 1 < lines.size() && lines[i + 1].statements > 0 &&
        line.length + lines[i + 1].firstLength < 78) {
      return LineFault(i, "ended although the next statement fitted on it");
    }
    if (line.chain && !line.last) return LineFault(i, "CHAIN before the part's end");
  }
  if (!allowMultiple && !played.endsWithLineEnd) return "no line end after the last line";
  if (allowMultiple && played.statements > 0 && played.endsWithLineEnd && !classic) {
    return "a line end after the last statement in packing mode";
  }
  return "";
}

}  // namespace

std::string ProgramFormFault(const PlayedProgram& played, ProgramForm form) {
  if (played.rawControl) return "a literal holds a control byte as it is";
  if (!played.endsWithLineEnd) return "no line end after the last line";
  std::size_t inPart = 0;
  for (std::size_t i = 0; i < played.shape.size(); ++i) {
    const PlayedLine& line = played.shape[i];
    inPart = i > 0 && line.part != played.shape[i - 1].part ? 1 : inPart + 1;
    if (line.bytes > kClassicLineMax) {
      return "line " + std::to_string(i + 1) + ": " + std::to_string(line.bytes) + " bytes";
    }
    if (line.last && !line.ended) {
      return "line " + std::to_string(i + 1) + ": a part's last line without CR LF";
    }
    const int number = form == ProgramForm::kGw ? static_cast<int>(10 * inPart) : -1;
    if (line.number != number) {
      return "line " + std::to_string(i + 1) + ": numbered " + std::to_string(line.number) +
             " where " + std::to_string(number) + " belongs";
    }
  }
  return "";
}

RoundTrip CheckRoundTrip(std::string_view input, bool allowMultiple, bool allowColor,
                         ProgramForm form) {
  Options options;
  options.allowMultiple = allowMultiple;
  options.allowColor = allowColor;
  options.form = form;
  return CheckOptionsRoundTrip(input, options);
}

RoundTrip CheckOptionsRoundTrip(std::string_view input, const Options& options) {
  RoundTrip result;
  const auto conv = std::make_unique<Conversion>();
  try {
    conv->options = options;
    conv->options.date = "01-01-2000";
    ConvertMemory(*conv, input, result.program);
  } catch (const RunFailure& failure) {
    result.failure = FailureMessage(failure.code);
    return result;
  }
  result.converted = true;
  result.mismatch = CompareProgram(conv->screen, result.program, options.allowMultiple,
                                   options.allowColor, options.form);
  return result;
}

RoundTrip CheckChainedRoundTrip(std::string_view input, bool allowMultiple, bool allowColor,
                                ProgramForm form, std::size_t budget) {
  Options options;
  options.allowMultiple = allowMultiple;
  options.allowColor = allowColor;
  options.form = form;
  return CheckChainedRoundTrip(input, options, budget);
}

RoundTrip CheckChainedRoundTrip(std::string_view input, const Options& options,
                                std::size_t budget, bool chainForgetsColour) {
  RoundTrip result;
  const auto conv = std::make_unique<Conversion>();
  try {
    conv->options = options;
    conv->options.date = "01-01-2000";
    ConvertMemoryChained(*conv, input, kRoundTripName, result.parts, budget);
  } catch (const RunFailure& failure) {
    result.failure = FailureMessage(failure.code);
    return result;
  }
  result.converted = true;
  result.program = result.parts[0];
  std::vector<std::pair<std::string, std::string>> files;
  // Each part's number from the one before (ChainPartName counts from the
  // first each time, which thousands of parts make slow).
  std::size_t number = 0;
  for (std::size_t i = 0; i < result.parts.size(); ++i) {
    if (i > 0) number = ChainNextNumber(kRoundTripName, number);
    result.names.push_back(i == 0 ? std::string(kRoundTripName)
                                  : ChainNumberedName(kRoundTripName, number));
    files.emplace_back(result.names.back(), result.parts[i]);
  }
  result.mismatch = CompareProgram(conv->screen, result.program, options.allowMultiple,
                                   options.allowColor, options.form, PlayerFileList(files),
                                   chainForgetsColour);
  if (result.mismatch.empty() && conv->writer.classic.part.number != result.parts.size()) {
    result.mismatch = "the writer counts " + std::to_string(conv->writer.classic.part.number) +
                      " parts, not " + std::to_string(result.parts.size());
  }
  return result;
}

namespace {

// The program from line `first` (1-based) on.
std::string_view LinesFrom(std::string_view program, int first) {
  std::size_t at = 0;
  for (int line = 1; line < first && at != std::string_view::npos; ++line) {
    at = program.find('\n', at);
    if (at != std::string_view::npos) ++at;
  }
  return at == std::string_view::npos ? std::string_view() : program.substr(at);
}

}  // namespace

RoundTrip CheckSauceRoundTrip(std::string_view file, bool allowMultiple, bool allowColor, int ice,
                              bool qb64) {
  RoundTrip result;
  const auto conv = std::make_unique<Conversion>();
  conv->options.allowMultiple = allowMultiple;
  conv->options.allowColor = allowColor;
  conv->options.qb64 = qb64;
  conv->options.ice = ice;
  conv->options.date = "01-01-2000";
  const SauceRecord record = SauceRead(file);
  const std::string_view picture = file.substr(0, file.size() - record.size);
  std::string plain;
  try {
    ConvertMemory(*conv, file, result.program);
    // The same picture without the record's options, for its statements:
    // in the format and width the record gave it.
    const auto bare = std::make_unique<Conversion>();
    bare->options = conv->options;
    bare->options.ice = -1;
    bare->options.qb64 = false;
    bare->options.noSauce = true;
    bare->options.format = conv->format.format;
    // On the console the record set.
    bare->options.columns = conv->screen.columns;
    bare->options.lines = conv->screen.rows;
    if (conv->format.format == InputFormat::kBin) {
      bare->options.width = static_cast<int>(conv->format.cells.width);
    }
    ConvertMemory(*bare, picture, plain);
  } catch (const RunFailure& failure) {
    result.failure = FailureMessage(failure.code);
    return result;
  }
  result.converted = true;
  result.mismatch = CompareProgram(conv->screen, result.program, allowMultiple, allowColor);
  if (!result.mismatch.empty()) return result;
  static PlayedProgram played;
  PlayProgram(plain, played);
  const int plainSetup = played.setupLines;
  PlayProgram(result.program, played);
  const std::string title = qb64 ? record.title : "";
  if (played.blinkOff != conv->header.ice) {
    result.mismatch = conv->header.ice ? "blinking left on in an iCE picture"
                                      : "blinking turned off in a picture without iCE";
  } else if (played.title != title) {
    result.mismatch = "the title is \"" + played.title + "\", not \"" + title + "\"";
  } else if (LinesFrom(result.program, kPlayerHeaderLines + 1 + played.setupLines) !=
             LinesFrom(plain, kPlayerHeaderLines + 1 + plainSetup)) {
    result.mismatch = "the picture's statements differ from those without iCE and QB64 forms";
  }
  return result;
}
std::string CompareProgram(const ScreenState& converter, std::string_view program,
                           bool allowMultiple, bool allowColor, ProgramForm form,
                           const PlayerFiles& files, bool chainForgetsColour) {
  thread_local PlayedProgram played;
  played.chainForgetsColour = chainForgetsColour;
  const std::string refused = PlayProgram(program, played, files);
  if (!refused.empty()) return "the program was refused: " + refused;
  const std::string packing = PackingFault(played, allowMultiple, form);
  if (!packing.empty()) return packing;
  if (!allowColor && played.colorStatements != 0) {
    return "a COLOR statement was written with COLOR statements left out";
  }
  std::string mismatch;

  if (converter.rows != played.screen.rows || converter.columns != played.screen.columns) {
    return "screen: converter " + std::to_string(converter.columns) + "x" +
           std::to_string(converter.rows) + ", program " + std::to_string(played.screen.columns) +
           "x" + std::to_string(played.screen.rows);
  }
  int differing = 0;
  std::string first;
  for (int r = 0; r < converter.rows; ++r) {
    for (int c = 0; c < converter.columns; ++c) {
      const std::uint8_t ch = converter.chars[r][c];
      const std::uint8_t attr = converter.attrs[r][c];
      const std::uint8_t pch = played.screen.chars[r][c];
      const std::uint8_t pattr = played.screen.attrs[r][c];
      const bool same = ch == pch && (!allowColor || attr == pattr);
      if (same) continue;
      if (differing++ == 0) {
        first = "row " + std::to_string(r + 1) + ", column " + std::to_string(c + 1) +
                ": converter " + CellText(ch, attr) + ", program " + CellText(pch, pattr);
        // The header's 7 on 0 showing through: the first COLOR left out its foreground.
        if (played.headerForeground[r][c]) first += ", drawn before any COLOR carried a foreground";
      }
    }
  }
  if (differing != 0) {
    mismatch = std::to_string(differing) + " cells differ; first at " + first;
  }
  if (converter.row != played.screen.row || converter.col != played.screen.col) {
    if (!mismatch.empty()) mismatch += "; ";
    mismatch += "cursor: converter (" + std::to_string(converter.row) + ", " +
                       std::to_string(converter.col) + "), program (" +
                       std::to_string(played.screen.row) + ", " +
                       std::to_string(played.screen.col) + ")";
  }
  return mismatch;
}
