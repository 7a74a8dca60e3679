// The naming rules of a batch run: which names are art or packs, the
// program's name for a picture, the folder an input takes, member paths made
// safe or refused, member names in UTF-8, and clashes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "batch/plan.h"

namespace {

TEST(BatchPlanTest, ArtAndPackNames) {
  const struct {
    const char* name;
    bool art;
    bool pack;
  } cases[] = {
      {"a.ans", true, false},          {"A.ANS", true, false},      {"x.Ice", true, false},
      {"file_id.diz", true, false},    {"info.NFO", true, false},   {"logo.asc", true, false},
      {"dir.ans/x.txt", false, false}, {"x.ans.txt", false, false}, {"x.txt.ans", true, false},
      {".ans", false, false},          {"ans", false, false},       {"x.an", false, false},
      {"x.ansi", false, false},        {"pack.zip", false, true},   {"PACK.ZIP", false, true},
      {"a.zip.ans", true, false},      {".zip", false, false},      {"x.", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PlanIsArtName(c.name), c.art);
    EXPECT_EQ(PlanIsPackName(c.name), c.pack);
  }
}

TEST(BatchPlanTest, ProgramNames) {
  const struct {
    const char* picture;
    const char* program;
  } cases[] = {
      {"a.ans", "a.bas"},
      {"A.ANS", "A.bas"},
      {"a.b.ans", "a.b.bas"},
      {"noext", "noext.bas"},
      {".hidden", ".hidden.bas"},
      {"sub/x.nfo", "sub/x.bas"},
      {"v1.0/readme", "v1.0/readme.bas"},
      {"x.bas", "x.bas"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.picture);
    EXPECT_EQ(PlanProgramName(c.picture), c.program);
  }
}

TEST(BatchPlanTest, InputFolderNames) {
  const struct {
    const char* input;
    bool pack;
    const char* name;
  } cases[] = {
      {"art", false, "art"},        {"art/", false, "art"},
      {"art///", false, "art"},     {"/srv/packs/art", false, "art"},
      {"p.zip", true, "p"},         {"dir/P.ZIP", true, "P"},
      {"p.tar.zip", true, "p.tar"}, {"/", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(PlanInputFolderName(c.input, c.pack), c.name);
  }
  // "." is named by the folder it stands for.
  const std::string here = std::filesystem::current_path().filename().string();
  EXPECT_EQ(PlanInputFolderName(".", false), here);
  EXPECT_EQ(PlanInputFolderName("./", false), here);
}

TEST(BatchPlanTest, MemberPaths) {
  const struct {
    const char* member;
    const char* rel;  // null: refused
  } cases[] = {
      {"a.ans", "a.ans"},
      {"sub/deep/a.ans", "sub/deep/a.ans"},
      {"./a.ans", "a.ans"},
      {"sub//a.ans", "sub/a.ans"},
      {"sub\\a.ans", "sub/a.ans"},
      {"sub/./a.ans", "sub/a.ans"},
      {"..a.ans", "..a.ans"},
      {"a..b/c.ans", "a..b/c.ans"},
      {"../a.ans", nullptr},
      {"sub/../../a.ans", nullptr},
      {"sub/../a.ans", nullptr},
      {"..\\a.ans", nullptr},
      {"sub\\..\\a.ans", nullptr},
      {"..", nullptr},
      {"/etc/a.ans", nullptr},
      {"\\etc\\a.ans", nullptr},
      {"C:/a.ans", nullptr},
      {"c:a.ans", nullptr},
      {"", nullptr},
      {"./", nullptr},
      {"sub/", "sub"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.member);
    std::string rel;
    const bool safe = PlanSafeMemberPath(c.member, rel);
    EXPECT_EQ(safe, c.rel != nullptr);
    if (safe && c.rel != nullptr) {
      EXPECT_EQ(rel, c.rel);
    }
  }
}

TEST(BatchPlanTest, ClashesNameBothItems) {
  BatchPlan plan;
  for (const char* output : {"a.bas", "art/x.bas", "b.bas", "art/x.bas", "a.bas", "art/x.bas"}) {
    BatchItem item;
    item.output = output;
    plan.items.push_back(item);
  }
  const auto clashes = PlanClashes(plan);
  const std::vector<PlanClash> expected = {
      {0, 4, "a.bas"}, {1, 3, "art/x.bas"}, {1, 5, "art/x.bas"}};
  EXPECT_EQ(clashes, expected);
  plan.items.erase(plan.items.begin() + 3, plan.items.end());
  EXPECT_TRUE(PlanClashes(plan).empty());
}

// The parts a program may take clash too: with another's program named as
// a part, and with another's parts; a picture that needs one part clashes
// with no part name.
TEST(BatchPlanTest, ClashesOfTheParts) {
  struct Item {
    const char* output;
    std::size_t parts;
  };
  const auto clashes = [](std::initializer_list<Item> items) {
    BatchPlan plan;
    for (const Item& i : items) {
      BatchItem item;
      item.output = i.output;
      item.parts = i.parts;
      plan.items.push_back(item);
    }
    return PlanClashes(plan);
  };
  // Part names have extensions of their own: numbered art, as packs keep
  // it, never clashes, however many parts each picture may take.
  EXPECT_TRUE(clashes({{"art/LOGO0001.BAS", 50},
                       {"art/LOGO0002.BAS", 50},
                       {"art/NAME.BAS", 50},
                       {"art/NAME1.BAS", 50},
                       {"art/PICTURE.BAS", 3},
                       {"art/PICTUR01.BAS", 3}})
                  .empty());
  // A program named as a part is still found.
  EXPECT_EQ(clashes({{"art/PICTURE.BAS", 3}, {"art/PICTURE.B02", 1}}),
            (std::vector<PlanClash>{{0, 1, "art/PICTURE.B02"}}));
  EXPECT_EQ(clashes({{"PICTURE.B01", 1}, {"PICTURE.BAS", 2}}),
            (std::vector<PlanClash>{{0, 1, "PICTURE.B01"}}));
  EXPECT_EQ(clashes({{"a/PICTURE.BAS", 4}, {"a/picture.bas", 4}}),
            (std::vector<PlanClash>{{0, 1, "a/PICTURE.B01"}}));
  // DOS finds a part in any case: a program named so in lower case clashes.
  EXPECT_EQ(clashes({{"a/picture.b02", 1}, {"a/PICTURE.BAS", 3}}),
            (std::vector<PlanClash>{{0, 1, "a/PICTURE.B02"}}));
  EXPECT_TRUE(clashes({{"a/x.bas", 1}, {"a/X.bas", 1}}).empty());
  // Other folders, or pictures whose programs take one part: no clash.
  EXPECT_TRUE(clashes({{"a/PICTURE.BAS", 3}, {"b/PICTURE.BAS", 3}}).empty());
  EXPECT_TRUE(clashes({{"a/PICTURE.BAS", 1}, {"a/picture.bas", 1}}).empty());
  // Parts of one program keep clear of its own name.
  EXPECT_TRUE(clashes({{"PICTURE.B01", 50}}).empty());
}

}  // namespace
