#include "batch/plan.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <set>
#include <unordered_map>

#include "common/cp437.h"
#include "common/failure.h"
#include "common/path.h"
#include "common/shown.h"
#include "common/text.h"
#include "files/files.h"
#include "files/parts.h"
#include "input/input.h"
#include "pack.h"
#include "sauce/sauce.h"
#include "writer/chain.h"
#include "writer/sub.h"

namespace {

constexpr std::string_view kUnsafeMember = "member path leads outside the output folder";
constexpr std::string_view kNamelessMember = "member path names no file";
constexpr std::string_view kUnreadMember = ": its name cannot be read";

// The last component of a '/'-separated path.
std::string_view PlanBaseName(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string PlanJoin(std::string_view folder, std::string_view name) {
  std::string path(folder);
  if (!path.empty() && path.back() != '/') path += '/';
  path += name;
  return path;
}

// `input` without the slashes that end it ("/" stays "/").
std::string_view PlanTrimSlashes(std::string_view input) {
  while (input.size() > 1 && input.back() == '/') input.remove_suffix(1);
  return input;
}

bool PlanIdentityLess(const BatchIdentity& a, const BatchIdentity& b) {
  return a.dev != b.dev ? a.dev < b.dev : a.ino < b.ino;
}

void PlanAddIdentity(BatchPlan& plan, const struct stat& st) {
  plan.inputs.push_back(BatchIdentity{st.st_dev, st.st_ino});
}

void PlanAddItem(BatchPlan& plan, std::string shown, std::string source, std::string output,
                 std::uint64_t size) {
  BatchItem item;
  item.shown = std::move(shown);
  item.source = std::move(source);
  item.output = std::move(output);
  item.size = size;
  plan.bytes += size;
  plan.items.push_back(std::move(item));
}

// True when the file `name` in the folder `fd`, of `size` bytes, ends with a
// SAUCE record that says BinaryText.
bool PlanIsBinaryText(int fd, const char* name, std::uint64_t size) {
  if (size < kSauceRecordSize) return false;
  const int file = ::openat(fd, name, O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (file < 0) return false;
  char record[kSauceRecordSize];
  bool whole = false;
  try {
    whole = InReadAt(file, record, sizeof record, size - sizeof record) == sizeof record;
  } catch (const RunFailure&) {
  }
  ::close(file);
  return whole && SauceRead(std::string_view(record, sizeof record)).dataType == 5;
}

// Whether the file `name` of a folder walked is art: by its name, or a .bin
// by its record or `bin`.
bool PlanTakes(int fd, const std::string& name, const struct stat& st, bool all, bool bin) {
  if (all || PlanIsArtName(name)) return true;
  return PlanIsBinName(name) &&
         (bin || PlanIsBinaryText(fd, name.c_str(), static_cast<std::uint64_t>(st.st_size)));
}

// Walks the folder `path` (shown as `shown`), every name sorted, into
// `output` under the output folder. Symbolic links to files are followed,
// links to folders are not: a link back up would never end.
void PlanWalkFolder(const std::string& path, const std::string& shown, const std::string& output,
                    bool all, bool bin, BatchPlan& plan) {
  DIR* folder = ::opendir(path.c_str());
  if (folder == nullptr) {
    plan.failures.push_back({shown, std::strerror(errno)});
    return;
  }
  std::vector<std::string> names;
  errno = 0;
  while (const struct dirent* entry = ::readdir(folder)) {
    const std::string_view name(entry->d_name);
    if (name != "." && name != "..") names.emplace_back(name);
  }
  const int readErr = errno;
  const int fd = ::dirfd(folder);
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    const std::string childPath = PlanJoin(path, name);
    const std::string childShown = PlanJoin(shown, name);
    struct stat st;
    if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      plan.failures.push_back({childShown, std::strerror(errno)});
      continue;
    }
    if (S_ISDIR(st.st_mode)) {
      PlanWalkFolder(childPath, childShown, PlanJoin(output, name), all, bin, plan);
      continue;
    }
    if (S_ISLNK(st.st_mode) && ::fstatat(fd, name.c_str(), &st, 0) != 0) {
      plan.failures.push_back({childShown, std::strerror(errno)});
      continue;
    }
    if (!S_ISREG(st.st_mode)) continue;
    if (!PlanTakes(fd, name, st, all, bin)) {
      ++plan.skipped;
      continue;
    }
    PlanAddIdentity(plan, st);
    PlanAddItem(plan, childShown, childPath, PlanProgramName(PlanJoin(output, name)),
                static_cast<std::uint64_t>(st.st_size));
  }
  if (readErr != 0) plan.failures.push_back({shown, std::strerror(readErr)});
  ::closedir(folder);
}

void PlanPack(const std::string& input, bool all, bool bin, BatchPlan& plan) {
  std::vector<PackMember> members;
  std::string error;
  const bool whole = PackList(input, members, error);
  const std::string folder = PlanInputFolderName(input, true);
  for (const PackMember& member : members) {
    if (member.unreadable) {
      // Whether it is art cannot be told: a failure, never a silent skip.
      plan.failures.push_back(
          {input, "member " + std::to_string(member.entry + 1) + std::string(kUnreadMember)});
      continue;
    }
    // A link is never followed: it could lead anywhere.
    if (member.kind == PackKind::kLink) {
      ++plan.links;
      continue;
    }
    std::string shown = PlanJoin(PlanTrimSlashes(input), member.path);
    // A member's record is known only once it is read.
    const bool binIfRecord = !all && !bin && PlanIsBinName(member.path);
    if (member.kind != PackKind::kFile ||
        (!all && !PlanIsArtName(member.path) && !PlanIsBinName(member.path))) {
      ++plan.skipped;
      continue;
    }
    std::string rel;
    if (!PlanSafeMemberPath(member.path, rel)) {
      // A path of nothing but separators and "." stays inside, yet names nothing.
      const bool nameless =
          member.path.find_first_not_of("/\\.") == std::string::npos &&
          member.path.find("..") == std::string::npos &&
          (member.path.empty() || (member.path[0] != '/' && member.path[0] != '\\'));
      plan.failures.push_back(
          {std::move(shown), std::string(nameless ? kNamelessMember : kUnsafeMember)});
      continue;
    }
    PlanAddItem(plan, std::move(shown), input, PlanProgramName(PlanJoin(folder, rel)), member.size);
    plan.items.back().inPack = true;
    plan.items.back().entry = member.entry;
    plan.items.back().binIfRecord = binIfRecord;
  }
  if (!whole) plan.failures.push_back({input, error});
}

}  // namespace

