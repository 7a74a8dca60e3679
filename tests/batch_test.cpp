// Batch runs of the built binary over small folders and packs that each case
// makes: the files under the output folder afterwards (exactly those, each
// with its expected bytes), the exit status and what standard error says.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "support/ansi_generator.h"
#include "support/batch_files.h"
#include "support/sauce_fixture.h"

namespace {

namespace fs = std::filesystem;

const fs::path kFixtures = fs::path(MURALIX_SOURCE_DIR) / "tests" / "fixtures";

std::string Fixture(const std::string& name) { return ReadBytes(kFixtures / name); }

// Waits at most `ms` milliseconds, looking every millisecond, until a file
// below `folder` is one `wanted` takes; true when one was.
bool WaitForFile(const fs::path& folder, const std::function<bool(const std::string&)>& wanted,
                 int ms) {
  for (int i = 0; i < ms; ++i) {
    for (const std::string& f : ListFiles(folder)) {
      if (wanted(f)) return true;
    }
    ::usleep(1000);
  }
  return false;
}

// Waits at most `ms` milliseconds, looking every millisecond, until the
// process `pid` holds a temporary file of its own open in `folder`: one
// with no name (which /proc shows as "#INODE (deleted)") or a hidden
// ".muralix-" one; true when it does. The sure sign that it is writing an
// output there, whichever way the file system lets it.
bool WaitForTemporaryOpen(int pid, const fs::path& folder, int ms) {
  const fs::path canonical = fs::canonical(folder);
  const fs::path fds = "/proc/" + std::to_string(pid) + "/fd";
  for (int i = 0; i < ms; ++i) {
    std::error_code ignored;
    for (auto it = fs::directory_iterator(fds, ignored); it != fs::directory_iterator();
         it.increment(ignored)) {
      const fs::path target = fs::read_symlink(it->path(), ignored);
      if (ignored || target.parent_path() != canonical) continue;
      const std::string leaf = target.filename().string();
      if (leaf.rfind(".muralix-", 0) == 0 ||
          (leaf.rfind("#", 0) == 0 && leaf.ends_with(" (deleted)"))) {
        return true;
      }
    }
    ::usleep(1000);
  }
  return false;
}

// 6,000 colour changes, each with two letters: a picture whose --gw program
// takes two parts, and its --classic program three.
std::string ManyColourChanges() {
  std::string picture;
  for (int i = 0; i < 6000; ++i) picture += "\x1b[3" + std::to_string(i % 7 + 1) + "mab";
  return picture;
}

// Breaks the stored bytes of `member` in `pack`: the middle of what lies
// between its local header and the next header is overwritten.
void DamageMemberData(const fs::path& pack, const std::string& member) {
  std::string bytes = ReadBytes(pack);
  const std::size_t start = bytes.find(member) + member.size();
  const std::size_t end = bytes.find("PK", start);
  ASSERT_NE(end, std::string::npos);
  for (std::size_t i = start + (end - start) / 3; i < start + 2 * (end - start) / 3; ++i) {
    bytes[i] = static_cast<char>(0x5A);
  }
  WriteBytes(pack, bytes);
}

// An input that cannot be read: a file without read permission, or, for a
// user whom permissions do not stop, a link to a file whose reads fail.
std::string MakeUnreadable(const fs::path& file) {
  if (::geteuid() != 0) {
    WriteBytes(file, Fixture("plain.ans"));
    fs::permissions(file, fs::perms::none);
    return "Permission denied";
  }
  fs::create_symlink("/proc/self/mem", file);
  return "Input/output error";
}

struct BatchCase {
  const char* name;
  std::function<void(const fs::path&)> setup;  // makes the inputs in the case's folder
  std::vector<std::string> args;
  int status;
  // Files under "out" afterwards: path -> fixture holding the expected bytes
  // (or, prefixed with '=', the bytes themselves; "?": any bytes).
  std::map<std::string, std::string> outputs;
  std::vector<std::string> errors;  // texts standard error must hold
  std::function<std::vector<std::string>(const fs::path&)> moreErrors = nullptr;
  std::vector<std::string> notErrors = {};  // texts standard error must not hold
};

void Art(const fs::path& root) {
  WriteBytes(root / "art/plain.ans", Fixture("plain.ans"));
  WriteBytes(root / "art/sub/worked.ans", Fixture("worked.ans"));
  WriteBytes(root / "art/sub/deep/TALL.ICE", Fixture("tall.ans"));
  WriteBytes(root / "art/notes.doc", "not a picture\n");
}

void Pack(const fs::path& root) {
  MakeZip(root / "pack.zip", {{"top.ans", Fixture("plain.ans")},
                              {"sub/deep/w.NFO", Fixture("worked.ans")},
                              {"../evil.ans", Fixture("plain.ans")},
                              {"sub/../../evil2.ans", Fixture("plain.ans")},
                              {"/tmp/evil3.ans", Fixture("plain.ans")},
                              {"readme.doc", "text\n"}});
}

// The program of a picture drawn with `body` after the header, which names
// the picture's format ("a PCBoard picture").
std::string ProgramOf(const std::string& body, const std::string& picture = "an ANSI art picture") {
  return "=' This BASIC program was created on 07-04-1996 by MURALIX v1.0\r\n"
         "' It redraws " + picture + " on an 80x25 colour text screen.\r\n"
         "' Run it with a QBasic-compatible BASIC.\r\n\r\nCOLOR 7, 0: CLS\r\n" +
         body;
}

// "Hi" in bright white on blue as BinaryText cells, with a record that says
// BinaryText of two columns or with none.
std::string BinaryHi(bool record) {
  SauceFields fields;
  fields.dataType = 5;
  fields.fileType = 1;
  fields.date = "";
  return "H\x1fi\x1f" + (record ? "\x1a" + SauceBytes(fields) : std::string());
}

// The BBS formats' files of a folder: one picture in each.
void BbsArt(const fs::path& root) {
  WriteBytes(root / "art/a.pcb", "@X1FHi");
  WriteBytes(root / "art/b.AVT", "\x16\x01\x1fHi");
  WriteBytes(root / "art/c.xb", std::string("XBIN\x1a\x02\x00\x01\x00\x10\x00H\x1fi\x1f", 15));
  WriteBytes(root / "art/d.msg", "\x01h\x01wHi @USER@");
  WriteBytes(root / "art/e.bin", BinaryHi(true));
  WriteBytes(root / "art/f.bin", BinaryHi(false));
  WriteBytes(root / "art/g.txt", "@X1FHi@X07");
  WriteBytes(root / "art/FILE_ID.DIZ", "@X1FHi@X07");
  WriteBytes(root / "art/h.bbs", "@1F@Hi");
  WriteBytes(root / "art/i.PIP", "|15|17Hi");
  WriteBytes(root / "art/j.an1", "|15|17Hi");
  WriteBytes(root / "art/k.rg", "|15|17Hi");
  WriteBytes(root / "art/z.exe", "@X1Fnot art by its name");
}

const std::string kBlueHi = "COLOR  15, 1: PRINT \"Hi\";";

// One screen kept in several formats side by side, as a BBS's text folder
// keeps it, and a picture of its own.
void OneScreenInFormats(const fs::path& root) {
  WriteBytes(root / "bbs/MAIN.ANS", "\x1b[1;37;44mHi");
  WriteBytes(root / "bbs/MAIN.ASC", "\x01h\x01w\x01" "4Hi");
  WriteBytes(root / "bbs/MAIN.MSG", "\x01h\x01w\x01" "4Hi");
  WriteBytes(root / "bbs/MAIN.AVT", "\x16\x01\x1fHi");
  WriteBytes(root / "bbs/solo.pcb", "@X1FHi");
}

const std::vector<BatchCase>& Cases() {
  static const std::vector<BatchCase> cases = {
      {"the BBS formats' files are art, a .bin only with a record that says BinaryText",
       BbsArt,
       {"-o", "out", "art"},
       0,
       {{"art/a.bas", ProgramOf(kBlueHi, "a PCBoard picture")},
        {"art/b.bas", ProgramOf(kBlueHi, "an Avatar picture")},
        {"art/c.bas", ProgramOf(kBlueHi, "an XBin picture")},
        {"art/d.bas", ProgramOf("COLOR  15: PRINT \"Hi @USER@\";", "a Synchronet Ctrl-A picture")},
        {"art/e.bas", ProgramOf(kBlueHi, "a BinaryText picture")},
        {"art/FILE_ID.bas", ProgramOf(kBlueHi, "a PCBoard picture")},
        {"art/g.bas", ProgramOf(kBlueHi, "a PCBoard picture")},
        {"art/h.bas", ProgramOf(kBlueHi, "a Wildcat! picture")},
        {"art/i.bas", ProgramOf(kBlueHi, "a pipe-code picture")},
        {"art/j.bas", ProgramOf(kBlueHi, "a pipe-code picture")},
        {"art/k.bas", ProgramOf(kBlueHi, "a pipe-code picture")}},
       {"muralix: 1 picture draws BBS macros as written (they have no value outside the BBS): "
        "art/d.msg\n",
        "muralix: 2 files skipped as not art by name or record: art/f.bin, art/z.exe (--all takes "
        "every file)\n",
        "muralix: 11 converted, 2 skipped as not art, 0 failed"}},
      {"pictures that differ only in their extensions keep them in their programs' names",
       OneScreenInFormats,
       {"-o", "out", "bbs"},
       0,
       {{"bbs/MAIN_ANS.bas", ProgramOf(kBlueHi)},
        {"bbs/MAIN_ASC.bas", ProgramOf(kBlueHi, "a Synchronet Ctrl-A picture")},
        {"bbs/MAIN_AVT.bas", ProgramOf(kBlueHi, "an Avatar picture")},
        {"bbs/MAIN_MSG.bas", ProgramOf(kBlueHi, "a Synchronet Ctrl-A picture")},
        {"bbs/solo.bas", ProgramOf(kBlueHi, "a PCBoard picture")}},
       {"muralix: 4 pictures differ from one beside them only in their extensions, which their "
        "programs' names keep: out/bbs/MAIN_ANS.bas, out/bbs/MAIN_ASC.bas, out/bbs/MAIN_AVT.bas "
        "and 1 more\n",
        "muralix: 5 converted, 0 skipped as not art, 0 failed"}},
      {"the same in the classic forms: 8.3 names",
       OneScreenInFormats,
       {"--gw", "-o", "out", "bbs"},
       0,
       {{"bbs/MAINANS.bas", "?"},
        {"bbs/MAINASC.bas", "?"},
        {"bbs/MAINAVT.bas", "?"},
        {"bbs/MAINMSG.bas", "?"},
        {"bbs/solo.bas", "?"}},
       {"out/bbs/MAINANS.bas, out/bbs/MAINASC.bas, out/bbs/MAINAVT.bas and 1 more\n",
        "muralix: 5 converted"}},
      {"files that are no pictures are passed over, counted by kind",
       [](const fs::path& root) {
         WriteBytes(root / "art/plain.ans", Fixture("plain.ans"));
         WriteBytes(root / "art/logo.ans", Fixture("not_art.png"));
         WriteBytes(root / "art/x.ans", Fixture("not_art.elf"));
         WriteBytes(root / "art/y.asc", Fixture("not_art.elf"));
         MakeZip(root / "pack.zip",
                 {{"in.ans", Fixture("not_art.png")}, {"ok.ans", Fixture("plain.ans")}});
       },
       {"-o", "out", "art", "pack.zip"},
       0,
       {{"art/plain.bas", "plain.bas"}, {"pack/ok.bas", "plain.bas"}},
       {"muralix: 2 files skipped as ELF executables, not pictures: art/x.ans, art/y.asc\n",
        "muralix: 2 files skipped as PNG images, not pictures: art/logo.ans, pack.zip/in.ans\n",
        "muralix: 2 converted, 4 skipped as not art, 0 failed"}},
      {"--format bin takes every .bin",
       [](const fs::path& root) {
         WriteBytes(root / "art/e.bin", BinaryHi(true));
         WriteBytes(root / "art/f.bin", BinaryHi(false));
         WriteBytes(root / "art/g.doc", "not art by its name");
       },
       {"--format=bin", "-q", "-o", "out", "art"},
       0,
       {{"art/e.bas", ProgramOf(kBlueHi, "a BinaryText picture")},
        {"art/f.bas", ProgramOf(kBlueHi, "a BinaryText picture")}},
       {}},
      {"--width on pictures of other formats: one line counting them",
       [](const fs::path& root) {
         WriteBytes(root / "art/a.pcb", "@X1FHi");
         WriteBytes(root / "art/e.bin", BinaryHi(true));
       },
       {"--width", "2", "-o", "out", "art"},
       0,
       {{"art/a.bas", ProgramOf(kBlueHi, "a PCBoard picture")},
        {"art/e.bas", ProgramOf(kBlueHi, "a BinaryText picture")}},
       {"muralix: 1 picture is not BinaryText: --width does not apply to it: art/a.pcb\n"}},
      {"a .bin member is art where its record says BinaryText",
       [](const fs::path& root) {
         MakeZip(root / "pack.zip",
                 {{"e.bin", BinaryHi(true)}, {"f.bin", BinaryHi(false)}, {"a.pcb", "@X1FHi"}});
       },
       {"-o", "out", "pack.zip"},
       0,
       {{"pack/e.bas", ProgramOf(kBlueHi, "a BinaryText picture")},
        {"pack/a.bas", ProgramOf(kBlueHi, "a PCBoard picture")}},
       {"muralix: 2 converted, 1 skipped as not art, 0 failed"}},
      {"nested folders, a file that is not art",
       Art,
       {"-o", "out", "art"},
       0,
       {{"art/plain.bas", "plain.bas"},
        {"art/sub/worked.bas", "worked.bas"},
        {"art/sub/deep/TALL.bas", "tall.bas"}},
       {"muralix: 3 converted, 1 skipped as not art, 0 failed"}},
      {"one line at the end on the programs that break the classic limits",
       [](const fs::path& root) {
         WriteBytes(root / "art/plain.ans", Fixture("plain.ans"));  // a TAB loads: no note
         WriteBytes(root / "art/nul.ans", std::string("a\0b", 3));
         WriteBytes(root / "art/long.ans", std::string(300, 'x'));
         WriteBytes(root / "art/worked.ans", Fixture("worked.ans"));
       },
       {"-o", "out", "art"},
       0,
       {{"art/plain.bas", "plain.bas"},
        {"art/long.bas",
         "=' This BASIC program was created on 07-04-1996 by MURALIX v1.0\r\n"
         "' It redraws an ANSI art picture on an 80x25 colour text screen.\r\n"
         "' Run it with a QBasic-compatible BASIC.\r\n\r\n"
         "COLOR 7, 0: CLS\r\nCOLOR  7\r\nPRINT \"" +
             std::string(300, 'x') + "\";"},
        {"art/nul.bas",
         "=' This BASIC program was created on 07-04-1996 by MURALIX v1.0\r\n"
         "' It redraws an ANSI art picture on an 80x25 colour text screen.\r\n"
         "' Run it with a QBasic-compatible BASIC.\r\n\r\n"
         "COLOR 7, 0: CLS\r\nCOLOR  7: PRINT \"a" +
             std::string(1, '\0') + "b\";"},
        {"art/worked.bas", "worked.bas"}},
       {"muralix: 2 programs break the classic BASICs' limits: 1 with lines over 255 bytes (the "
        "longest 311, in out/art/long.bas), 1 with NUL, CR or Ctrl-Z bytes inside string literals; "
        "--classic keeps within QBasic's limits, --gw within GW-BASIC's\n"}},
      {"notes counted by kind, one line each before the summary",
       [](const fs::path& root) {
         // Too large for one --classic program, and a SUB is never in parts.
         std::string many;
         for (int i = 0; i < 6000; ++i) many += "\x1b[" + std::to_string(31 + i % 7) + "m" + "ab";
         WriteBytes(root / "art/many.ans", many);
         WriteBytes(root / "art/plain.ans", Fixture("plain.ans"));
       },
       {"-o", "out", "art", "--classic", "--sub"},
       0,
       {{"art/many.bas", "?"}, {"art/plain.bas", "?"}},
       {"muralix: 1 program breaks a limit of its BASIC (too large to load, or a line that could "
        "not be split; a single run of each says which): out/art/many.bas\n",
        "2 converted"}},
      {"--all takes every file",
       [](const fs::path& root) {
         WriteBytes(root / "art/plain.ans", Fixture("plain.ans"));
         WriteBytes(root / "art/notes.txt", Fixture("worked.ans"));
       },
       {"--all", "-o", "out", "art/"},
       0,
       {{"art/plain.bas", "plain.bas"}, {"art/notes.bas", "worked.bas"}},
       {"2 converted, 0 skipped"}},
      {"files of their own, whatever their names, and the switches",
       [](const fs::path& root) {
         WriteBytes(root / "a/plain.ans", Fixture("plain.ans"));
         WriteBytes(root / "b/worked.txt", Fixture("worked.ans"));
       },
       {"a/plain.ans", "b/worked.txt", "--output-dir=out", "/L"},
       0,
       {{"plain.bas", "plain_l.bas"}, {"worked.bas", "worked_l.bas"}},
       {"2 converted"}},
      {"the output folder and its parents made",
       [](const fs::path& root) { WriteBytes(root / "plain.ans", Fixture("plain.ans")); },
       {"-oout/new/deeper", "plain.ans", "/b"},
       0,
       {{"new/deeper/plain.bas", "plain_b.bas"}},
       {}},
      {"an unreadable file fails alone",
       [](const fs::path& root) {
         WriteBytes(root / "art/plain.ans", Fixture("plain.ans"));
         MakeUnreadable(root / "art/locked.ans");
       },
       {"-o", "out", "art"},
       1,
       {{"art/plain.bas", "plain.bas"}},
       {"1 converted, 0 skipped as not art, 1 failed"},
       [](const fs::path&) {
         return std::vector<std::string>{
             std::string("muralix: art/locked.ans: ") +
             (::geteuid() != 0 ? "Permission denied" : "Input/output error") + "\n"};
       }},
      {"a missing input fails alone",
       [](const fs::path& root) { WriteBytes(root / "plain.ans", Fixture("plain.ans")); },
       {"-o", "out", "missing.ans", "plain.ans"},
       1,
       {{"plain.bas", "plain.bas"}},
       {"muralix: missing.ans: No such file or directory\n"}},
      {"a pack: nested members, a non-art member, paths that leave the folder",
       Pack,
       {"-o", "out", "pack.zip"},
       1,
       {{"pack/top.bas", "plain.bas"}, {"pack/sub/deep/w.bas", "worked.bas"}},
       {"muralix: pack.zip/../evil.ans: member path leads outside the output folder\n",
        "muralix: pack.zip/sub/../../evil2.ans: member path leads outside the output folder\n",
        "muralix: pack.zip//tmp/evil3.ans: member path leads outside the output folder\n",
        "2 converted, 1 skipped as not art, 3 failed"}},
      {"a stored pack, --all",
       [](const fs::path& root) {
         MakeZip(root / "P.ZIP", {{"a/readme.txt", Fixture("plain.ans")}}, false);
       },
       {"--all", "-o", "out", "P.ZIP"},
       0,
       {{"P/a/readme.bas", "plain.bas"}},
       {}},
      {"a pack that is no ZIP at all",
       [](const fs::path& root) {
         WriteBytes(root / "bad.zip", "PK this is not a pack");
         WriteBytes(root / "plain.ans", Fixture("plain.ans"));
       },
       {"-o", "out", "bad.zip", "plain.ans"},
       1,
       {{"plain.bas", "plain.bas"}},
       {"muralix: bad.zip: "}},
      {"a pack with a damaged member",
       [](const fs::path& root) {
         MakeZip(root / "pack.zip",
                 {{"good.ans", Fixture("worked.ans")}, {"broken.ans", Fixture("tall.ans")}});
         DamageMemberData(root / "pack.zip", "broken.ans");
       },
       {"-o", "out", "pack.zip"},
       1,
       {{"pack/good.bas", "worked.bas"}},
       {"muralix: pack.zip/broken.ans: ", "1 converted, 0 skipped as not art, 1 failed"}},
      {"a pack cut short",
       [](const fs::path& root) {
         MakeZip(root / "pack.zip",
                 {{"a.ans", Fixture("worked.ans")}, {"b.ans", Fixture("tall.ans")}});
         const std::string bytes = ReadBytes(root / "pack.zip");
         WriteBytes(root / "pack.zip", bytes.substr(0, bytes.find("b.ans") + 8));
       },
       {"-o", "out", "pack.zip"},
       1,
       {{"pack/a.bas", "worked.bas"}},
       {"muralix: pack.zip", "1 converted, 0 skipped as not art, 1 failed"}},
      {"two inputs with the same name: nothing converted",
       [](const fs::path& root) {
         WriteBytes(root / "a/plain.ans", Fixture("plain.ans"));
         WriteBytes(root / "b/plain.ans", Fixture("worked.ans"));
         WriteBytes(root / "c.ans", Fixture("plain.ans"));
       },
       {"-o", "out", "c.ans", "a/plain.ans", "b/plain.ans"},
       2,
       {},
       {"muralix: b/plain.ans: would write out/plain.bas as a/plain.ans does\n",
        "nothing converted"}},
      {"a clash between inputs that are not next to each other",
       [](const fs::path& root) {
         WriteBytes(root / "a/x.ans", Fixture("plain.ans"));
         WriteBytes(root / "c.ans", Fixture("worked.ans"));
         WriteBytes(root / "b/x.ans", Fixture("worked.ans"));
       },
       {"-o", "out", "a/x.ans", "c.ans", "b/x.ans"},
       2,
       {},
       {"muralix: b/x.ans: would write out/x.bas as a/x.ans does\n", "nothing converted"}},
      {"two folders with the same name",
       [](const fs::path& root) {
         WriteBytes(root / "one/art/x.ans", Fixture("plain.ans"));
         WriteBytes(root / "two/art/x.asc", Fixture("worked.ans"));
       },
       {"-o", "out", "one/art", "two/art"},
       2,
       {},
       {"muralix: two/art/x.asc: would write out/art/x.bas as one/art/x.ans does\n"}},
      {"a rerun over its own programs replaces them",
       [](const fs::path& root) {
         Art(root);
         WriteBytes(root / "out/art/plain.bas", Fixture("worked.bas"));
         WriteBytes(root / "out/art/sub/worked.bas", "");
       },
       {"-o", "out", "art"},
       0,
       {{"art/plain.bas", "plain.bas"},
        {"art/sub/worked.bas", "worked.bas"},
        {"art/sub/deep/TALL.bas", "tall.bas"}},
       {"3 converted"}},
      {"a program of ours survives a conversion of its name that fails",
       [](const fs::path& root) {
         WriteBytes(root / "art/bad.ans", "ok\x1b[26;1Hlost");
         WriteBytes(root / "art/plain.ans", Fixture("plain.ans"));
         WriteBytes(root / "out/art/bad.bas", Fixture("worked.bas"));
       },
       {"-o", "out", "art"},
       1,
       {{"art/bad.bas", "worked.bas"}, {"art/plain.bas", "plain.bas"}},
       {"muralix: art/bad.ans: byte 2: Illegal function call (ESC[26;1H)\n",
        "1 converted, 0 skipped as not art, 1 failed"}},
      {"an existing foreign file is kept",
       [](const fs::path& root) {
         Art(root);
         WriteBytes(root / "out/art/plain.bas", "my own notes\n");
       },
       {"-o", "out", "art"},
       1,
       {{"art/plain.bas", "=my own notes\n"},
        {"art/sub/worked.bas", "worked.bas"},
        {"art/sub/deep/TALL.bas", "tall.bas"}},
       {"muralix: out/art/plain.bas: not a program this converter wrote (use -f/--force to replace "
        "it)\n",
        "2 converted, 1 skipped as not art, 1 failed"}},
      {"--force replaces a foreign file, never a folder",
       [](const fs::path& root) {
         Art(root);
         WriteBytes(root / "out/art/plain.bas", "my own notes\n");
         fs::create_directories(root / "out/art/sub/worked.bas");
       },
       {"-f", "-o", "out", "art"},
       1,
       {{"art/plain.bas", "plain.bas"}, {"art/sub/deep/TALL.bas", "tall.bas"}},
       {"muralix: out/art/sub/worked.bas: is a folder\n"}},
      {"an input under its own program's name is never replaced",
       [](const fs::path& root) {
         WriteBytes(root / "out/plain.bas", Fixture("plain.ans"));
         WriteBytes(root / "worked.ans", Fixture("worked.ans"));
       },
       {"-f", "-o", "out", "out/plain.bas", "worked.ans"},
       1,
       {{"plain.bas", "plain.ans"}, {"worked.bas", "worked.bas"}},
       {"muralix: out/plain.bas: is the input file\n"}},
      {"a link inside the output folder is not followed out of it",
       [](const fs::path& root) {
         Art(root);
         fs::create_directories(root / "elsewhere");
         fs::create_directories(root / "out");
         fs::create_directory_symlink("../elsewhere", root / "out/art");
       },
       {"-o", "out", "art"},
       1,
       {{"art", "=../elsewhere"}},
       {"muralix: out/art: ", "0 converted, 1 skipped as not art, 3 failed"},
       nullptr,
       {"out/art/plain.bas", "out/art/sub"}},
      {"a folder that cannot be made: one line for it, each of its programs failed",
       [](const fs::path& root) {
         WriteBytes(root / "art/plain.ans", Fixture("plain.ans"));
         for (const char* name : {"a", "b", "c", "deep/d"}) {
           WriteBytes(root / "art/sub" / (std::string(name) + ".ans"), Fixture("plain.ans"));
         }
         WriteBytes(root / "out/art/sub", "a file where the folder would be");
       },
       {"-o", "out", "art"},
       1,
       {{"art/plain.bas", "plain.bas"}, {"art/sub", "=a file where the folder would be"}},
       {"muralix: out/art/sub: Not a directory; no program is written in it\n",
        "muralix: 1 converted, 0 skipped as not art, 4 failed"},
       nullptr,
       {"out/art/sub/a.bas", "out/art/sub/deep"}},
      {"a FIFO, links to devices and a link to a folder are counted as skipped, by kind",
       [](const fs::path& root) {
         WriteBytes(root / "art/plain.ans", Fixture("plain.ans"));
         ASSERT_EQ(::mkfifo((root / "art/fifo.ans").c_str(), 0600), 0);
         fs::create_symlink("/dev/zero", root / "art/zero.ans");
         // The terminal is never opened (a read of it would wait for keys).
         fs::create_symlink(fs::exists("/dev/tty") ? "/dev/tty" : "/dev/null", root / "art/tty.ans");
         fs::create_directory_symlink(".", root / "art/loop");
       },
       {"-o", "out", "art"},
       0,
       {{"art/plain.bas", "plain.bas"}},
       {"muralix: 1 converted, 0 skipped as not art, 1 link, 1 FIFO and 2 devices skipped, "
        "0 failed"}},
      {"the output folder is a file",
       [](const fs::path& root) {
         WriteBytes(root / "plain.ans", Fixture("plain.ans"));
         WriteBytes(root / "out", "x");
       },
       {"-o", "out/sub", "plain.ans"},
       1,
       {},
       {"muralix: out/sub: Not a directory\n"}},
      {"C1 controls and bytes that are not UTF-8 reach standard error escaped; no program's "
       "name holds a C1 control",
       [](const fs::path& root) {
         for (const char* name : {"\xc2\x9b"
                                  "2J",
                                  "\x9b\x9d", "latin\xe9"}) {
           WriteBytes(root / "art" / (std::string(name) + ".ans"), Fixture("plain.ans"));
         }
         WriteBytes(root / "out/art/latin\xe9.bas", "foreign");
         WriteBytes(root / "out/art/\x9b\x9d.bas", "foreign");
         MakeUnreadable(root / "art/\x9b.ans");
       },
       {"-o", "out", "art"},
       1,
       {{"art/_2J.bas", "plain.bas"},
        {"art/__.bas", "plain.bas"},
        {"art/\x9b\x9d.bas", "=foreign"},
        {"art/latin\xe9.bas", "=foreign"}},
       {"muralix: out/art/latin\\xE9.bas: not a program", "muralix: art/\\x9B.ans: ",
        "muralix: 3 programs are named with _ for each control or direction character of their "
        "pictures' names, the first out/art/_.bas\n"}},
      {"members named with controls of every kind: each made _, and the names clash",
       [](const fs::path& root) {
         MakeStoredZip(root / "pack.zip", {{"a\xe2\x80\xae.ans", Fixture("plain.ans"), true},
                                           {"a\x1b.ans", Fixture("worked.ans")}});
       },
       {"-o", "out", "pack.zip"},
       2,
       {},
       {"muralix: pack.zip/a\\x1B.ans: would write out/pack/a_.bas as "
        "pack.zip/a\\xE2\\x80\\xAE.ans does\n"}},
      {"direction controls and line ends in names: programs named with _, said once",
       [](const fs::path& root) {
         MakeStoredZip(root / "pack.zip",
                       {{"\xd8\x9c\xe2\x80\x8e\xe2\x80\x8f\xe2\x80\xaa\xe2\x81\xa6\xe2\x81\xa9x.ans",
                         Fixture("plain.ans"), true},
                        {"line\nend\tand\a.ans", Fixture("worked.ans")},
                        {"caf\xc3\xa9.ans", Fixture("tall.ans"), true}});
       },
       {"-o", "out", "pack.zip"},
       0,
       {{"pack/______x.bas", "plain.bas"},
        {"pack/line_end_and_.bas", "worked.bas"},
        {"pack/caf\xc3\xa9.bas", "tall.bas"}},
       {"muralix: 2 programs are named with _ for each control or direction character of their "
        "pictures' names, the first out/pack/______x.bas\n",
        "muralix: 3 converted, 0 skipped as not art, 0 failed"}},
      {"a clash names both inputs, each escaped once",
       [](const fs::path& root) {
         WriteBytes(root / "a/\x1b\\.ans", Fixture("plain.ans"));
         WriteBytes(root / "b/\x1b\\.ans", Fixture("worked.ans"));
       },
       {"-o", "out", "a/\x1b\\.ans", "b/\x1b\\.ans"},
       2,
       {},
       {"muralix: b/\\x1B\\\\.ans: would write out/_\\\\.bas as a/\\x1B\\\\.ans does\n"}},
      {"pack members named in UTF-8, flagged or not, and in code page 437; links skipped",
       [](const fs::path& root) {
         MakeStoredZip(root / "pack.zip",
                       {{"plain.ans", Fixture("plain.ans")},
                        {"caf\xc3\xa9.ans", Fixture("worked.ans"), true},
                        {"\xc2\x9b"
                         "2J.ans",
                         Fixture("tall.ans"), true},
                        {"unflagged\xc3\xa9.ans", Fixture("plain.ans")},
                        {"dos\x82\xb0.ans", Fixture("small_road.ans")},
                        {"link.ans", "plain.ans", false, true},
                        {"bad\xff.ans", Fixture("plain.ans"), true}});
       },
       {"-o", "out", "pack.zip"},
       1,
       {{"pack/plain.bas", "plain.bas"},
        {"pack/caf\xc3\xa9.bas", "worked.bas"},
        {"pack/_2J.bas", "tall.bas"},
        {"pack/unflagged\xc3\xa9.bas", "plain.bas"},
        {"pack/dos\xc3\xa9\xe2\x96\x91.bas", "small_road.bas"}},
       {"muralix: pack.zip: member 7: its name cannot be read\n",
        "muralix: 5 converted, 0 skipped as not art, 1 link skipped, 1 failed"}},
      {"--all: a member whose path names no file",
       [](const fs::path& root) {
         MakeStoredZip(root / "pack.zip", {{"", Fixture("plain.ans")},
                                           {".", Fixture("plain.ans")},
                                           {"x.txt", Fixture("plain.ans")}});
       },
       {"--all", "-o", "out", "pack.zip"},
       1,
       {{"pack/x.bas", "plain.bas"}},
       {"muralix: pack.zip/: member path names no file\n",
        "muralix: pack.zip/.: member path names no file\n", "1 converted, 0 skipped as not art, 2 failed"}},
      {"control bytes in names reach standard error escaped, and no program's name",
       [](const fs::path& root) {
         WriteBytes(root / "art/\x1b]0;owned\a.ans", Fixture("plain.ans"));
         WriteBytes(root / "out/art/\x1b]0;owned\a.bas", "foreign");
         MakeUnreadable(root / "art/\x1b[2J.ans");
       },
       {"-o", "out", "art"},
       1,
       {{"art/\x1b]0;owned\a.bas", "=foreign"}, {"art/_]0;owned_.bas", "plain.bas"}},
       {"muralix: art/\\x1B[2J.ans: ",
        "muralix: 2 programs are named with _ for each control or direction character of their "
        "pictures' names, the first out/art/_[2J.bas\n"}},
  };
  return cases;
}

TEST(BatchRunTest, Table) {
  ::setenv("SOURCE_DATE_EPOCH", "836438400", 1);
  for (const BatchCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    ScratchFolder scratch;
    c.setup(scratch.path);
    const auto before = ListFiles(scratch.path);
    const BinaryRun run = RunBinary(c.args, scratch.path);
    EXPECT_EQ(run.status, c.status) << run.errors;
    EXPECT_EQ(run.output, "");
    // Standard error is no terminal: no progress line.
    EXPECT_EQ(run.errors.find_first_of("\r\x1b"), std::string::npos) << run.errors;
    for (const std::string& text : c.errors) {
      EXPECT_NE(run.errors.find(text), std::string::npos)
          << "wanted: " << text << "\ngot: " << run.errors;
    }
    for (const std::string& text : c.notErrors) {
      EXPECT_EQ(run.errors.find(text), std::string::npos)
          << "unwanted: " << text << "\ngot: " << run.errors;
    }
    if (c.moreErrors) {
      for (const std::string& text : c.moreErrors(scratch.path)) {
        EXPECT_NE(run.errors.find(text), std::string::npos)
            << "wanted: " << text << "\ngot: " << run.errors;
      }
    }
    // Exactly the expected files, no temporary file left, each with its bytes.
    std::vector<std::string> expected;
    for (const auto& [path, bytes] : c.outputs) expected.push_back(path);
    const fs::path out = scratch.path / "out";
    std::vector<std::string> files = ListFiles(out);
    if (fs::is_regular_file(out)) files.clear();
    EXPECT_EQ(files, expected);
    for (const auto& [path, source] : c.outputs) {
      SCOPED_TRACE(path);
      if (fs::is_symlink(out / path)) {
        EXPECT_EQ(fs::read_symlink(out / path).string(), source.substr(1));
        continue;
      }
      if (source == "?") continue;  // its bytes are checked elsewhere
      const std::string wanted = source[0] == '=' ? source.substr(1) : Fixture(source);
      EXPECT_EQ(ReadBytes(out / path), wanted);
    }
    // Nothing outside the output folder was made or changed.
    std::vector<std::string> after;
    for (const std::string& f : ListFiles(scratch.path)) {
      if (f.rfind("out/", 0) != 0) after.push_back(f);
    }
    std::vector<std::string> beforeOutside;
    for (const std::string& f : before) {
      if (f.rfind("out/", 0) != 0) beforeOutside.push_back(f);
    }
    EXPECT_EQ(after, beforeOutside);
    EXPECT_FALSE(fs::exists("/tmp/evil3.bas"));
  }
}

// Every fixture picture, with every set of switches: the batch's program is
// the single-file command's output byte for byte, and a picture whose single
// run fails has no program and a message.
TEST(BatchRunTest, ProgramsEqualSingleFileRuns) {
  ::setenv("SOURCE_DATE_EPOCH", "836438400", 1);
  ScratchFolder scratch;
  std::vector<std::string> pictures;
  for (const auto& entry : fs::directory_iterator(kFixtures)) {
    if (entry.path().extension() != ".ans") continue;
    fs::create_directories(scratch.path / "fx");
    fs::copy_file(entry.path(), scratch.path / "fx" / entry.path().filename(),
                  fs::copy_options::none);
    pictures.push_back(entry.path().stem().string());
  }
  ASSERT_FALSE(pictures.empty());
  const std::vector<std::vector<std::string>> switchSets = {
      {}, {"/L"}, {"/B"}, {"/L", "/B"}, {"--classic"}, {"--gw"}, {"--gw", "/L"}};
  for (const auto& switches : switchSets) {
    const std::string set =
        switches.empty() ? "none" : switches.back() + std::to_string(switches.size());
    SCOPED_TRACE(set);
    std::vector<std::string> args = {"-o", "out-" + set, "fx"};
    args.insert(args.end(), switches.begin(), switches.end());
    const BinaryRun batch = RunBinary(args, scratch.path);
    for (const std::string& picture : pictures) {
      SCOPED_TRACE(picture);
      std::vector<std::string> single = {"fx/" + picture + ".ans", "single.bas"};
      single.insert(single.end(), switches.begin(), switches.end());
      fs::remove(scratch.path / "single.bas");
      const BinaryRun run = RunBinary(single, scratch.path);
      const fs::path program = scratch.path / ("out-" + set) / "fx" / (picture + ".bas");
      if (run.status == 0) {
        EXPECT_EQ(ReadBytes(program), ReadBytes(scratch.path / "single.bas"));
      } else {
        EXPECT_FALSE(fs::exists(program));
        EXPECT_NE(batch.errors.find("muralix: fx/" + picture + ".ans: "), std::string::npos);
      }
    }
  }
}

// Pictures with SAUCE records, small and longer than a read ahead, after a
// Ctrl-Z or not, with comment lines or not, in a folder and as members of a
// pack, with the switches that read the record: each program is the
// single-file command's output for the same file.
TEST(BatchRunTest, SauceProgramsEqualSingleFileRuns) {
  ::setenv("SOURCE_DATE_EPOCH", "836438400", 1);
  ScratchFolder scratch;
  std::string large;
  for (std::uint32_t seed = 1; large.size() < (600u << 10); ++seed) large += GenerateAnsi(seed);
  SauceFields fields;
  fields.title = "Night City";
  fields.author = "Someone";
  fields.group = "Some Group";
  fields.width = 160;
  SauceFields ice = fields;
  ice.flags = 1;
  ice.comments = 2;
  const std::string comments = SauceCommentBlock({"made for the test", "second line"});
  const std::vector<std::pair<std::string, std::string>> pictures = {
      {"small.ans", Fixture("worked.ans") + "\x1a" + SauceBytes(fields)},
      {"small_nosub.ans", Fixture("worked.ans") + SauceBytes(fields)},
      {"large.ans", large + "\x1a" + SauceBytes(fields)},
      {"large_nosub.ans", large + SauceBytes(fields)},
      {"large_ice.ans", large + "\x1a" + comments + SauceBytes(ice)},
      {"large_none.ans", large},
  };
  std::vector<std::pair<std::string, std::string>> members;
  for (const auto& [name, bytes] : pictures) {
    WriteBytes(scratch.path / "art" / name, bytes);
    members.emplace_back(name, bytes);
  }
  MakeZip(scratch.path / "pack.zip", members);
  const std::vector<std::vector<std::string>> switchSets = {
      {}, {"--no-sauce"}, {"--ice"}, {"--no-ice"}, {"--qb64"}};
  for (const auto& switches : switchSets) {
    SCOPED_TRACE(switches.empty() ? "none" : switches[0]);
    fs::remove_all(scratch.path / "out");
    std::vector<std::string> args = {"-o", "out", "art", "pack.zip"};
    args.insert(args.end(), switches.begin(), switches.end());
    const BinaryRun batch = RunBinary(args, scratch.path);
    EXPECT_EQ(batch.status, 0) << batch.errors;
    for (const auto& [name, bytes] : pictures) {
      SCOPED_TRACE(name);
      std::vector<std::string> single = {"art/" + name, "single.bas"};
      single.insert(single.end(), switches.begin(), switches.end());
      fs::remove(scratch.path / "single.bas");
      ASSERT_EQ(RunBinary(single, scratch.path).status, 0);
      const std::string expected = ReadBytes(scratch.path / "single.bas");
      const std::string stem = name.substr(0, name.size() - 4);
      EXPECT_EQ(ReadBytes(scratch.path / "out/art" / (stem + ".bas")), expected);
      EXPECT_EQ(ReadBytes(scratch.path / "out/pack" / (stem + ".bas")), expected);
    }
    // The width notes in one line, the first names in the order of the items.
    if (switches.empty()) {
      EXPECT_NE(batch.errors.find("muralix: 10 pictures were drawn for other widths than 80 "
                                  "columns and are converted on 80: art/large.ans, "
                                  "art/large_ice.ans, art/large_nosub.ans and 7 more\n"),
                std::string::npos)
          << batch.errors;
      EXPECT_EQ(batch.errors.find("the picture was drawn for"), std::string::npos);
    }
  }
}

// A named pipe in a batch, longer than the read buffer and ending in a
// record: held as a pack member is, read once (a pipe can be read only
// once), and its program is the single-file command's for the same bytes in
// a file, the makers in its header.
TEST(BatchRunTest, APipePastTheBufferHasItsRecordInTheHeader) {
  ::setenv("SOURCE_DATE_EPOCH", "836438400", 1);
  ScratchFolder scratch;
  std::string picture;
  for (std::uint32_t seed = 7; picture.size() < (600u << 10); ++seed) picture += GenerateAnsi(seed);
  SauceFields fields;
  fields.title = "Through A Pipe";
  fields.author = "Someone";
  picture += "\x1a" + SauceBytes(fields);
  WriteBytes(scratch.path / "file.ans", picture);
  ASSERT_EQ(::mkfifo((scratch.path / "pipe.ans").c_str(), 0600), 0);
  const fs::path errors = scratch.path / "errors";
  const int pid = StartBinary({"-o", "out", "pipe.ans"}, scratch.path, errors);
  const int pipe = ::open((scratch.path / "pipe.ans").c_str(), O_WRONLY);
  ASSERT_GE(pipe, 0);
  for (std::size_t at = 0; at < picture.size();) {
    const ssize_t n = ::write(pipe, picture.data() + at, picture.size() - at);
    ASSERT_GT(n, 0);
    at += static_cast<std::size_t>(n);
  }
  ::close(pipe);
  const BinaryRun run = WaitBinary(pid, errors, 20000);
  EXPECT_FALSE(run.late);
  EXPECT_EQ(run.status, 0) << run.errors;
  ASSERT_EQ(RunBinary({"file.ans", "single.bas"}, scratch.path).status, 0);
  const std::string program = ReadBytes(scratch.path / "out/pipe.bas");
  EXPECT_NE(program.find("' \"Through A Pipe\" by Someone"), std::string::npos);
  EXPECT_TRUE(program == ReadBytes(scratch.path / "single.bas"));
}

// Packs damaged at random places, a seeded hundred of them: each is a
// failure of that pack or of members (status 1) or reads through (status
// 0), never a crash; no program lands outside the pack's folder and no
// temporary file is left.
TEST(BatchRunTest, DamagedPacksNeverCrash) {
  ::setenv("SOURCE_DATE_EPOCH", "836438400", 1);
  ScratchFolder scratch;
  MakeZip(scratch.path / "good.zip", {{"d/plain.ans", Fixture("plain.ans")},
                                      {"d/worked.ans", Fixture("worked.ans")},
                                      {"tall.ans", Fixture("tall.ans")}});
  MakeZip(scratch.path / "stored.zip", {{"small_road.ans", Fixture("small_road.ans")}}, false);
  const std::string deflated = ReadBytes(scratch.path / "good.zip");
  const std::string stored = ReadBytes(scratch.path / "stored.zip");
  std::mt19937 random(1996);
  for (int round = 0; round < 100; ++round) {
    SCOPED_TRACE(round);
    std::string bytes = round % 2 == 0 ? deflated : stored;
    const int hits = 1 << (random() % 5);
    for (int i = 0; i < hits; ++i) bytes[random() % bytes.size()] = static_cast<char>(random());
    if (round % 5 == 0) bytes.resize(random() % bytes.size());
    WriteBytes(scratch.path / "pack.zip", bytes);
    fs::remove_all(scratch.path / "out");
    const BinaryRun run = RunBinary({"-q", "-o", "out", "pack.zip"}, scratch.path);
    EXPECT_EQ(run.signal, 0);
    EXPECT_TRUE(run.status == 0 || run.status == 1) << run.status << run.errors;
    for (const std::string& file : ListFiles(scratch.path / "out")) {
      EXPECT_EQ(file.rfind("pack/", 0), 0u) << file;
      EXPECT_EQ(file.find(".tmp"), std::string::npos) << file;
    }
  }
  std::vector<std::string> outside;
  for (const std::string& file : ListFiles(scratch.path)) {
    if (file.rfind("out/", 0) != 0) outside.push_back(file);
  }
  EXPECT_EQ(outside, (std::vector<std::string>{"good.zip", "pack.zip", "stored.zip"}));
}

// A stop asked while a picture is half read: the run ends by the signal soon,
// says how far it got, and leaves no temporary file and no half program. The
// picture that is half read comes through a named pipe, so the run is surely
// still busy with it when the signal comes.
TEST(BatchRunTest, StopLeavesNoHalfProgram) {
  ::setenv("SOURCE_DATE_EPOCH", "836438400", 1);
  for (const int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal);
    ScratchFolder scratch;
    WriteBytes(scratch.path / "a.ans", Fixture("plain.ans"));
    ASSERT_EQ(::mkfifo((scratch.path / "pipe.ans").c_str(), 0600), 0);
    const fs::path errors = scratch.path / "errors";
    const int pid = StartBinary({"-o", "out", "a.ans", "pipe.ans"}, scratch.path, errors);
    const int pipe = ::open((scratch.path / "pipe.ans").c_str(), O_WRONLY);
    ASSERT_GE(pipe, 0);
    const std::string half = Fixture("worked.ans").substr(0, 200);
    ASSERT_EQ(::write(pipe, half.data(), half.size()), static_cast<ssize_t>(half.size()));
    // The other picture's program is done, and the pipe's is being written
    // (its temporary file is open); nothing of it is in the folder.
    EXPECT_TRUE(WaitForFile(
        scratch.path / "out", [](const std::string& f) { return f == "a.bas"; }, 10000));
    EXPECT_TRUE(WaitForTemporaryOpen(pid, scratch.path / "out", 10000));
    // It ends while the pipe is still open, its read broken off.
    ::kill(pid, signal);
    const BinaryRun run = WaitBinary(pid, errors, 5000);
    ::close(pipe);
    EXPECT_FALSE(run.late);
    EXPECT_EQ(run.signal, signal);
    EXPECT_NE(run.errors.find("muralix: interrupted after 1 of 2 files: 1 converted"),
              std::string::npos)
        << run.errors;
    EXPECT_EQ(ListFiles(scratch.path / "out"), std::vector<std::string>{"a.bas"});
    EXPECT_EQ(ReadBytes(scratch.path / "out/a.bas"), Fixture("plain.bas"));
  }
}

