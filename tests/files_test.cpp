#include "files/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "common/shown.h"
#include "common/failure.h"
#include "files/parts.h"
#include "files/temp.h"

namespace {

// A scratch folder per test, removed with everything in it.
class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/muralix_files_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    folder = pattern;
  }
  void TearDown() override { std::system(("rm -rf '" + folder + "'").c_str()); }

  std::string Path(const std::string& name) const { return folder + "/" + name; }
  void Write(const std::string& name, const std::string& bytes) const {
    std::ofstream(Path(name), std::ios::binary) << bytes;
  }
  std::string Read(const std::string& name) const {
    std::ifstream file(Path(name), std::ios::binary);
    std::stringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
  }
  FileId IdOf(const std::string& name) const {
    struct stat st;
    EXPECT_EQ(::stat(Path(name).c_str(), &st), 0) << name;
    return FileIdOf(st);
  }
  // Every name in `in` (the test's folder unless given), sorted.
  // Whether the forked `child` ended by `signal`; waits for it.
  static ::testing::AssertionResult EndedBy(pid_t child, int signal) {
    int status = 0;
    if (::waitpid(child, &status, 0) != child) return ::testing::AssertionFailure() << "no child";
    if (!WIFSIGNALED(status)) {
      return ::testing::AssertionFailure() << "exit " << WEXITSTATUS(status);
    }
    if (WTERMSIG(status) != signal) {
      return ::testing::AssertionFailure() << "signal " << WTERMSIG(status);
    }
    return ::testing::AssertionSuccess();
  }
  std::vector<std::string> Names(const std::string& in = "") const {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(in.empty() ? folder : in)) {
      found.push_back(entry.path().filename().string());
    }
    std::sort(found.begin(), found.end());
    return found;
  }
  // Whether the file system of the folder `in` makes files with no name.
  static bool MakesUnnamedFiles(const std::string& in) {
    const int fd = ::open(in.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0) ::close(fd);
    return fd >= 0;
  }

  std::string folder;
};

const std::string kOurs = "' This BASIC program was created on 07-04-1996 by MURALIX v1.0\r\n";
const std::string kArt = "\033[1;31mart\r\n";

