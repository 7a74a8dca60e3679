// The input reader's sources: memory, an open file and a reader function all
// hand the conversion the same bytes, up to the first Ctrl-Z, however the
// reads are cut; a reader's failure ends the conversion after the bytes
// before it, as a failed read of a file does.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "common/failure.h"
#include "conversion/conversion.h"
#include "conversion/convert.h"
#include "input/input.h"
#include "interpreter/interpreter.h"
#include "writer/output.h"

namespace {

// A source handed out in reads of at most `most` bytes, failing at `failAt`.
struct Pieces {
  std::string_view bytes;
  std::size_t most = 1;
  std::size_t at = 0;
  std::size_t failAt = SIZE_MAX;
  int reads = 0;
};

std::size_t ReadPieces(void* source, char* buffer, std::size_t size) {
  auto& p = *static_cast<Pieces*>(source);
  ++p.reads;
  if (p.at >= p.failAt) Fail(FailureCode::kDeviceIoError, FailureSite::kDriver);
  const std::size_t n =
      std::min({size, p.most, p.bytes.size() - p.at, p.failAt - p.at});
  std::memcpy(buffer, p.bytes.data() + p.at, n);
  p.at += n;
  return n;
}

// The header and the attached input converted; the failure's message, if any.
std::string ConvertAttached(Conversion& conv, std::string& output, std::string* failure) {
  OutAttachMemory(conv.out, &output);
  try {
    conv.options.date = "12-24-2026";
    WriteHeader(conv, conv.header);
    ConvertInput(conv);
    OutClose(conv.out);
  } catch (const RunFailure& f) {
    OutAbandon(conv.out);
    if (failure != nullptr) *failure = FailureMessage(f.code);
  }
  return output;
}

const std::string kPicture =
    "\x1b[0m\x1b[2J\x1b[1;33;44mHello \x1b[s\x1b[5;7Hworld\r\n\x1b[31mred \"quoted\"\x1b[u*";

TEST(InputTest, EverySourceGivesTheSameProgram) {
  const auto conv = std::make_unique<Conversion>();
  std::string expected;
  conv->options.date = "12-24-2026";
  ConvertMemory(*conv, kPicture, expected);
  ASSERT_NE(expected.find("PRINT \"red \" + CHR$(34)"), std::string::npos);

  for (const std::size_t most : {std::size_t{1}, std::size_t{3}, std::size_t{64}, kInBuffer}) {
    SCOPED_TRACE("reads of at most " + std::to_string(most));
    ConversionReset(*conv);
    Pieces pieces{kPicture, most};
    InAttachReader(conv->in, ReadPieces, &pieces);
    std::string output;
    EXPECT_EQ(ConvertAttached(*conv, output, nullptr), expected);
    // One read per piece and one that finds the end.
    EXPECT_EQ(pieces.reads, static_cast<int>((kPicture.size() + most - 1) / most) + 1);
  }

  SCOPED_TRACE("a file");
  char path[] = "/tmp/muralix-input-XXXXXX";
  const int fd = ::mkstemp(path);
  ASSERT_GE(fd, 0);
  ::unlink(path);
  ASSERT_EQ(::write(fd, kPicture.data(), kPicture.size()), static_cast<ssize_t>(kPicture.size()));
  ASSERT_EQ(::lseek(fd, 0, SEEK_SET), 0);
  ConversionReset(*conv);
  InAttachFile(conv->in, fd);
  std::string output;
  EXPECT_EQ(ConvertAttached(*conv, output, nullptr), expected);
  InClose(conv->in);
}

// Nothing after the first Ctrl-Z is read, from any source.
TEST(InputTest, TheInputEndsAtTheFirstCtrlZ) {
  const std::string withTail = kPicture + "\x1a" + "\x1b[2Jafter";
  const auto conv = std::make_unique<Conversion>();
  std::string expected;
  conv->options.date = "12-24-2026";
  ConvertMemory(*conv, kPicture, expected);
  std::string fromMemory;
  conv->options.date = "12-24-2026";
  ConvertMemory(*conv, withTail, fromMemory);
  EXPECT_EQ(fromMemory, expected);

  ConversionReset(*conv);
  Pieces pieces{withTail, 5};
  InAttachReader(conv->in, ReadPieces, &pieces);
  std::string fromReader;
  EXPECT_EQ(ConvertAttached(*conv, fromReader, nullptr), expected);
  // The read that brought the Ctrl-Z is the last one.
  EXPECT_EQ(pieces.at, (kPicture.size() / 5 + 1) * 5);
}

// A reader that fails part way: the statements placed before stay, the
// pending text is lost, and the failure is the reader's.
TEST(InputTest, AReaderFailureEndsTheConversion) {
  const auto conv = std::make_unique<Conversion>();
  const std::size_t failAt = kPicture.find("world");
  std::string expected;
  ConversionReset(*conv);
  OutAttachMemory(conv->out, &expected);
  conv->options.date = "12-24-2026";
  WriteHeader(*conv, conv->header);
  ProcessChars(*conv, std::string_view(kPicture).substr(0, failAt));
  OutFlush(conv->out);

  ConversionReset(*conv);
  Pieces pieces{kPicture, 4, 0, failAt};
  InAttachReader(conv->in, ReadPieces, &pieces);
  std::string output;
  std::string failure;
  ConvertAttached(*conv, output, &failure);
  EXPECT_EQ(failure, "Device I/O error");
  EXPECT_EQ(output, expected);
  EXPECT_NE(output.find("COLOR  14, 1"), std::string::npos);
}

}  // namespace
