// The outputs written from the picture beside its program: names, the guard
// on what stands there, and nothing half written.
#include "outputs/outputs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "common/failure.h"
#include "common/fd_write.h"

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kMark = "rows\n";

// An output of the test's own: a mark, then the picture's used rows as text;
// with the option `width` 13 its write fails half way.
void TextWrite(const Picture& picture, const Options& options, int fd) {
  std::string text(kMark);
  std::array<PictureCell, 256> cells;
  for (std::uint64_t r = 0; r < PictureUsedRows(picture); ++r) {
    PictureReadRow(picture, r, cells.data());
    for (int c = 0; c < picture.columns; ++c) text += static_cast<char>(cells[c].ch);
    text += '\n';
  }
  if (options.width == 13) {
    FdWriteAll(fd, text.substr(0, 3));
    Fail(FailureCode::kDiskFull, FailureSite::kCommon);
  }
  FdWriteAll(fd, text);
}

bool TextIsOurs(int fd) {
  char head[5] = {};
  return ::read(fd, head, sizeof head) == 5 && std::string_view(head, 5) == kMark;
}

const PictureOutput kTable[] = {
    {.name = "text",
     .extension = ".txt",
     .wanted = [](const Options& o) { return !o.subName.empty(); },
     .named = [](const Options& o) { return std::string_view(o.date); },
     .write = TextWrite,
     .ours = TextIsOurs},
};

std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(PictureOutputsTest, WritesBesideTheProgramUnderTheGuard) {
  Picture picture;
  PictureReset(picture, 80, 25);
  std::array<std::uint8_t, 80> chars;
  std::array<std::uint8_t, 80> attrs;
  chars.fill('x');
  attrs.fill(7);
  PictureAppendRow(picture, chars.data(), attrs.data());
  const std::string whole = std::string(kMark) + std::string(80, 'x') + "\n";

  struct Case {
    const char* what;
    const char* before;  // the .txt beside the program before; null: none
    bool force;
    int width;           // 13: the write fails
    bool written;        // the new output is there afterwards
  };
  const Case cases[] = {
      {"a new file", nullptr, false, 0, true},
      {"an empty file", "", false, 0, true},
      {"an earlier output of ours", "rows\nold\n", false, 0, true},
      {"a file of someone else's", "notes", false, 0, false},
      {"a file of someone else's, forced", "notes", true, 0, true},
      {"a failed write over ours", "rows\nold\n", false, 13, false},
      {"a failed write where none stood", nullptr, false, 13, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const fs::path dir = fs::path(::testing::TempDir()) / "outputs_test";
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path txt = dir / "pic.txt";
    if (k.before != nullptr) std::ofstream(txt, std::ios::binary) << k.before;
    Options options;
    options.subName = "WANTED";
    options.date = "";
    options.width = k.width;
    PictureOutputPlace place;
    const std::string program = (dir / "pic.bas").string();
    place.program = program;
    place.force = k.force;
    const auto failures = PictureOutputsWriteWith(kTable, picture, options, place);
    if (k.written) {
      EXPECT_TRUE(failures.empty());
      EXPECT_EQ(Slurp(txt), whole);
    } else {
      ASSERT_EQ(failures.size(), 1u);
      EXPECT_EQ(failures[0].name, txt.string());
      if (k.before == nullptr) {
        EXPECT_FALSE(fs::exists(txt));
      } else {
        EXPECT_EQ(Slurp(txt), k.before);
      }
    }
    // Nothing else is left in the folder: no temporary.
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir)) ++files;
    EXPECT_EQ(files, fs::exists(txt) ? 1u : 0u);
  }
}

TEST(PictureOutputsTest, NamesComeFromTheOneTable) {
  Picture picture;
  PictureReset(picture, 80, 25);
  const fs::path dir = fs::path(::testing::TempDir()) / "outputs_named";
  fs::remove_all(dir);
  fs::create_directories(dir / "elsewhere");
  Options options;
  options.subName = "WANTED";
  const std::string named = (dir / "elsewhere" / "own.txt").string();
  options.date = named;
  PictureOutputPlace place;
  const std::string program = (dir / "pic.bas").string();
  place.program = program;
  EXPECT_TRUE(PictureOutputsWriteWith(kTable, picture, options, place).empty());
  EXPECT_TRUE(fs::exists(named));
  EXPECT_FALSE(fs::exists(dir / "pic.txt"));
  // The batch's files go beside the program whatever the options name.
  place.named = false;
  EXPECT_TRUE(PictureOutputsWriteWith(kTable, picture, options, place).empty());
  EXPECT_TRUE(fs::exists(dir / "pic.txt"));

  // An input of the run is never written over, forced or not.
  struct stat st {};
  ASSERT_EQ(::stat((dir / "pic.txt").c_str(), &st), 0);
  const FileId input{st.st_dev, st.st_ino};
  place.force = true;
  place.inputs = &input;
  place.isInput = [](const void* inputs, FileId id) {
    const FileId& in = *static_cast<const FileId*>(inputs);
    return in.dev == id.dev && in.ino == id.ino;
  };
  const auto failures = PictureOutputsWriteWith(kTable, picture, options, place);
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0].reason, kFileIsInput);

  // Nothing wanted, nothing written; and no output of the real table is
  // wanted by default.
  options.subName.clear();
  fs::remove(dir / "pic.txt");
  EXPECT_TRUE(PictureOutputsWriteWith(kTable, picture, options, place).empty());
  EXPECT_FALSE(fs::exists(dir / "pic.txt"));
  EXPECT_FALSE(PictureOutputsWanted(Options{}));
}

}  // namespace