TEST_F(FilesTest, OutputGuard) {
  struct Row {
    const char* what;
    std::string name;  // in the folder
    bool force;
    std::string reason;  // expected; empty: opened and emptied
  };
  Write("in.ans", kArt);
  Write("ours.bas", kOurs + "PRINT \"x\";");
  Write("empty.bas", "");
  Write("art.ans", kArt);
  Write("ART.NFO", kArt);
  Write("other.txt", kArt);
  Write("notes.txt", "notes\x1a" + std::string("SAUCE00") + std::string(121, ' '));
  Write("short.bas", kOurs.substr(0, 20));
  Write("almost.bas", "' This BASIC program was written on ");
  ASSERT_EQ(::mkdir(Path("dir").c_str(), 0755), 0);
  ASSERT_EQ(::link(Path("in.ans").c_str(), Path("hard.ans").c_str()), 0);
  ASSERT_EQ(::symlink(Path("in.ans").c_str(), Path("soft.ans").c_str()), 0);
  ASSERT_EQ(::symlink(Path("art.ans").c_str(), Path("to_art.ans").c_str()), 0);
  const Row rows[] = {
      {"a new file", "new.bas", false, ""},
      {"an empty file", "empty.bas", false, ""},
      {"this converter's program", "ours.bas", false, ""},
      {"an art file", "art.ans", false, std::string(kFileIsArt)},
      {"a link to an art file", "to_art.ans", false, std::string(kFileIsArt)},
      {"art in capitals", "ART.NFO", false, std::string(kFileIsArt)},
      {"a file that ends with a SAUCE record", "notes.txt", false, std::string(kFileIsArt)},
      {"a file that is neither art nor ours", "other.txt", false, std::string(kFileNotOurs)},
      {"an art file, forced", "art.ans", true, ""},
      {"the start of the mark only", "short.bas", false, std::string(kFileNotOurs)},
      {"another comment", "almost.bas", false, std::string(kFileNotOurs)},
      {"the input", "in.ans", false, std::string(kFileIsInput)},
      {"the input, forced", "in.ans", true, std::string(kFileIsInput)},
      {"the input by a hard link", "hard.ans", true, std::string(kFileIsInput)},
      {"the input by a symbolic link", "soft.ans", true, std::string(kFileIsInput)},
      {"the input by ./", "./in.ans", true, std::string(kFileIsInput)},
      {"the input by dir/../", "dir/../in.ans", true, std::string(kFileIsInput)},
      {"a folder", "dir", true, std::string(kFileIsFolder)},
      {"in a missing folder", "nowhere/x.bas", false, "No such file or directory"},
  };
  const FileId inputs[] = {IdOf("in.ans")};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    struct stat st;
    const bool existed = ::stat(Path(row.name).c_str(), &st) == 0;
    const std::string before = existed && S_ISREG(st.st_mode) ? Read(row.name) : "";
    const std::string checked = FileCheckOutput(Path(row.name), row.force, inputs);
    FileOpened opened = FileOpenOutput(Path(row.name), row.force, inputs);
    EXPECT_EQ(opened.reason, row.reason);
    if (row.reason.empty()) {
      EXPECT_EQ(checked, "");
      ASSERT_GE(opened.fd, 0);
      EXPECT_TRUE(S_ISREG(opened.st.st_mode));
      EXPECT_EQ(::write(opened.fd, "new", 3), 3);
      ::close(opened.fd);
      EXPECT_TRUE(FileTempPending(opened.temp));
      EXPECT_EQ(Read(row.name), before) << "untouched until the program is complete";
      EXPECT_EQ(FileCommitOutput(opened, row.force, inputs), "");
      EXPECT_EQ(Read(row.name), "new") << "replaced whole";
    } else {
      // The system's reason comes from the open, not from the guard.
      if (row.reason == kFileIsInput || row.reason == kFileIsFolder || row.reason == kFileNotOurs) {
        EXPECT_EQ(checked, row.reason);
      }
      EXPECT_EQ(opened.fd, -1);
      if (existed && S_ISREG(st.st_mode)) {
        EXPECT_EQ(Read(row.name), before) << "left as it was";
      }
    }
  }
  EXPECT_EQ(Read("in.ans"), kArt);
  EXPECT_EQ(::access(Path("nowhere").c_str(), F_OK), -1);
}

