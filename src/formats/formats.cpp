#include "formats/formats.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "binary.h"
#include "decode.h"
#include "writer/writer.h"

namespace {

// The width BinaryText takes when nothing gives one.
constexpr int kBinDefaultWidth = 160;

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

FormatHeader FormatBegin(Interpreter& ip, FormatState& fs, InputFormat format,
                         const Options& options, const SauceRecord& record,
                         std::string_view head) {
  fs = FormatState{};
  fs.format = format == InputFormat::kAuto ? InputFormat::kAnsi : format;
  fs.rules = FormatInfoOf(fs.format).rules;
  fs.legendIsText = options.format == InputFormat::kAuto;
  FormatHeader header;
  if (fs.rules == nullptr) return header;
  if (fs.rules->startAttr >= 0) FormatSetAttr(ip, static_cast<std::uint8_t>(fs.rules->startAttr));
  if (format == InputFormat::kBin) {
    int width = options.width;
    if (width <= 0 && record.present && record.dataType == kSauceBinaryText) width = record.width;
    fs.widthGuessed = width <= 0;
    fs.cells.width = static_cast<std::uint32_t>(width > 0 ? width : kBinDefaultWidth);
    fs.cells.total = UINT64_MAX;
  } else if (format == InputFormat::kXbin) {
    XbinBegin(fs, head, header);
  }
  return header;
}

bool FormatEndsAtCtrlZ(const FormatState& fs) {
  return fs.rules == nullptr || fs.rules->endsAtCtrlZ;
}

void FormatFeed(Interpreter& ip, FormatState& fs, std::string_view bytes) {
  if (fs.stopped || bytes.empty()) return;
  if (fs.held > 0) {
    // The held code and what follows it, in one piece: the held bytes are
    // fewer than a code's longest, so the code decides within them.
    const std::size_t old = fs.held;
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
  FormatDecodeHolding(ip, fs, bytes);
}

void FormatEnd(Interpreter& ip, FormatState& fs) {
  if (fs.held == 0 || fs.stopped) return;
  fs.rules->decode(ip, fs, std::string_view(fs.hold, fs.held), true);
  fs.held = 0;
}

namespace {

// The nearest of the 64 EGA colours to a 6-bit colour, and whether it is the same.
bool PaletteIsEga(const std::uint8_t (&rgb)[48]) {
  for (std::uint8_t v : rgb) {
    if (v % 21 != 0) return false;
  }
  return true;
}

}  // namespace

FormatNotes FormatNotesOf(const FormatState& fs, const Options& options) {
  FormatNotes notes;
  const std::uint32_t width = fs.cells.width;
  if (FormatInfoOf(fs.format).cells && width > 80) {
    notes.columns = "the picture is " + std::to_string(width) + " columns wide";
    if (fs.widthGuessed) {
      notes.columns += " (no SAUCE record gives its width; --width N sets one)";
    }
    notes.columns += "; its left 80 columns are converted";
  }
  if (fs.macros > 0) {
    notes.macros = std::to_string(fs.macros) +
                   (fs.macros == 1 ? " BBS macro is" : " BBS macros are") + " drawn as written (" +
                   std::string(fs.macroShown, fs.macroShownSize) +
                   (fs.macros == 1 ? "" : " and others") +
                   "): they have no value outside the BBS";
  }
  if (fs.palette && options.allowColor && !options.qb64 && !PaletteIsEga(fs.paletteRgb)) {
    notes.palette = "the picture's palette is set with PALETTE in the nearest of the 64 EGA colours";
    if (options.form == ProgramForm::kDefault) notes.palette += "; --qb64 sets it exactly";
  }
  if (fs.font) notes.font = "the picture's own font is left out: BASIC cannot load one";
  return notes;
}
