#include "formats/formats.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>

#include "binary.h"
#include "decode.h"
#include "writer/form.h"
#include "writer/writer.h"

namespace {


// Decodes `bytes` and holds what a code cut off by their end left.
void FormatDecodeHolding(Interpreter& ip, FormatState& fs, std::string_view bytes) {
  const std::size_t taken = fs.rules->decode(ip, fs, bytes, false);
  const std::string_view rest = bytes.substr(taken);
  std::memcpy(fs.hold, rest.data(), rest.size());
  fs.held = rest.size();
}

}  // namespace

bool FormatByName(std::string_view name, InputFormat& format) {
  for (const FormatInfo& row : FormatTable()) {
    if (row.name.size() != name.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < name.size(); ++i) {
      same = same && std::tolower(static_cast<unsigned char>(name[i])) == row.name[i];
    }
    if (same) {
      format = row.format;
      return true;
    }
  }
  return false;
}

std::string_view FormatNameOf(InputFormat format) {
  return format == InputFormat::kAuto ? "auto" : FormatInfoOf(format).name;
}

std::string FormatRecordNote(InputFormat forced, const FormatFound& found,
                             const SauceRecord& record) {
  if (forced != InputFormat::kAuto || !record.present || record.dataType != kSauceXbin || found.format == InputFormat::kXbin) return "";
  return "its SAUCE record says XBin, but it does not begin with the XBIN mark: it is read as " +
         std::string(FormatNameOf(found.format)) + " (" + found.reason + "; --format names another)";
}

FormatWidth FormatBinWidth(int option, const SauceRecord& record, std::string_view head,
                           std::uint64_t size) {
  if (option > 0) return {static_cast<std::uint32_t>(option), FormatWidthFrom::kOption};
  if (record.present && record.dataType == kSauceBinaryText && record.width > 0) {
    return {static_cast<std::uint32_t>(record.width), FormatWidthFrom::kRecord};
  }
  head = head.substr(0, std::min(head.size(), kFormatWidthScan));
  // Only widths that divide the cells, where the head holds them all (a
  // file, memory or a stream read to its end within the scan), so that the
  // same bytes give the same width however they come: a longer picture's
  // size is known of a file, not of a stream.
  const bool whole = size != UINT64_MAX && size <= head.size();
  return {BinGuessWidth(head, whole ? head.size() / 2 : UINT64_MAX), FormatWidthFrom::kGuessed};
}

std::string FormatWidthText(const FormatWidth& width) {
  std::string text = std::to_string(width.columns) + " columns, ";
  switch (width.from) {
    case FormatWidthFrom::kOption: return text + "named with --width";
    case FormatWidthFrom::kRecord: return text + "from its SAUCE record";
    case FormatWidthFrom::kGuessed: break;
  }
  return text + "guessed from its cells (no SAUCE record gives one; --width N sets one)";
}

FormatHeader FormatBegin(Interpreter& ip, FormatState& fs, InputFormat format,
                         const Options& options, const SauceRecord& record,
                         std::string_view head, std::uint64_t size, ProgramHeader& program) {
  fs = FormatState{};
  fs.format = format == InputFormat::kAuto ? InputFormat::kAnsi : format;
  fs.rules = FormatInfoOf(fs.format).rules;
  fs.legendIsText = options.format == InputFormat::kAuto;
  FormatHeader header;
  if (fs.rules == nullptr) return header;
  if (fs.rules->startAttr >= 0) FormatSetAttr(ip, static_cast<std::uint8_t>(fs.rules->startAttr));
  if (format == InputFormat::kBin) {
    const FormatWidth width = FormatBinWidth(options.width, record, head, size);
    fs.widthGuessed = width.from == FormatWidthFrom::kGuessed;
    fs.cells.width = width.columns;
    fs.cells.total = UINT64_MAX;
  } else if (format == InputFormat::kXbin) {
    XbinBegin(fs, head, header, program);
  }
  return header;
}

bool FormatEndsAtCtrlZ(const FormatState& fs) {
  return fs.rules == nullptr || fs.rules->endsAtCtrlZ;
}

