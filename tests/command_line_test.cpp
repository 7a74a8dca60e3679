#include "driver/command_line.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using Args = std::vector<std::string>;

// A folder holding one file, so that words beginning with "/" can name
// things that exist. "@" in a row's words stands for the folder's path.
class CommandLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/muralix_cl_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    folder = pattern;
    std::FILE* file = std::fopen((folder + "/art.ans").c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
  }
  void TearDown() override {
    ::unlink((folder + "/art.ans").c_str());
    ::rmdir(folder.c_str());
  }
  Args Expand(Args words) const {
    for (std::string& word : words) {
      if (const std::size_t at = word.find('@'); at != std::string::npos)
        word.replace(at, 1, folder);
    }
    return words;
  }
  std::string folder;
};

struct ParseRow {
  Args args;
  Args names;
  bool allowMultiple;
  bool allowColor;
  std::string error;  // a part of the usage error's line; empty: no error
};

TEST_F(CommandLineTest, NamesSwitchWordsAndErrors) {
  const ParseRow rows[] = {
      {{"a.ans", "b.bas"}, {"a.ans", "b.bas"}, true, true, ""},
      {{"a.ans", "b.bas", "/L"}, {"a.ans", "b.bas"}, false, true, ""},
      {{"a.ans", "b.bas", "/b"}, {"a.ans", "b.bas"}, true, false, ""},
      {{"a.ans", "b.bas", "/LIST"}, {"a.ans", "b.bas"}, false, true, ""},
      {{"a.ans", "b.bas", "/L/B"}, {"a.ans", "b.bas"}, false, false, ""},
      {{"a.ans", "b.bas", "/LB"}, {"a.ans", "b.bas"}, false, true, ""},
      {{"a.ans", "b.bas", "/l", "/b"}, {"a.ans", "b.bas"}, false, false, ""},
      {{"a.ans", "b.bas", "/b/LIST"}, {"a.ans", "b.bas"}, false, false, ""},
      {{"a.ans", "b.bas", "/Bold"}, {"a.ans", "b.bas"}, true, false, ""},
      // Switch words may stand first; words do not run into each other.
      {{"/L", "a.ans", "b.bas"}, {"a.ans", "b.bas"}, false, true, ""},
      {{"a.ans", "b.bas", "/BL", "/L"}, {"a.ans", "b.bas"}, false, false, ""},
      // Any other word beginning with "/" is a name: a missing top folder, a
      // letter other than L or B, a digit, a dot, an empty part.
      {{"/mnt9/x.ans", "out.bas"}, {"/mnt9/x.ans", "out.bas"}, true, true, ""},
      {{"a.ans", "/mnt9/out.bas", "/L"}, {"a.ans", "/mnt9/out.bas"}, false, true, ""},
      {{"/L.ANS", "/B2"}, {"/L.ANS", "/B2"}, true, true, ""},
      {{"a.ans", "b.bas", "/X"}, {"a.ans", "b.bas", "/X"}, true, true, "3 file names given"},
      {{"a.ans", "b.bas", "/L//B"}, {"a.ans", "b.bas", "/L//B"}, true, true, "3 file names"},
      {{"a.ans", "b.bas", "/ B"}, {"a.ans", "b.bas", "/ B"}, true, true, "3 file names"},
      // Switches glued to the output name; a path in an existing folder, a
      // part that is no switch, or an input name stay whole.
      {{"a.ans", "B.BAS/L"}, {"a.ans", "B.BAS"}, false, true, ""},
      {{"a.ans", "b.bas/l/B"}, {"a.ans", "b.bas"}, false, false, ""},
      {{"a.ans", "B.BAS/LIST"}, {"a.ans", "B.BAS"}, false, true, ""},
      {{"a.ans", "@/list"}, {"a.ans", "@/list"}, true, true, ""},
      {{"a.ans", "@/b"}, {"a.ans", "@/b"}, true, true, ""},
      {{"a.ans", "new/dir/b.bas"}, {"a.ans", "new/dir/b.bas"}, true, true, ""},
      {{"a.ans", "B.BAS//L"}, {"a.ans", "B.BAS//L"}, true, true, ""},
      {{"A.ANS/L", "b.bas"}, {"A.ANS/L", "b.bas"}, true, true, ""},
      // Names beginning with "/": an existing file, a new file in an existing
      // folder, the folder itself, a path under a missing folder of an
      // existing top folder.
      {{"@/art.ans", "@/new.bas"}, {"@/art.ans", "@/new.bas"}, true, true, ""},
      {{"@", "b.bas"}, {"@", "b.bas"}, true, true, ""},
      {{"a.ans", "@/missing/b.bas"}, {"a.ans", "@/missing/b.bas"}, true, true, ""},
      // ...and "/L" after a part that is not a folder is a glued switch.
      {{"a.ans", "@/missing/L"}, {"a.ans", "@/missing"}, false, true, ""},
      {{"a.ans", "b.bas", "/nosuch_muralix_top/L"},
       {"a.ans", "b.bas", "/nosuch_muralix_top/L"},
       true,
       true,
       "3 file names given"},
      {{"-", "-"}, {"-", "-"}, true, true, ""},
      {{"a.ans", "", "/B"}, {"a.ans", ""}, true, false, ""},
      {{"a.ans", " "}, {"a.ans", " "}, true, true, ""},
      {{"/L"}, {}, false, true, ""},
      {{"--", "-odd.ans", "--out.bas"}, {"-odd.ans", "--out.bas"}, true, true, ""},
      {{"a.ans", "--", "--", "/L"}, {"a.ans", "--"}, false, true, ""},
      // --info shows the records of any number of inputs.
      {{"--info", "a.ans", "b.ans", "c.ans"}, {"a.ans", "b.ans", "c.ans"}, true, true, ""},
      {{"--info", "a.ans", "B.ANS/L"}, {"a.ans", "B.ANS/L"}, true, true, ""},
      // Too many names, also when they exist and begin with "/".
      {{"a.ans", "b.ans", "c.ans"},
       {"a.ans", "b.ans", "c.ans"},
       true,
       true,
       "muralix: 3 file names given"},
      {{"@/art.ans", "@/art.ans", "@/art.ans", "@"},
       {"@/art.ans", "@/art.ans", "@/art.ans", "@"},
       true,
       true,
       "4 file names given"},
      {{"a.ans", "b.bas", "--bogus"},
       {"a.ans", "b.bas"},
       true,
       true,
       "muralix: --bogus: unknown option"},
      {{"-x", "a.ans", "b.bas"}, {"a.ans", "b.bas"}, true, true, "muralix: -x: unknown option"},
      {{"--\033[2J", "a.ans", "b.bas"},
       {"a.ans", "b.bas"},
       true,
       true,
       "muralix: --\\x1B[2J: unknown option"},
      {{"-fz", "a.ans", "b.bas"}, {"a.ans", "b.bas"}, true, true, "muralix: -fz: unknown option"},
      {{"--force=yes", "a.ans", "b.bas"},
       {"a.ans", "b.bas"},
       true,
       true,
       "muralix: --force=yes: takes no value"},
      {{"a.ans", "-o"}, {"a.ans"}, true, true, "muralix: -o: needs a folder name"},
      {{"a.ans", "--output-dir="}, {"a.ans"}, true, true, "--output-dir=: needs a folder name"},
      // Options that cannot go together, or lack what they work on.
      {{"--info"}, {}, true, true, "muralix: --info: needs the files to show"},
      {{"--qb64", "--gw", "a", "b"},
       {"a", "b"},
       true,
       true,
       "muralix: --qb64: QB64's forms are not for --gw"},
      {{"a", "b", "--classic", "--qb64"}, {"a", "b"}, true, true, "not for --classic"},
      // The first error is the one reported.
      {{"--one", "--two", "a", "b", "c"}, {"a", "b", "c"}, true, true, "muralix: --one:"},
  };
  for (const ParseRow& row : rows) {
    const Args args = Expand(row.args);
    SCOPED_TRACE(testing::PrintToString(args));
    const CommandLine line = ParseCommandLine(args);
    EXPECT_EQ(line.names, Expand(row.names));
    EXPECT_EQ(line.allowMultiple, row.allowMultiple);
    EXPECT_EQ(line.allowColor, row.allowColor);
    if (row.error.empty()) {
      EXPECT_EQ(line.error, "");
    } else {
      EXPECT_NE(line.error.find(row.error), std::string::npos) << line.error;
      EXPECT_EQ(line.error.find('\n'), std::string::npos) << "one line";
    }
    EXPECT_FALSE(line.help);
    EXPECT_FALSE(line.version);
  }
}