// Beside its final name, with no name of its own where the file system
// makes such files, and in place only once complete: the permissions of the
// file replaced kept, a symbolic link kept as a link, nothing left when it
// is discarded, and the guard asked again when the final name changed
// meanwhile.
TEST_F(FilesTest, OutputPutInPlaceWhenComplete) {
  const FileId inputs[] = {IdOf(".")};
  const std::string kNew = kOurs + "PRINT \"new\";";
  const auto openWrite = [&](const std::string& name, bool force) {
    FileOpened opened = FileOpenOutput(Path(name), force, inputs);
    EXPECT_EQ(opened.reason, "") << name;
    EXPECT_EQ(::write(opened.fd, kNew.data(), kNew.size()), static_cast<ssize_t>(kNew.size()));
    ::close(opened.fd);
    return opened;
  };

  Write("ours.bas", kOurs);
  ASSERT_EQ(::chmod(Path("ours.bas").c_str(), 0640), 0);
  FileOpened opened = openWrite("ours.bas", false);
  EXPECT_TRUE(FileTempPending(opened.temp));
  if (MakesUnnamedFiles(folder)) {
    EXPECT_EQ(Names(), std::vector<std::string>{"ours.bas"}) << "nothing of it until the commit";
  } else {
    EXPECT_EQ(opened.temp.name.rfind(".muralix-", 0), 0u) << opened.temp.name;
    EXPECT_EQ(Names(), (std::vector<std::string>{opened.temp.name, "ours.bas"}));
  }
  EXPECT_EQ(Read("ours.bas"), kOurs);
  EXPECT_EQ(FileCommitOutput(opened, false, inputs), "");
  EXPECT_FALSE(FileTempPending(opened.temp));
  EXPECT_EQ(Read("ours.bas"), kNew);
  struct stat st;
  ASSERT_EQ(::stat(Path("ours.bas").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(Names(), std::vector<std::string>{"ours.bas"});

  // Through a link: the target replaced, the link still a link.
  Write("target.bas", kOurs);
  ASSERT_EQ(::symlink("target.bas", Path("link.bas").c_str()), 0);
  opened = openWrite("link.bas", false);
  EXPECT_EQ(FileCommitOutput(opened, false, inputs), "");
  ASSERT_EQ(::lstat(Path("link.bas").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(Read("target.bas"), kNew);

  // Discarded: the old file as it was, no temporary left.
  opened = openWrite("target.bas", false);
  FileTempDiscard(opened.temp);
  EXPECT_EQ(Read("target.bas"), kNew);
  opened = openWrite("fresh.bas", false);
  FileTempDiscard(opened.temp);
  EXPECT_EQ(Names(), (std::vector<std::string>{"link.bas", "ours.bas", "target.bas"}));

  // A foreign file put under the name meanwhile is kept (unless forced).
  opened = openWrite("late.bas", false);
  Write("late.bas", kArt);
  EXPECT_EQ(FileCommitOutput(opened, false, inputs), kFileNotOurs);
  EXPECT_EQ(Read("late.bas"), kArt);
  opened = openWrite("late.bas", true);
  EXPECT_EQ(FileCommitOutput(opened, true, inputs), "");
  EXPECT_EQ(Read("late.bas"), kNew);
  EXPECT_EQ(Names(), (std::vector<std::string>{"late.bas", "link.bas", "ours.bas", "target.bas"}));
}

// An interrupt removes every temporary a run has made, however many: past
// any table of a fixed size (there was one of 8,192), the parts named early
// among them too, and puts back the files that exchanged ones replaced;
// then the process ends by the signal. In a child process,
// since the signal ends it.
TEST_F(FilesTest, SignalRemovesEveryTemporary) {
  constexpr int kTemporaries = 20000;
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    FileTempGuardSignals();
    const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0) ::_exit(3);
    std::vector<FileTemp> temps(kTemporaries);
    for (int i = 0; i < kTemporaries; ++i) {
      const int fd = FileTempCreateIn(folderFd, "PART" + std::to_string(i), temps[i]);
      if (fd < 0) ::_exit(4);
      ::close(fd);
      // Every tenth takes its final name at once, as a part with a new name.
      if (i % 10 == 0 && !FileTempNameEarly(temps[i])) ::_exit(5);
    }
    // Ten put in the place of earlier files: the signal puts those back.
    std::vector<FileTemp> exchanged(10);
    for (int i = 0; i < 10; ++i) {
      const std::string leaf = "OLD" + std::to_string(i);
      const int old = ::openat(folderFd, leaf.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
      if (old < 0 || ::write(old, "old", 3) != 3) ::_exit(7);
      ::close(old);
      const int fd = FileTempCreateIn(folderFd, leaf, exchanged[i]);
      if (fd < 0 || ::write(fd, "new", 3) != 3) ::_exit(8);
      ::close(fd);
      if (!FileTempExchange(exchanged[i])) ::_exit(9);
    }
    // Some committed and some discarded before the signal: gone from its list.
    for (int i = 1; i < 100; i += 4) FileTempCommit(temps[i]);
    for (int i = 3; i < 100; i += 4) FileTempDiscard(temps[i]);
    ::raise(SIGTERM);
    ::_exit(6);
  }
  ASSERT_TRUE(EndedBy(child, SIGTERM));
  const std::vector<std::string> left = Names();
  // Only the committed ones stay (1, 5, 9, ...), and the earlier files.
  std::vector<std::string> committed;
  for (int i = 1; i < 100; i += 4) committed.push_back("PART" + std::to_string(i));
  for (int i = 0; i < 10; ++i) {
    committed.push_back("OLD" + std::to_string(i));
    EXPECT_EQ(Read("OLD" + std::to_string(i)), "old");
  }
  std::sort(committed.begin(), committed.end());
  EXPECT_EQ(left, committed);
}

// The number of this process's open descriptors.
std::size_t OpenDescriptors() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    ++count;
  }
  return count;
}

// An unnamed temporary: nothing in the folder while it is written, its
// final name only once committed and then whole, over an existing file too
// (through a hidden name renamed over it), with the permissions a new file
// takes; a failed commit or a discard leaves nothing, and no descriptor
// stays open after either. It is never named early nor exchanged.
TEST_F(FilesTest, UnnamedTemporaryTakesItsNameOnlyWhole) {
  if (!MakesUnnamedFiles(folder)) GTEST_SKIP() << folder << ": its file system makes no unnamed files";
  struct Row {
    const char* what;
    std::string leaf;
    const char* before;  // the file under the name before; null: none
    bool folderThere;    // a folder under the name instead
    bool commit;         // committed, else discarded
    int err;             // the commit's errno; 0: it succeeds
  };
  const Row rows[] = {
      {"a new name", "new.bas", nullptr, false, true, 0},
      {"over a file", "old.bas", "old", false, true, 0},
      {"discarded, a new name", "gone.bas", nullptr, false, false, 0},
      {"discarded, over a file", "kept.bas", "kept", false, false, 0},
      {"over a folder", "dir", nullptr, true, true, EISDIR},
      {"a name too long", std::string(NAME_MAX + 1, 'x'), nullptr, false, true, ENAMETOOLONG},
  };
  const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folderFd, 0);
  const mode_t mask = ::umask(022);
  ::umask(mask);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    if (row.before != nullptr) {
      Write(row.leaf, row.before);
      ASSERT_EQ(::chmod(Path(row.leaf).c_str(), 0600), 0);
    }
    if (row.folderThere) {
      ASSERT_EQ(::mkdir(Path(row.leaf).c_str(), 0755), 0);
    }
    const std::vector<std::string> before = Names();
    const std::size_t descriptors = OpenDescriptors();
    FileTemp temp;
    const int fd = FileTempCreateAt(folderFd, row.leaf, temp);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    EXPECT_TRUE(FileTempPending(temp));
    EXPECT_TRUE(temp.name.empty());
    EXPECT_EQ(::write(fd, "first ", 6), 6);
    EXPECT_EQ(Names(), before);
    EXPECT_EQ(::write(fd, "second", 6), 6);
    ::close(fd);
    EXPECT_EQ(Names(), before) << "nothing of it in the folder before the commit";
    EXPECT_FALSE(FileTempNameEarly(temp));
    errno = 0;
    EXPECT_FALSE(FileTempExchange(temp));
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(Names(), before);
    if (row.before != nullptr) {
      EXPECT_EQ(Read(row.leaf), row.before);
    }
    std::vector<std::string> after = before;
    if (row.commit) {
      errno = 0;
      const bool committed = FileTempCommit(temp);
      EXPECT_EQ(committed, row.err == 0);
      if (!committed) {
        EXPECT_EQ(errno, row.err) << std::strerror(errno);
      }
      if (committed && row.before == nullptr) {
        after.push_back(row.leaf);
        std::sort(after.begin(), after.end());
      }
      if (committed) {
        EXPECT_EQ(Read(row.leaf), "first second");
        struct stat st;
        ASSERT_EQ(::stat(Path(row.leaf).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0666u & ~mask);
        EXPECT_EQ(st.st_nlink, 1u);
      }
    } else {
      FileTempDiscard(temp);
      if (row.before != nullptr) {
        EXPECT_EQ(Read(row.leaf), row.before);
      }
    }
    EXPECT_FALSE(FileTempPending(temp));
    EXPECT_EQ(Names(), after) << "no other name left";
    EXPECT_EQ(OpenDescriptors(), descriptors);
  }
  // The parts' temporaries are always named, and hold no descriptor.
  FileTemp part;
  const int fd = FileTempCreateIn(folderFd, "PART.B01", part);
  ASSERT_GE(fd, 0);
  ::close(fd);
  EXPECT_EQ(part.fd, -1);
  EXPECT_EQ(part.name.rfind(".muralix-", 0), 0u) << part.name;
  const std::string partName = part.name;
  EXPECT_TRUE(std::filesystem::exists(Path(partName)));
  FileTempDiscard(part);
  EXPECT_FALSE(std::filesystem::exists(Path(partName)));
  ::close(folderFd);
}