bool PlanIsArtName(std::string_view name) { return FileHasArtExtension(name); }

bool PlanIsBinName(std::string_view name) { return FileHasExtension(name, ".bin"); }

std::string PlanMemberName(std::string_view stored) {
  return ShownIsUtf8(stored) ? std::string(stored) : Cp437ToUtf8(stored);
}

bool PlanIsPackName(std::string_view name) { return FileHasExtension(name, ".zip"); }

std::string PlanProgramName(std::string_view fileName) {
  std::string name(fileName.substr(0, fileName.size() - PathExtension(fileName).size()));
  name += ".bas";
  return name;
}

std::string PlanInputFolderName(std::string_view input, bool pack) {
  std::string_view base = PlanBaseName(PlanTrimSlashes(input));
  std::string resolved;
  if (base.empty() || base == "." || base == "..") {
    // "." and ".." are named by the folder they stand for.
    char* real = ::realpath(std::string(input).c_str(), nullptr);
    if (real != nullptr) {
      resolved = real;
      std::free(real);
    }
    base = PlanBaseName(resolved);
  }
  if (pack) {
    const std::string_view stem = base.substr(0, base.size() - PathExtension(base).size());
    if (!stem.empty()) base = stem;
  }
  return std::string(base);
}

bool PlanSafeMemberPath(std::string_view member, std::string& rel) {
  rel.clear();
  if (member.empty() || member.front() == '/' || member.front() == '\\') return false;
  // A drive letter, also behind "./": the path made safe is safe again.
  const auto drive = [](std::string_view path) {
    return path.size() >= 2 && path[1] == ':' &&
           ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
  };
  if (drive(member)) return false;
  std::size_t start = 0;
  while (start <= member.size()) {
    std::size_t stop = member.find_first_of("/\\", start);
    if (stop == std::string_view::npos) stop = member.size();
    const std::string_view part = member.substr(start, stop - start);
    if (part == "..") return false;
    if (!part.empty() && part != ".") {
      if (!rel.empty()) rel += '/';
      rel += part;
    }
    start = stop + 1;
  }
  return !rel.empty() && !drive(rel);
}

