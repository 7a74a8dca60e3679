// libFuzzer target: the folder walk of a batch run over a folder tree the
// input builds (in /dev/shm where there is one): files named with any bytes
// but '/' and NUL, nested folders, links to files, to folders (up, to
// itself, across) and to nothing, FIFOs, links to a device, and files
// planted in the output folder where a folder must go. The properties:
// - the listing puts every entry of the tree in exactly one place: a
//   picture, skipped as not art, a link, a FIFO, a device, or a failure;
//   a folder reached through a link is never entered;
// - every program path is relative, inside the output folder and holds no
//   control character;
// - the run never opens a FIFO or reads a device (it would hang: -timeout),
//   ends with a status it documents, and its summary agrees with the
//   listing and the programs it left: as many converted as programs, each a
//   program of this converter; every line of standard error said once; no
//   temporary file, no link, nothing outside the output folder.
//
// The input is a list of steps, each a byte and its operand: bits 0-3 the
// kind (a file of art, a file not art, a folder entered, back up one
// folder, a link to a file, to the folder above, to the folder itself, to
// nothing, a FIFO, a link to /dev/null, a file in the output folder where
// the current folder's programs go), bits 4-7 the length of the name that
// follows (its bytes, '/' and NUL made 'x'). Run it with -close_fd_mask=2.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "batch/plan.h"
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

const fs::path& Scratch() { return FuzzScratch("walk", "2"); }

