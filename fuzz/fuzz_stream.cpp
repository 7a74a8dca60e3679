// libFuzzer target: the stream paths. The input is read through a reader
// function (a pack member) in small reads of sizes the input chooses, and
// from a pipe (standard input), by a conversion whose read-ahead buffer is
// small; each is held in memory up to a size the input chooses, so that the
// SAUCE record of a longer stream is known only at its end. The program,
// and the failure that ends it if one does, must be those of the
// conversion from memory byte for byte: the program does not depend on how
// the bytes arrive, and a record at the end of the input is never drawn. A
// stream whose record comes too late for the header (past what is held, or
// a conversion that fails before the end, which is then not read further)
// has the program of the bytes before the record converted from memory
// without one; a reader held whole never has a record come late.
//
// The first byte chooses the switches: bit 0 /L, bit 1 /B, bit 2 --classic,
// bit 3 --no-sauce, bit 4 --ice, bit 5 --no-ice, bit 6 --gw, bit 7 --qb64
// (in the default form); the second the reads: bits 0-3 the largest read (1
// byte to 32 KiB), the rest a seed for the sizes; the third how much of the
// stream is held, in steps of 160 bytes (0: no more than the read ahead); the
// fourth the format: bits 0-2 the decoder --format names (0: found as
// without it), bits 3-5 the stream's name, whose extension recognition
// reads (none, as from a pipe, or .ans, .asc, .msg, .pcb, .bbs, .pip, .avt),
// so that the text formats are reached as a pack member's name reaches
// them. The rest is the input. Where a stream's codes were counted in the
// read ahead only, shorter than the scan, the format it found is the one
// its program is compared in; a BinaryText stream not held whole, at the
// width it guessed without knowing its size.
#include <fcntl.h>
#include <unistd.h>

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
#include "sauce/sauce.h"