// A run that ends with unnamed temporaries open, by a signal it guards
// against or by one it cannot, leaves nothing of them: the folder holds
// only the file one of them would have replaced, as it was.
TEST_F(FilesTest, UnnamedTemporariesLeaveNothingWhateverEndsTheRun) {
  if (!MakesUnnamedFiles(folder)) GTEST_SKIP() << folder << ": its file system makes no unnamed files";
  for (const int signal : {SIGTERM, SIGKILL}) {
    SCOPED_TRACE(signal);
    Write("old.bas", "old");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      FileTempGuardSignals();
      const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (folderFd < 0) ::_exit(3);
      FileTemp temps[5];
      for (int i = 0; i < 5; ++i) {
        const std::string leaf = i == 0 ? "old.bas" : "NEW" + std::to_string(i);
        const int fd = FileTempCreateAt(folderFd, leaf, temps[i]);
        if (fd < 0 || ::write(fd, "new", 3) != 3) ::_exit(4);
        // Some with the writer's descriptor still open, as in mid-write.
        if (i % 2 == 0) ::close(fd);
      }
      if (Names() != std::vector<std::string>{"old.bas"}) ::_exit(5);
      ::raise(signal);
      ::_exit(6);
    }
    ASSERT_TRUE(EndedBy(child, signal));
    EXPECT_EQ(Names(), std::vector<std::string>{"old.bas"});
    EXPECT_EQ(Read("old.bas"), "old");
  }
}