void PlanInputs(const std::vector<std::string>& inputs, bool all, bool bin, BatchPlan& plan) {
  for (const std::string& input : inputs) {
    struct stat st;
    if (::stat(input.c_str(), &st) != 0) {
      plan.failures.push_back({input, std::strerror(errno)});
      continue;
    }
    if (S_ISDIR(st.st_mode)) {
      const std::string folder = PlanInputFolderName(input, false);
      PlanWalkFolder(input, std::string(PlanTrimSlashes(input)), folder, all, bin, plan);
      continue;
    }
    PlanAddIdentity(plan, st);
    if (S_ISREG(st.st_mode) && PlanIsPackName(input)) {
      PlanPack(input, all, bin, plan);
      continue;
    }
    // A file named on its own is converted whatever its name.
    PlanAddItem(plan, input, input, PlanProgramName(PlanBaseName(PlanTrimSlashes(input))),
                S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0);
  }
  std::sort(plan.inputs.begin(), plan.inputs.end(), PlanIdentityLess);
  plan.inputs.erase(std::unique(plan.inputs.begin(), plan.inputs.end()), plan.inputs.end());
}

void PlanItemFiles(const BatchItem& item, const std::function<void(std::string, bool)>& each) {
  each(item.output, false);
  if (item.parts >= 2) {
    const std::string folder = PartsFolderOf(item.output);
    const std::string leaf = item.output.substr(folder.size());
    std::size_t number = 0;
    for (std::size_t part = 2; part <= item.parts; ++part) {
      number = ChainNextNumber(leaf, number);
      each(folder + ChainNumberedName(leaf, number), true);
    }
  }
  for (const std::string& beside : item.besides) each(beside, false);
}

std::vector<PlanClash> PlanClashes(const BatchPlan& plan,
                                   std::unordered_map<std::string, std::size_t>* owners) {
  std::vector<PlanClash> clashes;
  // Files by their names; and, since DOS finds a part's name in any case,
  // every name in upper case, and the parts' names so.
  std::unordered_map<std::string, std::size_t> exact;
  std::unordered_map<std::string, std::size_t> foldedAll;
  std::unordered_map<std::string, std::size_t> foldedParts;
  exact.reserve(plan.items.size());
  // The pairs already reported: one line a pair of pictures.
  std::set<std::pair<std::size_t, std::size_t>> reported;
  for (std::size_t i = 0; i < plan.items.size(); ++i) {
    PlanItemFiles(plan.items[i], [&](std::string file, bool part) {
      const std::string folded = TextUpper(file);
      std::size_t other = i;
      const auto note = [&](std::unordered_map<std::string, std::size_t>& map,
                            const std::string& key) {
        const auto [at, fresh] = map.emplace(key, i);
        if (!fresh && at->second != i && other == i) other = at->second;
      };
      note(exact, file);
      if (part) {
        note(foldedAll, folded);
        note(foldedParts, folded);
      } else {
        const auto found = foldedParts.find(folded);
        if (found != foldedParts.end() && found->second != i && other == i) other = found->second;
        foldedAll.emplace(folded, i);
      }
      if (other == i || !reported.emplace(other, i).second) return;
      clashes.push_back({other, i, std::move(file)});
    });
  }
  std::stable_sort(clashes.begin(), clashes.end(),
                   [](const PlanClash& a, const PlanClash& b) { return a.first < b.first; });
  if (owners != nullptr) *owners = std::move(foldedAll);
  return clashes;
}

void PlanSubNames(BatchPlan& plan) {
  std::set<std::string> taken;
  for (BatchItem& item : plan.items) {
    const std::string base = SubNameFrom(item.output);
    std::string name = base;
    for (std::size_t n = 2; !taken.insert(TextUpper(name)).second; ++n) {
      const std::string number = std::to_string(n);
      name = base.substr(0, std::min(base.size(), kSubNameMax - number.size())) + number;
    }
    item.sub = name;
  }
}

bool PlanIsInput(const BatchPlan& plan, BatchIdentity id) {
  return std::binary_search(plan.inputs.begin(), plan.inputs.end(), id, PlanIdentityLess);
}