// A word shaped like a switch word is a path where the root holds its first
// part, as it holds "/bin" and "/lib" on most systems.
TEST_F(CommandLineTest, SwitchShapedWordsTheRootHoldsAreNames) {
  namespace fs = std::filesystem;
  for (const char* word : {"/bin", "/lib", "/boot", "/bin/ls", "/lib/b"}) {
    std::error_code error;
    const std::string top = std::string(word).substr(0, std::string(word).find('/', 1));
    if (!fs::exists(fs::symlink_status(top, error))) continue;
    SCOPED_TRACE(word);
    EXPECT_FALSE(IsSwitchWord(word));
    const CommandLine line = ParseCommandLine({word, "out.bas"});
    EXPECT_EQ(line.names, (Args{word, "out.bas"}));
  }
  EXPECT_TRUE(IsSwitchWord("/LIST"));
  EXPECT_FALSE(IsSwitchWord("/"));
  EXPECT_FALSE(IsSwitchWord("/L/"));
}

TEST_F(CommandLineTest, TooManyNamesSaysHowToConvertSeveral) {
  const CommandLine line = ParseCommandLine({"a.ans", "b.ans", "c.ans"});
  EXPECT_NE(line.error.find("-o DIR"), std::string::npos) << line.error;
  // With an output folder any number of names is fine.
  for (const Args& args :
       {Args{"-o", "out", "a", "b", "c"}, Args{"a", "b", "c", "--output-dir=out"},
        Args{"a", "-oout", "b", "c"}, Args{"a", "b", "--output-dir", "out", "c"}}) {
    SCOPED_TRACE(testing::PrintToString(args));
    const CommandLine several = ParseCommandLine(args);
    EXPECT_EQ(several.error, "");
    EXPECT_EQ(several.outputDir, "out");
    EXPECT_EQ(several.names, (Args{"a", "b", "c"}));
  }
}