// Where the file system makes no unnamed files (a FUSE mirror of a folder
// made by bindfs, whose daemon makes none), the temporary is named as ever:
// under a hidden name beside the final one until the commit, renamed over
// it then, over a file or not, and removed by a discard.
TEST_F(FilesTest, NamedWhereTheFileSystemMakesNoUnnamedFiles) {
  if (std::system("command -v bindfs >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "bindfs is not installed: no file system without unnamed files at hand";
  }
  const std::string source = Path("source");
  const std::string mirror = Path("mirror");
  ASSERT_EQ(::mkdir(source.c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(mirror.c_str(), 0755), 0);
  if (std::system(("bindfs '" + source + "' '" + mirror + "' 2>/dev/null").c_str()) != 0) {
    GTEST_SKIP() << "bindfs cannot mount a folder here (it needs /dev/fuse and leave to mount)";
  }
  // Let go lazily, so that a descriptor left open by a failed check never
  // keeps the mirror mounted.
  struct Unmount {
    std::string at;
    ~Unmount() {
      std::system(("umount -l '" + at + "' 2>/dev/null || fusermount3 -uz '" + at +
                   "' 2>/dev/null")
                      .c_str());
    }
  } unmount{mirror};
  if (MakesUnnamedFiles(mirror)) GTEST_SKIP() << "bindfs makes unnamed files on this system";
  const int folderFd = ::open(mirror.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folderFd, 0);
  std::ofstream(mirror + "/old.bas") << "old";
  for (const std::string leaf : {"new.bas", "old.bas", "discarded.bas"}) {
    SCOPED_TRACE(leaf);
    const std::vector<std::string> before = Names(mirror);
    FileTemp temp;
    const int fd = FileTempCreateAt(folderFd, leaf, temp);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    EXPECT_EQ(temp.fd, -1);
    EXPECT_EQ(temp.name.rfind(".muralix-", 0), 0u) << temp.name;
    std::vector<std::string> writing = before;
    writing.push_back(temp.name);
    std::sort(writing.begin(), writing.end());
    EXPECT_EQ(::write(fd, "new", 3), 3);
    ::close(fd);
    EXPECT_EQ(Names(mirror), writing);
    std::vector<std::string> after = before;
    if (leaf == "discarded.bas") {
      FileTempDiscard(temp);
    } else {
      EXPECT_TRUE(FileTempCommit(temp)) << std::strerror(errno);
      if (leaf == "new.bas") after.push_back(leaf);
      std::sort(after.begin(), after.end());
      std::ifstream file(mirror + "/" + leaf);
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), "new");
    }
    EXPECT_EQ(Names(mirror), after);
  }
  ::close(folderFd);
}

