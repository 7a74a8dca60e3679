// The gallery page's pieces: outside texts shown as the terminal shows them
// and then escaped, links percent-encoded, the page's guard.
#include "gallery/gallery.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// Checks by fixed examples how names and notes become page text, then runs the page writer on a
// real folder. A name shown on the page is made printable and then HTML-escaped, while the same
// name used as a link is percent-encoded. GalleryPage joins such pieces into one HTML text, and
// GalleryWrite puts that text into index.html of a folder given as an open descriptor, returning
// an empty string on success and a message when it refuses.
TEST(GalleryTest, TextsAreShownThenEscaped) {
  struct Case {
    std::string bytes;
    std::string shown;
  };
  // A control or invalid byte first turns into visible text, as byte 1B into the four characters
  // \x1B, and escaping follows. The empty name shows the order: it becomes two single quotes,
  // which are then escaped in turn. A backslash is doubled, so a real one differs from that of a
  // shown byte.
  const Case cases[] = {
      {"<script>.ans", "&lt;script&gt;.ans"},
      {"a\"b.ans", "a&quot;b.ans"},
      {"it's & co", "it&#39;s &amp; co"},
      {"\x1b[2J.ans", "\\x1B[2J.ans"},
      {"caf\xc3\xa9", "caf\xc3\xa9"},
      {"bad\xff", "bad\\xFF"},
      {"back\\slash", "back\\\\slash"},
      {"", "&#39;&#39;"},
  };
  for (const Case& k : cases) EXPECT_EQ(GalleryText(k.bytes), k.shown) << k.bytes;
  EXPECT_EQ(GalleryCp437Text("Ren\x82 <x>"), "Ren\xc3\xa9 &lt;x&gt;");
  EXPECT_EQ(GalleryCp437Text(""), "");
}

TEST(GalleryTest, LinksArePercentEncoded) {
  struct Case {
    std::string path;
    std::string link;
  };
  // The colon is encoded so that a name cannot be taken for a URL scheme, and % becomes %25 so
  // that decoding gives the name back.
  const Case cases[] = {
      {"art/logo.bas", "art/logo.bas"},
      {"a\"b.png", "a%22b.png"},
      {"<script>.bas", "%3Cscript%3E.bas"},
      {"space name.bas", "space%20name.bas"},
      {"javascript:alert(1).bas", "javascript%3Aalert%281%29.bas"},
      {"100%.bas", "100%25.bas"},
      {"caf\xc3\xa9.png", "caf%C3%A9.png"},
      {"q?x#y&z.bas", "q%3Fx%23y%26z.bas"},
  };
  for (const Case& k : cases) EXPECT_EQ(GalleryLink(k.path), k.link) << k.path;
}

// An entry links its program, each part after it and its PNG, in that order,
// and a failed one says why instead.
TEST(GalleryTest, AnEntryLinksItsProgramPartsAndPng) {
  GalleryEntry chained;
  chained.name = "big.ans";
  chained.converted = true;
  chained.program = "BIG.BAS";
  // The program counts as part 1, so the first of these is labelled part 2.
  chained.parts = {"BIG01.BAS", "BIG02.BAS"};
  chained.png = "BIG.png";
  chained.format = "ansi";
  chained.rows = 900;
  chained.columns = 80;
  chained.notes = {"a note with <b>"};
  GalleryEntry failed;
  failed.name = "bad.ans";
  failed.failure = "bad.ans: byte 1: Illegal function call";
  const std::string page = GalleryPage("1 converted, 1 failed", {chained, failed});
  std::size_t at = 0;
  for (const char* piece : {"1 converted, 1 failed", "<h2 class=\"name\">big.ans</h2>",
                            "<a href=\"BIG.BAS\">program</a>", "<a href=\"BIG01.BAS\">part 2</a>",
                            "<a href=\"BIG02.BAS\">part 3</a>", "<a href=\"BIG.png\">PNG</a>",
                            "<li>a note with &lt;b&gt;</li>", "<h2 class=\"name\">bad.ans</h2>",
                            "failed: bad.ans: byte 1: Illegal function call"}) {
    // Searching on from the last match makes the order of the pieces count.
    const std::size_t found = page.find(piece, at);
    ASSERT_NE(found, std::string::npos) << piece;
    at = found;
  }
  EXPECT_EQ(page.find("<img", page.find("bad.ans")), std::string::npos);
}

// The page replaces an empty file or one of its own, a foreign page only
// when forced, and never a folder.
TEST(GalleryTest, ThePageReplacesOnlyWhatItMay) {
  const fs::path dir = fs::path(::testing::TempDir()) / "gallery_guard";
  fs::remove_all(dir);
  fs::create_directories(dir);
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  const fs::path page = dir / "index.html";
  const std::string html = GalleryPage("1 converted", {});
  const auto read = [&page] {
    std::ifstream in(page);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  EXPECT_EQ(GalleryWrite(fd, html, false), "");
  EXPECT_EQ(read(), html);
  EXPECT_EQ(GalleryWrite(fd, GalleryPage("2 converted", {}), false), "");
  EXPECT_NE(read().find("2 converted"), std::string::npos);
  // The unnamed stream closes at the end of the statement, so the text is in the file before
  // GalleryWrite looks at it.
  std::ofstream(page) << "<html>my own page</html>";
  EXPECT_NE(GalleryWrite(fd, html, false), "");
  EXPECT_EQ(read(), "<html>my own page</html>");
  EXPECT_EQ(GalleryWrite(fd, html, true), "");
  EXPECT_EQ(read(), html);
  fs::remove(page);
  fs::create_directory(page);
  EXPECT_NE(GalleryWrite(fd, html, true), "");
  EXPECT_TRUE(fs::is_directory(page));
  // No temporary file is left beside it.
  std::size_t files = 0;
  // The folder index.html is itself the one entry counted.
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir)) ++files;
  EXPECT_EQ(files, 1u);
  ::close(fd);
  fs::remove_all(dir);
}

}  // namespace