// A picture in a --gw or --classic program too large for its BASIC: in a
// batch as from the single-file command, its parts beside its program, each
// byte for byte the single run's, from a folder and from a pack; the
// summary says how many programs are in parts.
TEST(BatchRunTest, ProgramsInParts) {
  ::setenv("SOURCE_DATE_EPOCH", "836438400", 1);
  ScratchFolder scratch;
  const std::string large = ManyColourChanges();
  WriteBytes(scratch.path / "art/MANY.ANS", large);
  WriteBytes(scratch.path / "art/plain.ans", Fixture("plain.ans"));
  MakeZip(scratch.path / "pack.zip", {{"MANY.ANS", large}});
  for (const std::string form : {"--gw", "--classic"}) {
    SCOPED_TRACE(form);
    fs::remove_all(scratch.path / "out");
    fs::remove_all(scratch.path / "single");
    fs::create_directory(scratch.path / "single");
    const std::string more = form == "--classic" ? large + large : large;
    WriteBytes(scratch.path / "art/MANY.ANS", more);
    MakeZip(scratch.path / "pack.zip", {{"MANY.ANS", more}});
    const BinaryRun batch = RunBinary({form, "-o", "out", "art", "pack.zip"}, scratch.path);
    EXPECT_EQ(batch.status, 0) << batch.errors;
    ASSERT_EQ(RunBinary({form, "art/MANY.ANS", "single/MANY.bas"}, scratch.path).status, 0);
    const std::vector<std::string> parts = ListFiles(scratch.path / "single");
    ASSERT_GT(parts.size(), 1u);
    std::vector<std::string> expected = {"art/plain.bas"};
    for (const std::string& part : parts) {
      SCOPED_TRACE(part);
      const std::string bytes = ReadBytes(scratch.path / "single" / part);
      EXPECT_EQ(ReadBytes(scratch.path / "out/art" / part), bytes);
      EXPECT_EQ(ReadBytes(scratch.path / "out/pack" / part), bytes);
      expected.push_back("art/" + part);
      expected.push_back("pack/" + part);
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(ListFiles(scratch.path / "out"), expected);
    EXPECT_NE(batch.errors.find("muralix: 3 converted (2 programs in " +
                                std::to_string(2 * parts.size()) + " parts), 0 skipped"),
              std::string::npos)
        << batch.errors;
    EXPECT_EQ(batch.errors.find("written in"), std::string::npos) << batch.errors;
  }
}

// The parts a picture could need, by its size, checked against every other
// picture's program and parts before anything is converted: numbered art
// (LOGO0001, LOGO0002, NAME, NAME1) converts whole, since parts have
// extensions of their own; a part that would replace a file not of this
// converter fails that picture alone, leaving nothing of its program; a
// re-run of fewer parts removes the earlier programs' parts it does not
// have, and the summary counts them.
TEST(BatchRunTest, PartsClashAndGuard) {
  ::setenv("SOURCE_DATE_EPOCH", "836438400", 1);
  ScratchFolder scratch;
  const std::string large = ManyColourChanges();
  for (const char* name : {"LOGO0001.ANS", "LOGO0002.ANS", "NAME.ANS", "NAME1.ANS"}) {
    WriteBytes(scratch.path / "art" / name, large);
  }
  WriteBytes(scratch.path / "art/LOGO0003.ANS", Fixture("plain.ans"));
  for (const std::string form : {"--gw", "--classic"}) {
    SCOPED_TRACE(form);
    fs::remove_all(scratch.path / "out");
    BinaryRun run = RunBinary({"-q", form, "-o", "out", "art"}, scratch.path);
    EXPECT_EQ(run.status, 0) << run.errors;
    const std::vector<std::string> files = ListFiles(scratch.path / "out");
    for (const char* name : {"art/LOGO0001.B01", "art/LOGO0002.B01", "art/NAME.B01",
                             "art/NAME1.B01", "art/LOGO0003.bas"}) {
      EXPECT_NE(std::find(files.begin(), files.end(), name), files.end()) << name;
    }
    EXPECT_EQ(std::find(files.begin(), files.end(), "art/LOGO0003.B01"), files.end());
  }
  // Over an earlier run of more parts: the parts it no longer has go.
  const std::size_t before = ListFiles(scratch.path / "out").size();
  BinaryRun run = RunBinary({"--gw", "-o", "out", "art"}, scratch.path);
  EXPECT_EQ(run.status, 0) << run.errors;
  const std::size_t after = ListFiles(scratch.path / "out").size();
  ASSERT_LT(after, before);
  EXPECT_NE(run.errors.find(", " + std::to_string(before - after) +
                            " old parts of earlier programs removed, "),
            std::string::npos)
      << run.errors;
  fs::remove_all(scratch.path / "out");
  WriteBytes(scratch.path / "out/art/NAME.B01", "my own notes\n");
  run = RunBinary({"--gw", "-o", "out", "art"}, scratch.path);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.errors.find("muralix: out/art/NAME.B01: not a program this converter wrote"),
            std::string::npos)
      << run.errors;
  EXPECT_EQ(ReadBytes(scratch.path / "out/art/NAME.B01"), "my own notes\n");
  EXPECT_FALSE(fs::exists(scratch.path / "out/art/NAME.bas"));
  EXPECT_TRUE(fs::exists(scratch.path / "out/art/NAME1.bas"));
}