struct FlagRow {
  Args args;
  bool usage, help, version, force, quiet;
};

TEST_F(CommandLineTest, HelpAndVersionWinAndOptionsStandAnywhere) {
  const FlagRow rows[] = {
      // No arguments, or blank ones only: the usage screen; -h and --help: the help.
      {{}, true, false, false, false, false},
      {{" ", ""}, true, false, false, false, false},
      {{"--help", "a", "b"}, false, true, false, false, false},
      {{"a", "b", "c", "-h"}, false, true, false, false, false},
      {{"--bogus", "--help"}, false, true, false, false, false},
      {{"a.ans", "--version"}, false, false, true, false, false},
      {{"-V"}, false, false, true, false, false},
      {{"-V", "-o"}, false, false, true, false, false},
      {{"a", "-f", "b"}, false, false, false, true, false},
      {{"a", "b", "--force", "--quiet"}, false, false, false, true, true},
      {{"-qf", "a", "b"}, false, false, false, true, true},
      {{"-q", "a", "b"}, false, false, false, false, true},
      // After "--" options are names.
      {{"--", "--help", "-V"}, false, false, false, false, false},
  };
  for (const FlagRow& row : rows) {
    SCOPED_TRACE(testing::PrintToString(row.args));
    const CommandLine line = ParseCommandLine(row.args);
    EXPECT_EQ(line.usage, row.usage);
    EXPECT_EQ(line.help, row.help);
    EXPECT_EQ(line.version, row.version);
    EXPECT_EQ(line.force, row.force);
    EXPECT_EQ(line.quiet, row.quiet);
    EXPECT_EQ(line.error, "") << "help and version leave no usage error";
  }
  EXPECT_EQ(ParseCommandLine({"--", "--help", "-V"}).names, (Args{"--help", "-V"}));
}

