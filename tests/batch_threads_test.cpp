// Many conversions at once: a batch of generated pictures of many sizes, in a
// folder and in a pack, converted on several threads in this process, each
// program equal to the single-thread conversion of its picture. Run under
// ThreadSanitizer in CI.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "batch/batch.h"
#include "common/failure.h"
#include "conversion/conversion.h"
#include "conversion/convert.h"
#include "support/ansi_generator.h"
#include "support/batch_files.h"

namespace {

namespace fs = std::filesystem;

// A picture of about `pieces` generated streams, cut so that the pictures'
// sizes differ.
std::string Picture(std::uint32_t seed, int pieces) {
  std::string bytes;
  for (int i = 0; i < pieces; ++i)
    bytes += GenerateAnsi(seed * 131 + static_cast<std::uint32_t>(i));
  return bytes.substr(0, bytes.size() - seed % 97);
}

TEST(BatchThreadsTest, ProgramsEqualSingleThreadConversions) {
  ::setenv("SOURCE_DATE_EPOCH", "836438400", 1);
  ::setenv("MURALIX_THREADS", "6", 1);
  ScratchFolder scratch;
  std::vector<std::pair<std::string, std::string>> members;  // pack members
  std::vector<std::pair<fs::path, std::string>> expected;    // program -> its picture
  for (std::uint32_t seed = 1; seed <= 48; ++seed) {
    const std::string picture = Picture(seed, 1 + static_cast<int>(seed % 7) * 6);
    const std::string name = "g" + std::to_string(seed);
    if (seed % 3 == 0) {
      members.emplace_back("m/" + name + ".ans", picture);
      expected.emplace_back(scratch.path / "out/pack/m" / (name + ".bas"), picture);
    } else {
      WriteBytes(scratch.path / "art" / (seed % 2 == 0 ? "even" : "odd") / (name + ".ans"),
                 picture);
      expected.emplace_back(
          scratch.path / "out/art" / (seed % 2 == 0 ? "even" : "odd") / (name + ".bas"), picture);
    }
  }
  MakeZip(scratch.path / "pack.zip", members);

  BatchOptions options;
  options.outputDir = (scratch.path / "out").string();
  options.inputs = {(scratch.path / "art").string(), (scratch.path / "pack.zip").string()};
  options.quiet = true;
  Options model;
  model.date = "01-01-2000";
  model.threads = 4;
  // As the driver does before any batch: libarchive's time of each entry
  // then reads the zone once, not again under glibc's lock in every thread.
  ::setenv("TZ", ":/etc/localtime", 0);
  const int status = RunBatch(options, model);

  std::size_t failed = 0;
  const auto conv = std::make_unique<Conversion>();
  for (const auto& [program, picture] : expected) {
    SCOPED_TRACE(program.string());
    std::string single;
    try {
      conv->options.date = "01-01-2000";
      ConvertMemory(*conv, picture, single);
    } catch (const RunFailure&) {
      // A picture that fails leaves no program in a batch.
      ++failed;
      EXPECT_FALSE(fs::exists(program));
      continue;
    }
    EXPECT_EQ(ReadBytes(program), single);
  }
  EXPECT_EQ(status, failed > 0 ? kBatchFailed : kBatchConverted);
  // No temporary file is left beside the programs.
  EXPECT_EQ(ListFiles(scratch.path / "out").size(), expected.size() - failed);
}

}  // namespace
