// The naming rules of a batch run: which names are art or packs, the
// program's name for a picture, the folder an input takes, member paths made
// safe or refused, member names in UTF-8, and clashes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "batch/plan.h"
#include "formats/format_table.h"
#include "common/shown.h"

namespace {

TEST(BatchPlanTest, ArtAndPackNames) {
  constexpr FormatWalk kArt = FormatWalk::kTaken;
  constexpr FormatWalk kNot = FormatWalk::kSkipped;
  constexpr FormatWalk kRecord = FormatWalk::kIfRecord;
  const struct {
    const char* name;
    FormatWalk walk;
    bool pack;
  } cases[] = {
      {"a.ans", kArt, false},          {"A.ANS", kArt, false},      {"x.Ice", kArt, false},
      {"file_id.diz", kArt, false},    {"info.NFO", kArt, false},   {"logo.asc", kArt, false},
      {"dir.ans/x.txt", kArt, false},  {"x.ans.exe", kNot, false},  {"x.txt.ans", kArt, false},
      {".ans", kNot, false},           {"ans", kNot, false},        {"x.an", kNot, false},
      {"x.ansi", kNot, false},         {"pack.zip", kNot, true},    {"PACK.ZIP", kNot, true},
      {"a.zip.ans", kArt, false},      {".zip", kNot, false},       {"x.", kNot, false},
      // Every extension recognition knows, from the formats' table.
      {"welcome.BBS", kArt, false},    {"menu.pip", kArt, false},   {"logon.rg", kArt, false},
      {"main.an1", kArt, false},       {"main.AN9", kArt, false},   {"main.an0", kNot, false},
      {"a.msg", kArt, false},          {"a.pcb", kArt, false},      {"a.avt", kArt, false},
      {"a.xb", kArt, false},           {"readme.txt", kArt, false}, {"title.bin", kRecord, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FormatWalkOf(c.name), c.walk);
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

// A program's path under the output folder: each control byte, C1 control
// and direction control one '_'; everything else kept.
TEST(BatchPlanTest, OutputNamesWithoutControls) {
  const struct {
    std::string path;
    std::string safe;
  } cases[] = {
      {"art/plain.bas", "art/plain.bas"},
      {"\x1b]0;pwned\a.bas", "_]0;pwned_.bas"},
      {"line\nend\ttab\r\x7f.bas", "line_end_tab__.bas"},
      {"dir\x1b/x.bas", "dir_/x.bas"},  // folders too, the slashes kept
      {"csi\xc2\x9b" "2J.bas", "csi_2J.bas"},
      {"raw\x9b\x80\x9f.bas", "raw___.bas"},
      {"rlo\xe2\x80\xae" "fdp.bas", "rlo_fdp.bas"},
      {"\xd8\x9c\xe2\x80\x8e\xe2\x81\xa9.bas", "___.bas"},
      {"caf\xc3\xa9\xe2\x96\x91\xc2\xa0.bas", "caf\xc3\xa9\xe2\x96\x91\xc2\xa0.bas"},
      {"latin\xe9.bas", "latin\xe9.bas"},  // not UTF-8, yet no control
      {std::string("nul\0.bas", 8), "nul_.bas"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ShownName(c.path));
    EXPECT_EQ(PlanSafeOutputName(c.path), c.safe);
  }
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

// Pictures of one folder that differ only in their extensions keep them in
// their programs' names, 8.3 in the classic forms; pictures that would
// write one program otherwise are left to the clash check.
TEST(BatchPlanTest, NamesKeepTheExtensionsThatTellPicturesApart) {
  const struct {
    const char* why;
    std::vector<std::pair<const char*, const char*>> items;  // shown, output before
    bool dos;
    std::vector<const char*> outputs;  // after
  } cases[] = {
      {"one screen in four formats",
       {{"bbs/MAIN.ANS", "bbs/MAIN.bas"}, {"bbs/MAIN.ASC", "bbs/MAIN.bas"},
        {"bbs/MAIN.MSG", "bbs/MAIN.bas"}, {"bbs/solo.ans", "bbs/solo.bas"}},
       false,
       {"bbs/MAIN_ANS.bas", "bbs/MAIN_ASC.bas", "bbs/MAIN_MSG.bas", "bbs/solo.bas"}},
      {"8.3 names in the classic forms, the stem cut",
       {{"bbs/MAIN.ANS", "bbs/MAIN.bas"}, {"bbs/MAIN.an1", "bbs/MAIN.bas"},
        {"bbs/MENUSCREEN.ANS", "bbs/MENUSCREEN.bas"}, {"bbs/MENUSCREEN.PCB", "bbs/MENUSCREEN.bas"}},
       true,
       {"bbs/MAINANS.bas", "bbs/MAINan1.bas", "bbs/MENUSANS.bas", "bbs/MENUSPCB.bas"}},
      {"a cut name taken already gets a number",
       {{"p/MENUSCREEN1.ANS", "p/MENUSCREEN1.bas"}, {"p/MENUSCREEN1.ASC", "p/MENUSCREEN1.bas"},
        {"p/MENUSCREEN2.ANS", "p/MENUSCREEN2.bas"}, {"p/MENUSCREEN2.ASC", "p/MENUSCREEN2.bas"}},
       true,
       {"p/MENUSANS.bas", "p/MENUSASC.bas", "p/MENU2ANS.bas", "p/MENU2ASC.bas"}},
      {"a name a picture's program has already",
       {{"a/x.ans", "a/x.bas"}, {"a/x.asc", "a/x.bas"}, {"a/x_ans.nfo", "a/x_ans.bas"}},
       false,
       {"a/x_ans2.bas", "a/x_asc.bas", "a/x_ans.bas"}},
      {"other folders: a true clash, left as it is",
       {{"a/x.ans", "x.bas"}, {"b/x.asc", "x.bas"}},
       false,
       {"x.bas", "x.bas"}},
      {"the same name twice: a true clash",
       {{"a/x.ans", "a/x.bas"}, {"a/x.ans", "a/x.bas"}},
       false,
       {"a/x.bas", "a/x.bas"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    BatchPlan plan;
    for (const auto& [shown, output] : c.items) {
      BatchItem item;
      item.shown = shown;
      item.output = output;
      plan.items.push_back(item);
    }
    PlanKeepExtensions(plan, c.dos);
    std::vector<std::string> outputs;
    for (const BatchItem& item : plan.items) outputs.push_back(item.output);
    EXPECT_EQ(outputs, std::vector<std::string>(c.outputs.begin(), c.outputs.end()));
    // Only the pictures left with one program's name clash.
    EXPECT_EQ(PlanClashes(plan).empty(), std::string_view(c.why).find("clash") == std::string_view::npos);
  }
}
