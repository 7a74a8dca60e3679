// libFuzzer target: every format's decoder on the same bytes, fast. Each
// format of the formats' table (ANSI, Ctrl-A, PCBoard, Wildcat!, pipe
// codes, Avatar, BinaryText and XBin) decodes the input once from memory
// and once through a reader in reads of varied sizes (so that every code
// may be cut by the end of a read). The
// properties: no crash or sanitizer report; between any two reads the
// console's cursor, its saved position and its attribute stay in range; and
// the program, with the failure that ends it if one does, is the same
// however the bytes are cut. No round trip is played (fuzz_convert does
// that), so a run takes a fraction of a millisecond a format.
//
// The first byte chooses the switches: bit 0 /L, bit 1 /B, bit 2 --classic,
// bit 3 --gw, bits 4-7 BinaryText's width (0: 160, else 8 columns a step);
// the second the reads: bits 0-3 the largest read (1 byte to 32 KiB), the
// rest a seed for the sizes. The rest is the input; its SAUCE record is not
// read (--no-sauce), so that both roads see the same bytes.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "common/failure.h"
#include "conversion/conversion.h"
#include "conversion/convert.h"
#include "formats/format_table.h"

namespace {

// The read ahead of the conversion that reads the input cut.
constexpr std::size_t kCutBuffer = 4096;

[[noreturn]] void Fault(const char* what, InputFormat format) {
  std::fprintf(stderr, "%s (format %d)\n", what, static_cast<int>(format));
  std::abort();
}

// The input handed out in reads of varied sizes; the console looked at
// before each.
struct Cuts {
  std::string_view bytes;
  std::size_t at = 0;
  std::uint32_t state = 1;
  std::size_t largest = 1;
  const Conversion* conv = nullptr;
};

void CheckConsole(const Conversion& conv) {
  const ScreenState& s = conv.screen;
  const InterpreterState& i = conv.interp;
  const bool size = (s.rows == 25 || s.rows == 43 || s.rows == 50) && (s.columns == 40 || s.columns == 80);
  const bool cursor = s.row >= 1 && s.row <= s.rows && s.col >= 1 && s.col <= s.columns + 1;
  const bool saved = (i.savedRow == 0 && i.savedCol == 0) ||
                     (i.savedRow >= 1 && i.savedRow <= s.rows && i.savedCol >= 1 &&
                      i.savedCol <= s.columns + 1);
  const bool colours = i.sgrFg >= 0 && i.sgrFg <= 7 && i.sgrBg >= 0 && i.sgrBg <= 7;
  if (!size || !cursor || !saved || !colours) Fault("the console out of range", conv.options.format);
}

std::size_t CutsRead(void* from, char* buffer, std::size_t size) {
  Cuts& c = *static_cast<Cuts*>(from);
  CheckConsole(*c.conv);
  c.state ^= c.state << 13;
  c.state ^= c.state >> 17;
  c.state ^= c.state << 5;
  const std::size_t n =
      std::min<std::size_t>({1 + c.state % c.largest, size, c.bytes.size() - c.at});
  c.bytes.copy(buffer, n, c.at);
  c.at += n;
  return n;
}

// The program and the failure's report ("" for none).
std::string Decode(Conversion& conv, std::string_view input, Cuts* cuts) {
  ConversionSource source;
  if (cuts != nullptr) {
    source.read = CutsRead;
    source.from = cuts;
  } else {
    source.bytes = input;
  }
  std::string output;
  ConversionTarget target;
  target.memory = &output;
  const ConversionResult result = Convert(conv, source, target);
  CheckConsole(conv);
  return output + '\0' + (result.failure ? FailureReport(*result.failure) : std::string());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  // A small read ahead, so that a long input comes in many reads.
  static const auto whole = std::make_unique<Conversion>();
  static const auto cut = std::make_unique<Conversion>(kCutBuffer);
  Options options;
  options.allowMultiple = (data[0] & 1) == 0;
  options.allowColor = (data[0] & 2) == 0;
  options.form = (data[0] & 8) != 0   ? ProgramForm::kGw
                 : (data[0] & 4) != 0 ? ProgramForm::kClassic
                                      : ProgramForm::kDefault;
  options.width = (data[0] >> 4) * 8;
  options.noSauce = true;
  options.date = "01-01-2000";
  const std::string_view input(reinterpret_cast<const char*>(data) + 2, size - 2);
  for (const FormatInfo& row : FormatTable()) {
    const InputFormat format = row.format;
    options.format = format;
    whole->options = options;
    cut->options = options;
    const std::string expected = Decode(*whole, input, nullptr);
    // A BinaryText width guessed from its cells knows which widths divide
    // them only where the read ahead holds them all: a real one (256 KiB)
    // holds all the scan looks at; the small one here does not.
    if (format == InputFormat::kBin && whole->format.widthGuessed && input.size() >= kCutBuffer) {
      cut->options.width = static_cast<int>(whole->format.cells.width);
    }
    Cuts cuts;
    cuts.bytes = input;
    cuts.state = 0x9E3779B9u ^ (static_cast<std::uint32_t>(data[1] >> 4) * 2654435761u);
    cuts.largest = std::size_t{1} << (data[1] & 15);
    cuts.conv = cut.get();
    if (Decode(*cut, input, &cuts) != expected) Fault("the program depends on the reads", format);
  }
  return 0;
}