// With --sub each picture becomes a SUB named from its file name, made a
// name and one of its own in the run, as the single-file command writes it
// with that name; the names are listed at the end.
TEST(BatchRunTest, SubsNamedFromTheirFiles) {
  ::setenv("SOURCE_DATE_EPOCH", "836438400", 1);
  ScratchFolder scratch;
  WriteBytes(scratch.path / "art/title.ans", Fixture("plain.ans"));
  WriteBytes(scratch.path / "art/x/Title!.ans", Fixture("worked.ans"));
  WriteBytes(scratch.path / "art/print.ans", Fixture("tall.ans"));
  WriteBytes(scratch.path / "art/01.ans", Fixture("small_road.ans"));
  const BinaryRun batch = RunBinary({"--sub", "--classic", "-o", "out", "art"}, scratch.path);
  EXPECT_EQ(batch.status, 0) << batch.errors;
  const std::vector<std::pair<std::string, std::string>> subs = {{"art/01", "PIC01"},
                                                                 {"art/print", "PRINT1"},
                                                                 {"art/title", "TITLE"},
                                                                 {"art/x/Title!", "TITLE2"}};
  std::string listed;
  for (const auto& [stem, name] : subs) {
    SCOPED_TRACE(stem);
    fs::remove(scratch.path / "single.bas");
    ASSERT_EQ(
        RunBinary({"--classic", "--sub", name, stem + ".ans", "single.bas"}, scratch.path).status,
        0);
    EXPECT_EQ(ReadBytes(scratch.path / "out" / (stem + ".bas")),
              ReadBytes(scratch.path / "single.bas"));
    EXPECT_EQ(ReadBytes(scratch.path / "out" / (stem + ".bas")).rfind("SUB " + name + "\r\n", 0),
              0u);
    listed += "muralix: out/" + stem + ".bas: SUB " + name + "\n";
  }
  EXPECT_NE(batch.errors.find(listed + "muralix: 4 converted"), std::string::npos) << batch.errors;
  // GW-BASIC has none.
  EXPECT_EQ(RunBinary({"--sub", "--gw", "-o", "out", "art"}, scratch.path).status, 2);
}

