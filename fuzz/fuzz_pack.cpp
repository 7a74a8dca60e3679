// libFuzzer target: a ZIP pack, a file in memory (a folder of /dev/shm where
// there is one), converted by a whole batch run of the command line: its
// listing through libarchive, member names in UTF-8 and code page 437,
// member paths made safe, the guard, the temporary files and their renames.
// Whatever the pack holds, the run ends with a status it documents, every
// file it leaves is a program of this converter named in UTF-8 under the
// pack's folder of the output folder, and no temporary file is left.
//
// The first byte chooses the switches: bit 0 --all, bit 1 /L, bit 2
// --classic, bit 3 -f; the rest is the pack. Run it with -close_fd_mask=2:
// the run reports each damaged member on standard error.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "common/shown.h"
#include "driver/run.h"
#include "files/files.h"
#include "scratch.h"

namespace {

namespace fs = std::filesystem;

[[noreturn]] void Fault(const std::string& what) {
  std::fprintf(stderr, "%s\n", what.c_str());
  std::abort();
}

// The folder of this process's packs and output folders, made once.
const fs::path& Scratch() { return FuzzScratch("pack", "1"); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const fs::path& scratch = Scratch();
  const fs::path pack = scratch / "pack.zip";
  const fs::path out = scratch / "out";
  {
    std::ofstream file(pack, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(data) + 1, static_cast<std::streamsize>(size - 1));
    if (!file) Fault("pack not written");
  }
  std::vector<std::string> args = {"-q", "-o", out.string(), pack.string()};
  if ((data[0] & 1) != 0) args.push_back("--all");
  if ((data[0] & 2) != 0) args.push_back("/L");
  if ((data[0] & 4) != 0) args.push_back("--classic");
  if ((data[0] & 8) != 0) args.push_back("-f");
  const int status = RunConversion(args);
  // 0 converted, 1 a member or the pack failed, 2 two members clash.
  if (status < 0 || status > 2) Fault("exit status " + std::to_string(status));

  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(out, error);
       it != fs::recursive_directory_iterator(); it.increment(error)) {
    if (error) Fault("output folder not read: " + error.message());
    const std::string rel = it->path().lexically_relative(out).generic_string();
    if (it->is_symlink()) Fault("a link left in the output folder: " + ShownName(rel));
    if (it->is_directory()) continue;
    if (rel.rfind("pack/", 0) != 0) Fault("a program outside the pack's folder: " + ShownName(rel));
    if (it->path().filename().string().rfind(".muralix-", 0) == 0 && rel.ends_with(".tmp")) {
      Fault("a temporary file left: " + ShownName(rel));
    }
    if (!rel.ends_with(".bas")) Fault("a program not named .bas: " + ShownName(rel));
    if (!ShownIsUtf8(rel)) Fault("a program not named in UTF-8: " + ShownName(rel));
    std::ifstream program(it->path(), std::ios::binary);
    std::string head(64, '\0');
    program.read(head.data(), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<std::size_t>(program.gcount()));
    if (!FileIsProgram(head)) Fault("a file that is no program: " + ShownName(rel));
  }
  for (const auto& entry : fs::directory_iterator(scratch)) {
    const std::string name = entry.path().filename().string();
    if (name != "pack.zip" && name != "out") Fault("made outside the output folder: " + name);
  }
  fs::remove_all(out, error);
  return 0;
}