void Write(const fs::path& file, std::string_view bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// What the steps made: the entries a listing must account for.
struct Tree {
  std::size_t entries = 0;  // every entry but the folders entered
  std::size_t fifos = 0;
};

// Builds the tree of the steps in `data` under `root` ("in"), and the
// files planted in the output folder `out` under its "in".
Tree Build(std::string_view data, const fs::path& root, const fs::path& out) {
  Tree tree;
  fs::create_directories(root);
  std::vector<std::string> path;  // the folders entered below root
  fs::path last;                  // the last picture made, for a link to it
  std::size_t i = 0;
  std::size_t steps = 0;
  while (i < data.size() && steps++ < 48) {
    const auto step = static_cast<unsigned char>(data[i++]);
    const std::size_t length = std::min<std::size_t>(1 + (step >> 4), data.size() - i);
    std::string name(data.substr(i, length));
    i += length;
    for (char& c : name) {
      if (c == '/' || c == '\0') c = 'x';
    }
    if (name.empty() || name == "." || name == "..") name = "n" + name;
    const unsigned kind = step & 15;
    if (kind == 0 || kind == 4) name += ".ans";
    if (kind == 11) name += ".NFO";
    fs::path here = root;
    for (const std::string& folder : path) here /= folder;
    std::error_code error;
    const fs::path entry = here / name;
    // An entry of that name already there: the step is passed over, or
    // the folder entered.
    if (fs::symlink_status(entry, error).type() != fs::file_type::not_found) {
      if (kind == 2 && fs::is_directory(fs::symlink_status(entry, error)) && path.size() < 6) {
        path.push_back(name);
      }
      continue;
    }
    error.clear();  // the status of a missing entry sets it
    bool made = true;
    switch (kind) {
      case 0: Write(entry, "\x1b[1;33mHi"), last = entry; break;
      case 1: Write(entry, "\x1b[31mnot art by its name"); break;
      case 2:
        made = false;
        if (path.size() < 6 && fs::create_directory(entry, error)) path.push_back(name);
        break;
      case 3:
        made = false;
        if (!path.empty()) path.pop_back();
        break;
      case 4: fs::create_symlink(last.empty() ? fs::path("missing.ans") : last, entry, error); break;
      case 5: fs::create_directory_symlink("..", entry, error); break;
      case 6: fs::create_directory_symlink(".", entry, error); break;
      case 7: fs::create_symlink("missing/none", entry, error); break;
      case 8:
        made = ::mkfifo(entry.c_str(), 0600) == 0;
        tree.fifos += made ? 1 : 0;
        break;
      case 9: fs::create_symlink("/dev/null", entry, error); break;
      case 10: {
        made = false;
        fs::path planted = out / "in";
        for (const std::string& folder : path) planted /= PlanSafeOutputName(folder);
        fs::create_directories(planted.parent_path(), error);
        if (!fs::exists(planted, error)) Write(planted, "a file where a folder goes");
        break;
      }
      default: Write(entry, "plain"); break;
    }
    if (made && !error) ++tree.entries;
  }
  return tree;
}

// Standard error of `args` run as the command line, and its status.
std::string Run(const std::vector<std::string>& args, const fs::path& log, int& status) {
  const int saved = ::dup(STDERR_FILENO);
  const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (saved < 0 || fd < 0) Fault("standard error not redirected");
  ::dup2(fd, STDERR_FILENO);
  ::close(fd);
  status = RunConversion(args);
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  std::ifstream in(log, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fs::path& scratch = Scratch();
  const fs::path root = scratch / "in";
  const fs::path out = scratch / "out";
  const fs::path log = scratch / "log";
  std::error_code error;
  fs::remove_all(root, error);
  fs::remove_all(out, error);
  const Tree tree = Build(std::string_view(reinterpret_cast<const char*>(data), size), root, out);

  BatchPlan plan;
  PlanInputs({root.string()}, false, false, plan);
  const std::size_t placed = plan.items.size() + plan.skipped + plan.links + plan.fifos +
                             plan.devices + plan.sockets + plan.failures.size();
  if (placed != tree.entries) {
    Fault("the listing accounts for " + std::to_string(placed) + " of " +
          std::to_string(tree.entries) + " entries");
  }
  if (plan.fifos != tree.fifos) Fault("a FIFO not counted as one");
  for (const BatchItem& item : plan.items) {
    const std::string& rel = item.output;
    if (rel.rfind("in/", 0) != 0 || rel.find("/../") != std::string::npos ||
        rel.find("//") != std::string::npos) {
      Fault("a program outside its folder: " + ShownName(rel));
    }
    if (PlanSafeOutputName(rel) != rel) Fault("a program named with a control: " + ShownName(rel));
  }

  int status = 0;
  const std::string errors = Run({"-o", out.string(), root.string()}, log, status);
  // 0 converted, 1 something failed, 2 two pictures would write one program.
  if (status < 0 || status > 2) Fault("exit status " + std::to_string(status));
  std::set<std::string> lines;
  for (std::size_t at = 0; at < errors.size();) {
    const std::size_t end = errors.find('\n', at);
    const std::string line = errors.substr(at, end - at);
    if (!lines.insert(line).second) Fault("a line said twice: " + ShownName(line));
    at = end == std::string::npos ? errors.size() : end + 1;
  }

  std::size_t programs = 0;
  for (auto it = fs::recursive_directory_iterator(out, error);
       it != fs::recursive_directory_iterator(); it.increment(error)) {
    if (error) Fault("output folder not read: " + error.message());
    const std::string rel = it->path().lexically_relative(out).generic_string();
    if (it->is_symlink()) Fault("a link in the output folder: " + ShownName(rel));
    if (it->is_directory()) continue;
    if (PlanSafeOutputName(rel) != rel) Fault("a file named with a control: " + ShownName(rel));
    // A picture may be named like one; a temporary file ends in .tmp.
    if (it->path().filename().string().rfind(".muralix-", 0) == 0 && rel.ends_with(".tmp")) {
      Fault("a temporary file left: " + ShownName(rel));
    }
    std::ifstream program(it->path(), std::ios::binary);
    std::string head(64, '\0');
    program.read(head.data(), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<std::size_t>(program.gcount()));
    if (FileIsProgram(head)) {
      ++programs;
    } else if (head != "a file where a folder goes") {
      Fault("a file that is no program: " + ShownName(rel));
    }
  }
  const std::string converted = "muralix: " + std::to_string(programs) + " converted, ";
  if (status != 2 && errors.find(converted) == std::string::npos) {
    Fault("the summary does not count the " + std::to_string(programs) + " programs: " + errors);
  }
  if (status == 0 && programs != plan.items.size()) Fault("a picture with no program");
  if (status == 2 && programs != 0) Fault("programs written despite a clash");
  for (const auto& entry : fs::directory_iterator(scratch)) {
    const std::string name = entry.path().filename().string();
    if (name != "in" && name != "out" && name != "log") Fault("made outside: " + name);
  }
  return 0;
}