TEST_F(CommandLineTest, OptionsOfTheOtherFeatures) {
  struct BoolRow {
    const char* word;
    bool CommandLine::*field;
  };
  const BoolRow rows[] = {
      {"--all", &CommandLine::all},         {"--no-sauce", &CommandLine::noSauce},
      {"--qb64", &CommandLine::qb64},       {"--info", &CommandLine::info},
      {"--classic", &CommandLine::classic}, {"--gw", &CommandLine::gw},
  };
  for (const BoolRow& row : rows) {
    SCOPED_TRACE(row.word);
    EXPECT_FALSE(ParseCommandLine({"a", "b"}).*row.field);
    const CommandLine line = ParseCommandLine({"a", row.word, "b"});
    EXPECT_TRUE(line.*row.field);
    EXPECT_EQ(line.error, "");
    EXPECT_EQ(line.names, (Args{"a", "b"}));
  }
  EXPECT_EQ(ParseCommandLine({"a", "b"}).ice, 0);
  EXPECT_EQ(ParseCommandLine({"a", "b", "--ice"}).ice, 1);
  EXPECT_EQ(ParseCommandLine({"a", "b", "--no-ice"}).ice, -1);
  EXPECT_EQ(ParseCommandLine({"--no-ice", "a", "b", "--ice"}).ice, 1);
  EXPECT_NE(ParseCommandLine({"a", "b", "--ice=1"}).error, "");
}

// --sub NAME takes the next word, --sub=NAME the rest of its own; with -o
// DIR (anywhere) --sub takes none, each SUB named from its file.
TEST_F(CommandLineTest, SubAndItsName) {
  struct SubRow {
    Args args;
    Args names;
    const char* subName;
    std::string error;  // a part of the usage error; empty: none
  };
  const SubRow rows[] = {
      {{"--sub", "TITLE", "a.ans", "b.bas"}, {"a.ans", "b.bas"}, "TITLE", ""},
      {{"a.ans", "b.bas", "--sub", "Menu2"}, {"a.ans", "b.bas"}, "Menu2", ""},
      {{"--sub=TITLE", "a.ans", "b.bas"}, {"a.ans", "b.bas"}, "TITLE", ""},
      {{"--classic", "--sub", "T", "a", "b"}, {"a", "b"}, "T", ""},
      {{"--sub", "-o", "out", "a", "b"}, {"a", "b"}, "", ""},
      {{"a", "--sub", "b", "-o", "out"}, {"a", "b"}, "", ""},
      {{"-oout", "--sub", "a"}, {"a"}, "", ""},
      {{"--sub", "1ST", "a", "b"}, {"a", "b"}, "1ST", "muralix: 1ST: not a name for a SUB"},
      {{"--sub", "PRINT", "a", "b"}, {"a", "b"}, "PRINT", "not a name for a SUB"},
      {{"--sub", "print", "a", "b"}, {"a", "b"}, "print", "not a name for a SUB"},
      {{"--sub", "FNDRAW", "a", "b"}, {"a", "b"}, "FNDRAW", "not a name for a SUB"},
      {{"--sub", "MY_PIC", "a", "b"}, {"a", "b"}, "MY_PIC", "not a name for a SUB"},
      {{"--sub", std::string(41, 'A'), "a", "b"}, {"a", "b"}, "", "not a name for a SUB"},
      {{"--sub", "a.ans", "b.bas"}, {"b.bas"}, "a.ans", "muralix: a.ans: not a name for a SUB"},
      {{"a", "b", "--sub"}, {"a", "b"}, "", "muralix: --sub: needs the SUB's name"},
      {{"--sub=", "a", "b"}, {"a", "b"}, "", "muralix: --sub=: needs the SUB's name"},
      {{"--gw", "--sub", "T", "a", "b"}, {"a", "b"}, "T", "GW-BASIC has no SUB"},
      {{"--sub=T", "-o", "out", "a"}, {"a"}, "T", "each SUB is named from its picture's file"},
  };
  for (const SubRow& row : rows) {
    SCOPED_TRACE(testing::PrintToString(row.args));
    const CommandLine line = ParseCommandLine(row.args);
    EXPECT_TRUE(line.sub);
    EXPECT_EQ(line.names, row.names);
    if (*row.subName != '\0' || row.error.empty()) {
      EXPECT_EQ(line.subName, row.subName);
    }
    if (row.error.empty()) {
      EXPECT_EQ(line.error, "");
    } else {
      EXPECT_NE(line.error.find(row.error), std::string::npos) << line.error;
    }
  }
  EXPECT_FALSE(ParseCommandLine({"a", "b"}).sub);
  EXPECT_TRUE(ParseCommandLine({"--sub", "--help"}).help);
}

}  // namespace