namespace {

// A read ahead smaller than the fuzzer's longest inputs, yet larger than
// the most a record and its comment block take, which a stream keeps back.
constexpr std::size_t kSmallBuffer = kSauceTailMax + 3000;

// The input as a stream, handed out in reads of varied sizes.
struct Stream {
  std::string_view bytes;
  std::size_t at = 0;
  std::uint32_t state = 1;  // the sizes' generator
  std::size_t largest = 1;  // the largest read
};

std::size_t StreamRead(void* from, char* buffer, std::size_t size) {
  Stream& s = *static_cast<Stream*>(from);
  s.state ^= s.state << 13;
  s.state ^= s.state >> 17;
  s.state ^= s.state << 5;
  std::size_t n = 1 + s.state % s.largest;
  n = std::min<std::size_t>({n, size, s.bytes.size() - s.at});
  s.bytes.copy(buffer, n, s.at);
  s.at += n;
  return n;
}

// The program and the failure's report ("" for none) of one conversion.
std::string Outcome(const ConversionResult& result, const std::string& output) {
  return output + '\0' + (result.failure ? FailureReport(*result.failure) : std::string());
}

// The format bits 0-2 of the fourth byte choose, and the names bits 3-5 do.
constexpr InputFormat kFormats[8] = {InputFormat::kAuto,    InputFormat::kCtrlA,
                                     InputFormat::kPcboard, InputFormat::kWildcat,
                                     InputFormat::kPipe,    InputFormat::kAvatar,
                                     InputFormat::kBin,     InputFormat::kXbin};
constexpr std::string_view kNames[8] = {"",      "a.ans", "a.asc", "a.msg",
                                        "a.pcb", "a.bbs", "a.pip", "a.avt"};

// The stream's name, for recognition by its extension.
std::string_view streamName;

// The format a conversion found, and a BinaryText picture's width.
InputFormat found = InputFormat::kAnsi;
std::uint32_t foundWidth = 0;

// Whether the conversion's record came too late for its header.
bool Late(const ConversionResult& result) {
  for (const ConversionNote& note : result.notes) {
    if (note.kind == NoteKind::kLateRecord) return true;
  }
  return false;
}

std::string FromMemory(Conversion& conv, std::string_view input) {
  ConversionSource source;
  source.name = streamName;
  source.bytes = input;
  std::string output;
  ConversionTarget target;
  target.memory = &output;
  const ConversionResult result = Convert(conv, source, target);
  found = result.format.format;
  foundWidth = conv.format.cells.width;
  return Outcome(result, output);
}

std::string FromStream(Conversion& conv, std::string_view input, std::uint8_t reads,
                       std::size_t hold, bool& late, bool& failed) {
  const auto fresh = [&] {
    Stream s;
    s.bytes = input;
    s.state = 0x9E3779B9u ^ (static_cast<std::uint32_t>(reads >> 4) * 2654435761u);
    s.largest = std::size_t{1} << (reads & 15);
    return s;
  };
  Stream stream = fresh();
  ConversionSource source;
  source.name = streamName;
  source.read = StreamRead;
  source.from = &stream;
  source.hold = hold;
  std::string output;
  ConversionTarget target;
  target.memory = &output;
  const ConversionResult result = Convert(conv, source, target);
  failed = result.failure.has_value();
  found = result.format.format;
  foundWidth = conv.format.cells.width;
  late = Late(result);
  // Held whole, a reader's record is known before the header.
  if (late && input.size() < hold) {
    std::fprintf(stderr, "a reader held whole had its record come late\n");
    std::abort();
  }
  return Outcome(result, output);
}

// The input written whole into a pipe, then converted from its other end;
// "" when the pipe cannot hold it all.
std::string FromPipe(Conversion& conv, std::string_view input, std::size_t hold, bool& late,
                     bool& failed) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) std::abort();
  if (::fcntl(ends[1], F_SETPIPE_SZ, 1 << 20) < static_cast<int>(input.size())) {
    ::close(ends[0]);
    ::close(ends[1]);
    return "";
  }
  for (std::size_t at = 0; at < input.size();) {
    const ssize_t n = ::write(ends[1], input.data() + at, input.size() - at);
    if (n <= 0) std::abort();
    at += static_cast<std::size_t>(n);
  }
  ::close(ends[1]);
  ConversionSource source;
  source.name = streamName;
  source.fd = ends[0];
  source.hold = hold;
  std::string output;
  ConversionTarget target;
  target.memory = &output;
  const ConversionResult result = Convert(conv, source, target);
  found = result.format.format;
  foundWidth = conv.format.cells.width;
  late = Late(result);
  failed = result.failure.has_value();
  return Outcome(result, output);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  static const auto memory = std::make_unique<Conversion>();
  static const auto stream = std::make_unique<Conversion>(kSmallBuffer);
  Options options;
  options.allowMultiple = (data[0] & 1) == 0;
  options.allowColor = (data[0] & 2) == 0;
  options.form = (data[0] & 64) != 0  ? ProgramForm::kGw
                 : (data[0] & 4) != 0 ? ProgramForm::kClassic
                                      : ProgramForm::kDefault;
  options.qb64 = (data[0] & 128) != 0 && options.form == ProgramForm::kDefault;
  options.noSauce = (data[0] & 8) != 0;
  options.ice = (data[0] & 16) != 0 ? 1 : (data[0] & 32) != 0 ? -1 : 0;
  options.date = "01-01-2000";
  options.format = kFormats[data[3] & 7];
  streamName = kNames[(data[3] >> 3) & 7];
  memory->options = options;
  stream->options = options;
  const std::string_view input(reinterpret_cast<const char*>(data) + 4, size - 4);
  const std::string fromMemory = FromMemory(*memory, input);
  const InputFormat memoryFound = found;
  // What a stream road must give: memory's program, but in the format the
  // stream found where its codes were counted in fewer bytes than memory's
  // (the read ahead here is smaller than the scan; a real one is larger).
  // A BinaryText stream not held whole guesses its width from the cells in
  // its read ahead without its size, which memory knows: its program is
  // compared at the width it found.
  std::string expected;
  const std::size_t hold = std::size_t{data[2]} * 160;
  const auto expect = [&](InputFormat streamFound) {
    expected = fromMemory;
    memory->options = options;
    const bool otherWidth = streamFound == InputFormat::kBin &&
                            input.size() >= std::max(hold, kSmallBuffer);
    if ((streamFound != memoryFound && input.size() > kSmallBuffer) || otherWidth) {
      memory->options.format = streamFound;
      if (otherWidth) memory->options.width = static_cast<int>(foundWidth);
      expected = FromMemory(*memory, input);
    }
  };
  const auto unknownRecord = [&] {
    memory->options.noSauce = true;
    const SauceRecord record = options.noSauce ? SauceRecord{} : SauceRead(input);
    return FromMemory(*memory, input.substr(0, input.size() - record.size));
  };
  const auto report = [&expected](const char* what, const std::string& program) {
    std::size_t at = 0;
    while (at < program.size() && at < expected.size() && program[at] == expected[at]) ++at;
    std::fprintf(stderr, "the %s's program differs from memory's at byte %zu (%zu, %zu bytes)\n",
                 what, at, program.size(), expected.size());
    std::abort();
  };
  bool failed = false;
  bool late = false;
  const std::string got = FromStream(*stream, input, data[1], hold, late, failed);
  expect(found);
  if (got != expected && !((late || failed) && got == unknownRecord())) report("reader", got);
  const std::string piped = FromPipe(*stream, input, hold, late, failed);
  expect(found);
  if (!piped.empty() && piped != expected && !((late || failed) && piped == unknownRecord())) {
    report("pipe", piped);
  }
  return 0;
}