// The single-file command stopped while its program is half written: the
// run ends by the signal, the program's temporary file is removed, and the
// output it would have replaced is as it was (or, when there was none,
// there is none).
TEST(SingleFileRunTest, StopLeavesTheOldOutput) {
  ::setenv("SOURCE_DATE_EPOCH", "836438400", 1);
  for (const int signal : {SIGINT, SIGTERM}) {
    for (const bool existing : {true, false}) {
      SCOPED_TRACE(std::to_string(signal) + (existing ? " over a program" : " a new one"));
      ScratchFolder scratch;
      if (existing) WriteBytes(scratch.path / "out.bas", Fixture("plain.bas"));
      ASSERT_EQ(::mkfifo((scratch.path / "pipe.ans").c_str(), 0600), 0);
      const fs::path errors = scratch.path / "errors";
      const int pid = StartBinary({"pipe.ans", "out.bas"}, scratch.path, errors);
      const int pipe = ::open((scratch.path / "pipe.ans").c_str(), O_WRONLY);
      ASSERT_GE(pipe, 0);
      const std::string half = Fixture("worked.ans").substr(0, 200);
      ASSERT_EQ(::write(pipe, half.data(), half.size()), static_cast<ssize_t>(half.size()));
      EXPECT_TRUE(WaitForTemporaryOpen(pid, scratch.path, 10000));
      ::kill(pid, signal);
      const BinaryRun run = WaitBinary(pid, errors, 5000);
      ::close(pipe);
      EXPECT_FALSE(run.late);
      EXPECT_EQ(run.signal, signal);
      std::vector<std::string> expected = {"pipe.ans"};
      if (existing) expected.insert(expected.begin(), "out.bas");
      EXPECT_EQ(ListFiles(scratch.path), expected);
      if (existing) {
        EXPECT_EQ(ReadBytes(scratch.path / "out.bas"), Fixture("plain.bas"));
      }
    }
  }
}

