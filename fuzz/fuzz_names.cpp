// libFuzzer target: names from outside. Any bytes as a name must be shown
// as text that cannot steer a terminal and that reads back to the bytes, in
// a message that escapes the name once; as a pack member's stored name they
// must give a UTF-8 path, kept as it is when it is UTF-8; as a member path
// they must be refused, or made a relative path with no empty, "." or ".."
// component that is safe to write under the output folder and stays what it
// is when made safe again; as a program's path they must give one that
// could not steer a terminal listing it, '_' for each control, and stays
// what it is when made safe again; the --info table of a record made of them must
// be safe to show as well.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "batch/plan.h"
#include "common/cp437.h"
#include "common/shown.h"
#include "files/files.h"
#include "sauce/sauce.h"
#include "terminal_safe.h"

namespace {

[[noreturn]] void Fault(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

// The bytes a shown name stands for: \xHH and \\ read back.
std::string ReadBack(std::string_view shown) {
  std::string bytes;
  for (std::size_t i = 0; i < shown.size(); ++i) {
    if (shown[i] != '\\') {
      bytes += shown[i];
      continue;
    }
    if (i + 1 < shown.size() && shown[i + 1] == '\\') {
      bytes += '\\';
      ++i;
      continue;
    }
    if (i + 3 >= shown.size() || shown[i + 1] != 'x' ||
        !std::isxdigit(static_cast<unsigned char>(shown[i + 2])) ||
        !std::isxdigit(static_cast<unsigned char>(shown[i + 3]))) {
      Fault("a backslash that escapes nothing");
    }
    bytes += static_cast<char>(std::stoi(std::string(shown.substr(i + 2, 2)), nullptr, 16));
    i += 3;
  }
  return bytes;
}


void CheckMemberPath(std::string_view member) {
  std::string rel;
  if (!PlanSafeMemberPath(member, rel)) {
    // Refused only for a reason: absolute, a drive, a ".." component, no name left.
    bool dots = false;
    bool named = false;
    std::string_view first;  // the first component kept
    std::size_t start = 0;
    while (start <= member.size()) {
      std::size_t stop = member.find_first_of("/\\", start);
      if (stop == std::string_view::npos) stop = member.size();
      const std::string_view part = member.substr(start, stop - start);
      dots = dots || part == "..";
      if (!named && !part.empty() && part != "." && part != "..") {
        named = true;
        first = part;
      }
      start = stop + 1;
    }
    const bool absolute = !member.empty() && (member[0] == '/' || member[0] == '\\');
    const auto letter = [](std::string_view p) {
      return p.size() >= 2 && p[1] == ':' && std::isalpha(static_cast<unsigned char>(p[0]));
    };
    const bool drive = letter(member) || letter(first);
    if (!dots && named && !absolute && !drive) Fault("a harmless member path refused");
    return;
  }
  if (rel.empty() || rel[0] == '/' || rel.find('\\') != std::string::npos ||
      rel.find("//") != std::string::npos || rel.back() == '/') {
    Fault("a member path made unsafe");
  }
  std::size_t start = 0;
  while (start <= rel.size()) {
    std::size_t stop = rel.find('/', start);
    if (stop == std::string::npos) stop = rel.size();
    const std::string_view part = std::string_view(rel).substr(start, stop - start);
    if (part == "." || part == "..") Fault("a dot component left in a member path");
    start = stop + 1;
  }
  std::string again;
  if (!PlanSafeMemberPath(rel, again) || again != rel) Fault("a safe member path changed");
  const std::string program = PlanProgramName(rel);
  if (!program.ends_with(".bas")) Fault("a program name without .bas");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view name(reinterpret_cast<const char*>(data), size);

  const std::string shown = ShownName(name);
  if (TerminalUnsafe(shown)) Fault("a shown name could steer a terminal");
  // '' stands for the empty name, and for itself.
  if (ReadBack(shown) != name && !(shown == "''" && name.empty())) {
    Fault("a shown name does not read back to its bytes");
  }
  if (FileMessage(name, "why") != "muralix: " + shown + ": why\n") Fault("a message");
  if (FileShownName(name) != shown) Fault("two rules for names");

  const std::string member = PlanMemberName(name);
  if (!ShownIsUtf8(member)) Fault("a member name that is not UTF-8");
  if (ShownIsUtf8(name) ? member != name : member != Cp437ToUtf8(name)) {
    Fault("a member name changed");
  }
  CheckMemberPath(name);
  CheckMemberPath(member);

  for (const std::string& path : {std::string(name), member}) {
    const std::string safe = PlanSafeOutputName(path);
    // No control of any kind, the line end included, whether the rest is
    // UTF-8 or not.
    for (std::size_t i = 0; i < safe.size();) {
      const auto b = static_cast<unsigned char>(safe[i]);
      const std::size_t n = b >= 0x80 ? ShownUtf8Length(safe, i) : 0;
      if (b < 0x20 || b == 0x7F || ShownDirectionLength(safe, i) > 0 ||
          (n == 0 && b >= 0x80 && b <= 0x9F) ||
          (b == 0xC2 && i + 1 < safe.size() && (static_cast<unsigned char>(safe[i + 1]) & 0xE0) == 0x80)) {
        Fault("an output name with a control");
      }
      i += n > 0 ? n : 1;
    }
    if (ShownIsUtf8(path) && TerminalUnsafe(safe)) Fault("an output name could steer a terminal");
    if (PlanSafeOutputName(safe) != safe) Fault("a safe output name changed");
    if (safe.size() > path.size()) Fault("an output name grew");
  }

  // The bytes as the texts of a record with one comment line, and as the
  // end of a file.
  std::string fields = std::string(name) + std::string(kSauceRecordSize, ' ');
  std::string record = "COMNT" + fields.substr(0, 64) + "SAUCE00" + fields.substr(0, 121);
  record[record.size() - kSauceRecordSize + 104] = 1;
  for (const std::string& end : {std::string(name), record}) {
    for (const bool utf8 : {false, true}) {
      if (TerminalUnsafe(SauceInfo(name, SauceRead(end), utf8))) Fault("--info could steer a terminal");
    }
  }
  return 0;
}
