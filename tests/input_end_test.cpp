// The input reader's end: a source that cannot seek held until its end
// shows its record, a stream's last bytes kept back past that until its
// end shows whether they are picture, and a file limited before its record.
#include "input/input.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "conversion/conversion.h"
#include "conversion/convert.h"
#include "sauce/sauce_input.h"
#include "sauce/sauce.h"
#include "support/sauce_fixture.h"

namespace {

// A stream's last bytes, as the conversion cuts them: a record and its block.
std::size_t SauceCut(std::string_view end) { return SauceRead(end).size; }

// A stream handing out its bytes in pieces of the sizes given, round and round.
struct Stream {
  std::string bytes;
  std::vector<std::size_t> pieces;
  std::size_t at = 0;
  std::size_t reads = 0;
};

std::size_t StreamRead(void* source, char* buffer, std::size_t size) {
  auto& s = *static_cast<Stream*>(source);
  const std::size_t piece = s.pieces[s.reads++ % s.pieces.size()];
  const std::size_t n = std::min({size, piece, s.bytes.size() - s.at});
  std::copy_n(s.bytes.data() + s.at, n, buffer);
  s.at += n;
  return n;
}

// Everything the reader hands out, as the byte loop takes it.
std::string Drain(InState& in) {
  std::string out;
  while (!InAtEnd(in)) {
    const std::string_view run = InReadRun(in);
    out += run;
  }
  return out;
}

// The small-buffer test keeps back all of the last bytes it may: any of them
// may be cut.
std::size_t StartAnywhere(std::string_view) { return 0; }

// The cut of the small-buffer test: a stream ending in "!" loses its last 7
// bytes. It notes the bytes it was shown.
std::string shownToCut;
std::size_t CutBang(std::string_view end) {
  shownToCut.assign(end);
  return !end.empty() && end.back() == '!' ? 7 : 0;
}

TEST(InputHoldTest, EveryLengthAndEveryPieceSize) {
  char buffer[64];
  const std::vector<std::vector<std::size_t>> patterns = {{1}, {3, 1, 5}, {64}, {10, 60, 2}, {9}};
  for (std::size_t length = 0; length <= 200; ++length) {
    for (const bool bang : {false, true}) {
      for (const auto& pattern : patterns) {
        SCOPED_TRACE(testing::Message() << length << " bytes, ending in ! " << bang
                                        << ", pieces of " << pattern[0] << "...");
        Stream s;
        for (std::size_t i = 0; i < length; ++i) s.bytes += static_cast<char>('a' + i % 23);
        if (bang && length > 0) s.bytes.back() = '!';
        s.pieces = pattern;
        InState in;
        InUseBuffer(in, buffer, sizeof buffer);
        in.chunk = 16;
        InAttachReader(in, StreamRead, &s);
        InHoldTail(in, 10, StartAnywhere, CutBang);
        shownToCut.clear();
        const std::string out = Drain(in);
        const std::size_t cut = s.bytes.size() > 0 && s.bytes.back() == '!' ? 7 : 0;
        EXPECT_EQ(out, s.bytes.substr(0, s.bytes.size() - std::min(cut, s.bytes.size())));
        // The cut saw the stream's last bytes, at least the ten kept back.
        EXPECT_GE(shownToCut.size(), std::min<std::size_t>(10, length));
        EXPECT_EQ(shownToCut, s.bytes.substr(s.bytes.size() - shownToCut.size()));
      }
    }
  }
}

// Kept back are only the bytes from where a record could begin: a stream
// without one is handed out as it comes, read by read.
TEST(InputHoldTest, OnlyWhatCouldBeARecordWaits) {
  struct Case {
    const char* name;
    std::string first;      // the first read
    std::size_t handedOut;  // bytes handed out before the second read
  };
  const Case cases[] = {
      {"no mark", "abc\r\n", 5},
      {"the start of a mark at the end", "abc SAU", 4},
      {"a comment mark", "ab COMNT and more", 3},
      {"a record mark", "abcSAUCE00xyz", 3},
      {"a mark that is none", "SAUCE01 x", 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Stream s{c.first + "!" + std::string(20, '.'), {c.first.size(), 100}};
    auto conv = std::make_unique<Conversion>();
    InAttachReader(conv->in, StreamRead, &s);
    InHoldTail(conv->in, kSauceTailMax, SauceTailStart, SauceCut);
    ASSERT_FALSE(InAtEnd(conv->in));
    EXPECT_EQ(std::string(InReadRun(conv->in)), c.first.substr(0, c.handedOut));
    EXPECT_EQ(s.reads, 1u);
    // The rest comes, and with it the kept bytes: there is no record.
    EXPECT_EQ(Drain(conv->in), s.bytes.substr(c.handedOut));
  }
}

TEST(InputHoldTest, ALimitEndsAReaderEarly) {
  Stream s{"abcdefghij", {3}};
  auto conv = std::make_unique<Conversion>();
  InAttachReader(conv->in, StreamRead, &s);
  InLimit(conv->in, 7);
  EXPECT_EQ(Drain(conv->in), "abcdefg");
}

// A stream read ahead: within the buffer its record is read and cut; past
// it, the record is cut at the end unread. Either way no byte of it is
// handed out, wherever the reads split it.
TEST(InputHoldTest, StreamsEndBeforeTheirRecord) {
  SauceFields fields;
  fields.title = "Stream";
  fields.comments = 2;
  const std::string record = SauceCommentBlock({"one", "two"}) + SauceBytes(fields);
  struct Case {
    const char* name;
    std::size_t pictureSize;
    bool withRecord;
    bool recordRead;  // known before the conversion: the stream fits the buffer
  };
  const Case cases[] = {
      {"a small picture", 3000, true, true},
      {"no record", 3000, false, false},
      {"a byte less than the buffer with the record", kInBuffer - record.size() - 1, true, true},
      // A full buffer cannot tell whether more follows.
      {"the buffer's size with the record", kInBuffer - record.size(), true, false},
      {"one byte over the buffer", kInBuffer - record.size() + 1, true, false},
      {"the record across the first refill", kInBuffer - 40, true, false},
      {"a long picture", 3 * kInBuffer + 12345, true, false},
      {"a long picture without record", 3 * kInBuffer + 12345, false, false},
  };
  for (const Case& c : cases) {
    for (const std::vector<std::size_t>& pieces :
         std::vector<std::vector<std::size_t>>{{kInBuffer}, {4096}, {1000, 77777, 5}}) {
      SCOPED_TRACE(testing::Message() << c.name << ", pieces of " << pieces[0]);
      Stream s;
      s.bytes.reserve(c.pictureSize + record.size());
      for (std::size_t i = 0; i < c.pictureSize; ++i) s.bytes += static_cast<char>(32 + i % 90);
      const std::string picture = s.bytes;
      if (c.withRecord) s.bytes += record;
      s.pieces = pieces;
      auto conv = std::make_unique<Conversion>();
      InAttachReader(conv->in, StreamRead, &s);
      const SauceRecord read = SauceReadInput(conv->in).record;
      EXPECT_EQ(read.present, c.recordRead);
      EXPECT_EQ(read.title, c.recordRead ? "Stream" : "");
      const std::string out = Drain(conv->in);
      ASSERT_EQ(out.size(), picture.size());
      EXPECT_TRUE(out == picture);
    }
  }
}

// A source that cannot seek is read once, each byte handed over once, and
// never again after its end: it counts what it gave and each block the
// hold was shown.
struct OneShot {
  Stream stream;
  bool ended = false;
  bool readAfterEnd = false;
  std::string shown;  // the blocks given to onHeld, in order
};

std::size_t OneShotRead(void* source, char* buffer, std::size_t size) {
  auto& s = *static_cast<OneShot*>(source);
  if (s.ended) s.readAfterEnd = true;
  const std::size_t n = StreamRead(&s.stream, buffer, size);
  if (n == 0) s.ended = true;
  return n;
}

void OneShotHeld(void* context, std::string_view bytes) {
  static_cast<OneShot*>(context)->shown += bytes;
}

// A long source that cannot seek (a pack member, a stream) with a record
// past the read buffer is converted once: held within the bound, its record
// is in the header as from memory; past the bound it is converted as it
// comes, the record cut off unread and noted. Either way it is read once.
TEST(InputHoldTest, ALongSourceIsReadAndConvertedOnce) {
  SauceFields fields;
  fields.title = "Held";
  fields.author = "Someone";
  fields.flags = 1;  // iCE: a line of its own after the header
  fields.comments = 1;
  const std::string record = "\x1a" + SauceCommentBlock({"one"}) + SauceBytes(fields);
  std::string picture;
  for (std::size_t i = 0; picture.size() < 3 * kInBuffer + 777; ++i) {
    picture += "\x1b[" + std::to_string(31 + i % 7) + "m" + std::string(1 + i % 50, 'a' + i % 26);
    if (i % 9 == 0) picture += "\r\n";
  }
  struct Case {
    const char* name;
    std::size_t pictureSize;
    std::size_t hold;
    bool whole;  // held to its end: the record known before the header
  };
  const Case cases[] = {
      {"within the buffer", 5000, kInHoldBound, true},
      {"past the buffer, within the bound", picture.size(), kInHoldBound, true},
      {"within the bound by a byte", picture.size(), picture.size() + record.size() + 1, true},
      {"the bound's size exactly", picture.size(), picture.size() + record.size(), false},
      {"past a bound beyond the buffer", picture.size(), kInBuffer + 4321, false},
      {"past a bound within the buffer", picture.size(), 1000, false},
      {"nothing held", picture.size(), 0, false},
  };
  const auto conv = std::make_unique<Conversion>();
  for (const Case& c : cases) {
    const std::string bytes = picture.substr(0, c.pictureSize) + record;
    std::string expected;
    conv->options = Options{};
    conv->options.date = "07-04-1996";
    // Held whole: as from memory. Past the bound: the bytes before the
    // record as from memory without one.
    conv->options.noSauce = !c.whole;
    ConvertMemory(*conv, c.whole ? bytes : bytes.substr(0, c.pictureSize), expected);
    for (const std::vector<std::size_t>& pieces :
         std::vector<std::vector<std::size_t>>{{kInBuffer}, {4096}, {1000, 77777, 5}}) {
      SCOPED_TRACE(testing::Message() << c.name << ", pieces of " << pieces[0]);
      OneShot source;
      source.stream.bytes = bytes;
      source.stream.pieces = pieces;
      conv->options = Options{};
      conv->options.date = "07-04-1996";
      ConversionSource from;
      from.read = OneShotRead;
      from.from = &source;
      from.hold = c.hold;
      from.onHeld = OneShotHeld;
      from.refillContext = &source;
      std::string output;
      ConversionTarget target;
      target.memory = &output;
      const ConversionResult result = Convert(*conv, from, target);
      ASSERT_FALSE(result.failure);
      EXPECT_TRUE(output == expected) << output.substr(0, 400);
      EXPECT_EQ(result.record.present, c.whole);
      EXPECT_EQ(output.find("Someone") != std::string::npos, c.whole);
      const bool late = std::any_of(result.notes.begin(), result.notes.end(),
                                    [](const ConversionNote& n) { return n.kind == NoteKind::kLateRecord; });
      EXPECT_EQ(late, !c.whole);
      // Read to its end once, past the Ctrl-Z, and never after it.
      EXPECT_TRUE(source.ended);
      EXPECT_FALSE(source.readAfterEnd);
      EXPECT_EQ(source.stream.at, bytes.size());
      // The hold showed what it held as it came: the buffer's worth at least.
      ASSERT_EQ(source.shown.size(), std::min(bytes.size(), std::max(c.hold, kInBuffer)));
      EXPECT_TRUE(source.shown == std::string_view(bytes).substr(0, source.shown.size()));
    }
  }
}

}  // namespace