// The same stopped while a program in parts is being written, its parts
// written and named behind the conversion: every part it named goes with the
// program's temporary file, and the parts of an earlier program of that name
// are as they were.
TEST(SingleFileRunTest, StopLeavesNoPartOfTheProgram) {
  ::setenv("SOURCE_DATE_EPOCH", "836438400", 1);
  // Some 40 MB of colour changes: a second or so, in a few thousand parts.
  const std::string page = ManyColourChanges();
  std::string big;
  for (int i = 0; i < 750; ++i) big += page;
  for (const int signal : {SIGINT, SIGTERM}) {
    for (const bool existing : {true, false}) {
      SCOPED_TRACE(std::to_string(signal) + (existing ? " over a program" : " a new one"));
      ScratchFolder scratch;
      WriteBytes(scratch.path / "big.ans", big);
      std::map<std::string, std::string> before;
      if (existing) {
        WriteBytes(scratch.path / "small.ans", page + page + page);
        ASSERT_EQ(RunBinary({"-q", "--classic", "small.ans", "PIC.BAS"}, scratch.path).status, 0);
        fs::remove(scratch.path / "small.ans");
        for (const std::string& f : ListFiles(scratch.path)) {
          if (f != "big.ans") before[f] = ReadBytes(scratch.path / f);
        }
        ASSERT_GT(before.size(), 2u);
      }
      const fs::path errors = scratch.path / "errors";
      const int pid = StartBinary({"--classic", "big.ans", "PIC.BAS"}, scratch.path, errors);
      // Until a part of this run stands under its name.
      EXPECT_TRUE(WaitForFile(
          scratch.path,
          [&](const std::string& f) { return f.rfind("PIC", 0) == 0 && before.count(f) == 0; },
          5000));
      ::kill(pid, signal);
      const BinaryRun run = WaitBinary(pid, errors, 5000);
      EXPECT_FALSE(run.late);
      EXPECT_EQ(run.signal, signal);
      std::vector<std::string> expected = {"big.ans"};
      for (const auto& [name, bytes] : before) expected.push_back(name);
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(ListFiles(scratch.path), expected);
      for (const auto& [name, bytes] : before) {
        EXPECT_EQ(ReadBytes(scratch.path / name), bytes) << name;
      }
    }
  }
}

}  // namespace