void FormatFeed(Interpreter& ip, FormatState& fs, std::string_view bytes) {
  if (fs.stopped || bytes.empty()) return;
  fs.fed += bytes.size();
  if (fs.held > 0) {
    // The held code and what follows it, in one piece: the held bytes are
    // fewer than a code's longest, so the code decides within them.
    const std::size_t old = fs.held;
    fs.base = fs.fed - bytes.size() - old;
    fs.codeAt = 0;
    const std::size_t added = std::min(bytes.size(), kFormatHoldRoom - old);
    std::memcpy(fs.hold + old, bytes.data(), added);
    const std::size_t have = old + added;
    const std::size_t taken = fs.rules->decode(ip, fs, std::string_view(fs.hold, have), false);
    if (taken < old) {
      std::memmove(fs.hold, fs.hold + taken, have - taken);
      fs.held = have - taken;
      return;
    }
    fs.held = 0;
    bytes.remove_prefix(taken - old);
    if (fs.stopped || bytes.empty()) return;
  }
  fs.base = fs.fed - bytes.size();
  fs.codeAt = 0;
  FormatDecodeHolding(ip, fs, bytes);
}

void FormatEnd(Interpreter& ip, FormatState& fs) {
  fs.ended = true;
  if (fs.held == 0 || fs.stopped) return;
  fs.base = fs.fed - fs.held;
  fs.codeAt = 0;
  fs.rules->decode(ip, fs, std::string_view(fs.hold, fs.held), true);
  fs.held = 0;
}

namespace {

// The nearest of the 64 EGA colours to a 6-bit colour, and whether it is the same.
bool PaletteIsEga(const std::array<std::uint8_t, 48>& rgb) {
  for (std::uint8_t v : rgb) {
    if (v % 21 != 0) return false;
  }
  return true;
}

}  // namespace

FormatNotes FormatNotesOf(const FormatState& fs, const Options& options,
                          const ProgramHeader& program) {
  FormatNotes notes;
  const std::uint32_t width = fs.cells.width;
  const bool binary = FormatInfoOf(fs.format).cells;
  // The console's columns, where the decoder cuts each row.
  const auto columns = static_cast<std::uint32_t>(program.columns);
  const std::string left = "its left " + std::to_string(columns) + " columns are converted";
  if (fs.format == InputFormat::kBin && fs.widthGuessed) {
    notes.width = "the picture's width, " + std::to_string(width) +
                  " columns, is guessed from its cells: no SAUCE record gives one (--width N "
                  "sets one)";
    if (width > columns) notes.width += "; " + left;
  } else if (binary && width > columns) {
    notes.columns = "the picture is " + std::to_string(width) + " columns wide; " + left;
  }
  if (fs.format == InputFormat::kXbin && fs.ended && fs.cells.done < fs.cells.total) {
    const FormatCells& c = fs.cells;
    notes.cut = c.skip > 0 ? "the file ends within the XBin font, before the first of its " +
                                 std::to_string(c.total) + " cells"
                           : "the file ends after " + std::to_string(c.done) + " of its " +
                                 std::to_string(c.total) + " cells: the program draws those";
  } else if (fs.format == InputFormat::kBin && fs.cells.oddByte) {
    notes.cut = "the file ends with an odd byte after its " + std::to_string(fs.cells.done) +
                " cells: a cell takes two, so it is left out";
  }
  if (fs.macros > 0) {
    notes.macros = std::to_string(fs.macros) +
                   (fs.macros == 1 ? " BBS macro is" : " BBS macros are") + " drawn as written (" +
                   std::string(fs.macroShown, fs.macroShownSize) +
                   (fs.macros == 1 ? "" : " and others") +
                   "): they have no value outside the BBS";
  }
  const FormRules& rules = WriterRulesOf(options);
  if (program.palette && options.allowColor && !rules.palette24 &&
      !PaletteIsEga(program.paletteRgb)) {
    notes.palette = "the picture's palette is set with PALETTE in the nearest of the 64 EGA colours";
    if (rules.qb64 != nullptr && rules.qb64->palette24) notes.palette += "; --qb64 sets it exactly";
  }
  if (fs.font) notes.font = "the picture's own font is left out: BASIC cannot load one";
  return notes;
}