namespace {

// --png[=FILE] (FILE only glued: the next word stays a name), --png-columns
// and --gallery, with the names a PNG cannot do without.
TEST_F(CommandLineTest, PngAndGallery) {
  struct PngRow {
    Args args;
    Args names;
    bool png;
    const char* pngFile;
    int columns;
    bool gallery;
    std::string error;  // a part of the usage error; empty: none
  };
  const PngRow rows[] = {
      {{"a.ans", "b.bas"}, {"a.ans", "b.bas"}, false, "", 8, false, ""},
      {{"--png", "a.ans", "b.bas"}, {"a.ans", "b.bas"}, true, "", 8, false, ""},
      {{"a.ans", "--png", "b.bas"}, {"a.ans", "b.bas"}, true, "", 8, false, ""},
      {{"--png=p.png", "a.ans", "b.bas"}, {"a.ans", "b.bas"}, true, "p.png", 8, false, ""},
      {{"--png", "a.ans"}, {"a.ans"}, true, "", 8, false, ""},
      {{"--png=p.png", "-", "-"}, {"-", "-"}, true, "p.png", 8, false, ""},
      {{"--png=p.png", "-"}, {"-"}, true, "p.png", 8, false, ""},
      {{"--png", "a.ans", "-"}, {"a.ans", "-"}, true, "", 8, false, "the PNG needs a name"},
      {{"--png", "-"}, {"-"}, true, "", 8, false, "muralix: --png: with - as OUTPUT"},
      {{"--png=", "a", "b"}, {"a", "b"}, true, "", 8, false, "muralix: --png=: needs a file name"},
      {{"--png", "--png-columns", "9", "a", "b"}, {"a", "b"}, true, "", 9, false, ""},
      {{"--png-columns=8", "--png", "a", "b"}, {"a", "b"}, true, "", 8, false, ""},
      {{"--png-columns", "10", "a", "b"}, {"a", "b"}, false, "", 8, false, "needs 8 or 9"},
      {{"a", "b", "--png-columns"}, {"a", "b"}, false, "", 8, false, "needs 8 or 9"},
      {{"-o", "out", "--png", "a"}, {"a"}, true, "", 8, false, ""},
      {{"-o", "out", "--gallery", "a", "b"}, {"a", "b"}, true, "", 8, true, ""},
      {{"--gallery", "a", "b"}, {"a", "b"}, true, "", 8, true, "--gallery: a page of the pictures of a batch"},
      {{"--gallery=x", "-o", "o", "a"}, {"a"}, false, "", 8, false, "takes no value"},
      {{"-o", "out", "--png=x.png", "a"}, {"a"}, true, "x.png", 8, false, "each PNG is named from its program"},
  };
  for (const PngRow& row : rows) {
    SCOPED_TRACE(testing::PrintToString(row.args));
    const CommandLine line = ParseCommandLine(row.args);
    EXPECT_EQ(line.names, row.names);
    EXPECT_EQ(line.png, row.png);
    EXPECT_EQ(line.pngFile, row.pngFile);
    EXPECT_EQ(line.pngColumns, row.columns);
    EXPECT_EQ(line.gallery, row.gallery);
    if (row.error.empty()) {
      EXPECT_EQ(line.error, "");
    } else {
      EXPECT_NE(line.error.find(row.error), std::string::npos) << line.error;
    }
  }
}

}  // namespace