// The maker of a chain's output refuses what no part may be: a second part
// of a stream, and one past the last name, each with its reason, so that the
// owner's message names the file and why.
TEST_F(FilesTest, PartsMakerRefusals) {
  PartsMaker maker;
  PartsMakerBegin(maker, "PIC.BAS", "out/", false, nullptr, nullptr);
  OutState out;
  EXPECT_THROW(maker.chain.next(maker.chain.context, out, kChainPartsMost + 1, ""), RunFailure);
  EXPECT_EQ(maker.files.failedName, "out/PIC.BAS");
  EXPECT_EQ(maker.files.failedReason, "the program needs more than " +
                                          std::to_string(kChainPartsMost) +
                                          " parts, the most that can be named");
  PartsMakerBegin(maker, "PIC.BAS", "", false, nullptr, nullptr);
  maker.stream = true;
  EXPECT_THROW(maker.chain.next(maker.chain.context, out, 2, "PIC.B01"), RunFailure);
  EXPECT_TRUE(maker.refused);
  PartsEnd(maker.files);
}

TEST_F(FilesTest, DevicesAndPipesAreWrittenAsTheyAre) {
  const FileId inputs[] = {IdOf(".")};
  for (const char* device : {"/dev/null", "/dev/full"}) {
    SCOPED_TRACE(device);
    const FileOpened opened = FileOpenOutput(device, false, inputs);
    EXPECT_EQ(opened.reason, "");
    EXPECT_TRUE(S_ISCHR(opened.st.st_mode));
    EXPECT_FALSE(FileTempPending(opened.temp));
    ::close(opened.fd);
  }
  ASSERT_EQ(::mkfifo(Path("pipe").c_str(), 0600), 0);
  const int reader = ::open(Path("pipe").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  const FileOpened opened = FileOpenOutput(Path("pipe"), false, inputs);
  EXPECT_EQ(opened.reason, "");
  EXPECT_EQ(::write(opened.fd, "abc", 3), 3);
  char got[4] = {};
  EXPECT_EQ(::read(reader, got, sizeof got), 3);
  EXPECT_STREQ(got, "abc");
  ::close(opened.fd);
  ::close(reader);
}

TEST_F(FilesTest, StandardOutputIsRefusedOnlyWhenItIsTheInput) {
  Write("in.ans", kArt);
  Write("other.bas", kArt);
  const int saved = ::dup(STDOUT_FILENO);
  ASSERT_GE(saved, 0);
  const FileId inputs[] = {IdOf("in.ans")};
  struct Row {
    std::string target;
    std::string reason;
  };
  // Whatever the shell opened is written: it chose the file, not a guess.
  for (const Row& row : {Row{"other.bas", ""}, Row{"in.ans", std::string(kFileIsInput)}}) {
    SCOPED_TRACE(row.target);
    const int fd = ::open(Path(row.target).c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0);
    ::dup2(fd, STDOUT_FILENO);
    ::close(fd);
    const FileOpened opened = FileOpenOutput("-", false, inputs);
    ::dup2(saved, STDOUT_FILENO);
    EXPECT_EQ(opened.reason, row.reason);
    if (opened.fd >= 0) ::close(opened.fd);
  }
  ::close(saved);
  EXPECT_EQ(Read("in.ans"), kArt);
  EXPECT_EQ(Read("other.bas"), kArt) << "not truncated by the open";
}

TEST_F(FilesTest, OpenInput) {
  Write("in.ans", kArt);
  ASSERT_EQ(::mkdir(Path("dir").c_str(), 0755), 0);
  struct Row {
    std::string name;
    std::string reason;
  };
  const Row rows[] = {
      {Path("in.ans"), ""},
      {Path("missing.ans"), "No such file or directory"},
      {"", "No such file or directory"},
      {Path("dir"), std::string(kFileIsFolder)},
      {Path("in.ans/x"), "Not a directory"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const FileOpened opened = FileOpenInput(row.name);
    EXPECT_EQ(opened.reason, row.reason);
    EXPECT_EQ(opened.fd >= 0, row.reason.empty());
    if (opened.fd >= 0) {
      EXPECT_EQ(opened.st.st_size, static_cast<off_t>(kArt.size()));
      EXPECT_EQ(::fcntl(opened.fd, F_GETFL) & O_ACCMODE, O_RDONLY);
      ::close(opened.fd);
    }
  }
  // "-" is standard input, whatever it is.
  const int saved = ::dup(STDIN_FILENO);
  const int fd = ::open(Path("in.ans").c_str(), O_RDONLY);
  ::dup2(fd, STDIN_FILENO);
  ::close(fd);
  const FileOpened opened = FileOpenInput("-");
  ::dup2(saved, STDIN_FILENO);
  ::close(saved);
  EXPECT_EQ(opened.reason, "");
  EXPECT_EQ(FileIdOf(opened.st).ino, IdOf("in.ans").ino);
  ::close(opened.fd);
}

// The one rule for every name the program shows.
TEST(ShownNameTest, OneRuleForEveryName) {
  const struct {
    std::string name;
    const char* shown;
  } cases[] = {
      {"plain/name.ans", "plain/name.ans"},
      {"", "''"},
      {"esc\x1b[2Jx.ans", "esc\\x1B[2Jx.ans"},
      {"bell\a", "bell\\x07"},
      {"cr\rlf\n", "cr\\x0Dlf\\x0A"},
      {"del\x7f", "del\\x7F"},
      {"back\\slash", "back\\\\slash"},
      {"caf\xc3\xa9.ans", "caf\xc3\xa9.ans"},  // UTF-8 kept
      {"box\xe2\x94\x80", "box\xe2\x94\x80"},  // U+2500 kept
      {"nbsp\xc2\xa0", "nbsp\xc2\xa0"},        // U+00A0, the first after the C1 controls
      {"csi\xc2\x9b"
       "2J",
       "csi\\xC2\\x9B2J"},  // U+009B, a C1 control
      {"osc\xc2\x9d", "osc\\xC2\\x9D"},
      {"cp437\x9b"
       "2J",
       "cp437\\x9B2J"},                                    // a lone byte, not UTF-8
      {"\x80\x9f", "\\x80\\x9F"},                          // the C1 range as raw bytes
      {"latin\xe9.ans", "latin\\xE9.ans"},                 // not UTF-8
      {"cut\xe2\x94", "cut\\xE2\\x94"},                    // cut short
      {"over\xc0\xaf", "over\\xC0\\xAF"},                  // overlong '/'
      {"sur\xed\xa0\x80", "sur\\xED\\xA0\\x80"},           // a surrogate
      {"big\xf4\x90\x80\x80", "big\\xF4\\x90\\x80\\x80"},  // past U+10FFFF
      {std::string("nul\0x", 5), "nul\\x00x"},
      // The bidirectional controls, which could show a name reversed, and
      // their neighbours, which are no controls.
      {"rlo\xe2\x80\xae" "fdp.exe", "rlo\\xE2\\x80\\xAEfdp.exe"},  // U+202E
      {"\xe2\x80\x8e\xe2\x80\x8f", "\\xE2\\x80\\x8E\\xE2\\x80\\x8F"},  // U+200E, U+200F
      {"\xe2\x80\xaa\xe2\x80\xab\xe2\x80\xac\xe2\x80\xad",
       "\\xE2\\x80\\xAA\\xE2\\x80\\xAB\\xE2\\x80\\xAC\\xE2\\x80\\xAD"},  // U+202A-U+202D
      {"\xe2\x81\xa6x\xe2\x81\xa9",
       "\\xE2\\x81\\xA6x\\xE2\\x81\\xA9"},        // U+2066, U+2069
      {"\xd8\x9c", "\\xD8\\x9C"},                      // U+061C
      {"\xe2\x80\x8d\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa\xd8\x9b",
       "\xe2\x80\x8d\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa\xd8\x9b"},  // U+200D, U+202F, U+2065, U+206A, U+061B
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    EXPECT_EQ(ShownName(c.name), c.shown);
    // A message escapes the name once, the reason not at all.
    EXPECT_EQ(FileMessage(c.name, "why \\x41"),
              "muralix: " + std::string(c.shown) + ": why \\x41\n");
    // In printable ASCII, the same with every byte past 0x7E escaped too.
    std::string ascii;
    for (const char ch : ShownName(c.name)) {
      const auto b = static_cast<unsigned char>(ch);
      ascii += b < 0x80 ? std::string(1, ch) : "\\x" + std::string(1, "0123456789ABCDEF"[b >> 4]) +
                                                  "0123456789ABCDEF"[b & 15];
    }
    EXPECT_EQ(ShownAsciiName(c.name), ascii);
  }
}

TEST(FileMessageTest, ProgramMark) {
  EXPECT_TRUE(FileIsProgram(kOurs));
  EXPECT_TRUE(FileIsProgram("' This BASIC program was created on "));
  EXPECT_FALSE(FileIsProgram("' This BASIC program was created o"));
  EXPECT_FALSE(FileIsProgram(" ' This BASIC program was created on 07-04-1996"));
  EXPECT_FALSE(FileIsProgram("' THIS BASIC PROGRAM WAS CREATED ON 07-04-1996"));
  EXPECT_FALSE(FileIsProgram(""));
  // A --gw program numbers its first line.
  EXPECT_TRUE(FileIsProgram("10 ' This BASIC program was created on 07-04-1996"));
  EXPECT_FALSE(FileIsProgram("20 ' This BASIC program was created on 07-04-1996"));
  EXPECT_FALSE(FileIsProgram("10 10 ' This BASIC program was created on 07-04-1996"));
  EXPECT_FALSE(FileIsProgram("10 "));
  // A SUB begins with its first line.
  EXPECT_TRUE(FileIsProgram("SUB TITLE\r\n' This BASIC program was created on 07-04-1996"));
  EXPECT_TRUE(
      FileIsProgram("SUB " + std::string(40, 'A') + "\r\n' This BASIC program was created on "));
  EXPECT_FALSE(
      FileIsProgram("SUB " + std::string(41, 'A') + "\r\n' This BASIC program was created on "));
  EXPECT_FALSE(FileIsProgram("SUB TITLE\n' This BASIC program was created on 07-04-1996"));
  EXPECT_FALSE(FileIsProgram("SUB TITLE\r\nPRINT 1"));
  static_assert(kFileHeadBytes >= 4 + 40 + 2 + kFileProgramMark.size());
}

}  // namespace
