// Converts every file of a folder in each program form, its SAUCE record
// used as the command line uses it (the classic programs in parts where
// their BASIC's budget asks for it), and reports, per form: the longest
// line, lines over 255 bytes, programs with control bytes inside literals,
// programs without a CR LF at the end, programs in parts and their parts;
// for --classic whether the test player, going through the parts, draws the
// converter's picture; for --gw what PC-BASIC made of each program, all its
// parts run in turn.
//
//   muralix_classic_report [--no-pcbasic] [-v] [--save OUT] DIR
//
// -v names every program that did not do well; --save writes every program
// (each part) into the folder OUT.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/failure.h"
#include "conversion/conversion.h"
#include "conversion/convert.h"
#include "input/input.h"
#include "support/pcbasic.h"
#include "support/player.h"
#include "support/round_trip.h"
#include "writer/chain.h"
#include "writer/writer.h"

namespace {

namespace fs = std::filesystem;

struct FormResult {
  bool converted = false;
  std::string failure;        // the run-time failure, when not converted
  std::size_t longest = 0;    // bytes of the longest line, CR LF included
  std::size_t overLines = 0;  // lines over 255 bytes
  bool rawControl = false;    // a literal holds a control byte or DEL as it is
  bool endsWithLineEnd = false;  // every part ends with CR LF
  std::size_t parts = 1;         // the program's parts
  std::size_t most = 0;          // classic forms: the most bytes of its budget a part took
  std::string played;       // --classic: "" when the player draws the converter's picture
  bool tried = false;       // --gw: run on PC-BASIC
  bool ran = false;         // --gw: PC-BASIC ran it to its end
  std::string runtime;      // --gw: PC-BASIC's message when it did not
  std::string compared;     // --gw: "" when PC-BASIC drew the converter's picture
  bool charsEqual = false;  // --gw: every character as the converter's
};

struct FileResult {
  std::string name;
  FormResult forms[3];
};

const char* const kFormNames[] = {"default", "--classic", "--gw"};

std::string ReadFile(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Line lengths and raw bytes read from the program text itself (one part).
void MeasureLines(const std::string& program, FormResult& r) {
  std::size_t pos = 0;
  while (pos < program.size()) {
    const std::size_t lf = program.find('\n', pos);
    const std::size_t end = lf == std::string::npos ? program.size() : lf + 1;
    const std::size_t bytes = end - pos;
    r.longest = std::max(r.longest, bytes);
    r.overLines += bytes > 255 ? 1 : 0;
    bool inLiteral = false;
    for (std::size_t i = pos; i < end; ++i) {
      const auto c = static_cast<unsigned char>(program[i]);
      if (c == '"') inLiteral = !inLiteral;
      if (inLiteral && (c < 32 || c == 127)) r.rawControl = true;
    }
    pos = end;
  }
  r.endsWithLineEnd = r.endsWithLineEnd && program.size() >= 2 &&
                      program.compare(program.size() - 2, 2, "\r\n") == 0;
}

void CheckFile(const fs::path& path, bool pcbasic, const std::string& save, FileResult& result) {
  const std::string input = ReadFile(path);
  result.name = path.filename().string();
  for (int f = 0; f < 3; ++f) {
    const auto form = static_cast<ProgramForm>(f);
    FormResult& r = result.forms[f];
    std::vector<std::string> parts;
    const auto conv = std::make_unique<Conversion>();
    conv->options.form = form;
    try {
      // As the command line does: the SAUCE record read, kept out of the
      // picture, its iCE flag and credit used.
      conv->options.date = "01-01-2000";
      ConvertMemoryChained(*conv, input, kRoundTripName, parts);
    } catch (const RunFailure& failure) {
      r.failure = FailureMessage(failure.code);
      continue;
    }
    r.converted = true;
    const ScreenState& converter = conv->screen;
    std::vector<std::pair<std::string, std::string>> files;
    r.endsWithLineEnd = true;
    for (std::size_t i = 0; i < parts.size(); ++i) {
      files.emplace_back(
          i == 0 ? std::string(kRoundTripName) : ChainPartName(kRoundTripName, i + 1), parts[i]);
      MeasureLines(parts[i], r);
      if (!save.empty()) {
        const char* const suffix[] = {"", ".classic", ".gw"};
        std::ofstream file(fs::path(save) / (result.name + suffix[f] + "." + files.back().first),
                           std::ios::binary);
        file << parts[i];
      }
    }
    r.parts = parts.size();
    r.most = conv->writer.classic.part.most;
    if (form == ProgramForm::kClassic) {
      r.played = CompareProgram(converter, parts[0], 1, 1, form, PlayerFileList(files));
    }
    if (form == ProgramForm::kGw && pcbasic) {
      // The cells drawn before the first foreground, as the program draws them.
      PlayedProgram played;
      const std::string refused = PlayProgram(parts[0], played, PlayerFileList(files));
      PcBasicScreen gw;
      r.tried = true;
      r.runtime = PcBasicRunParts(files, gw);
      r.ran = r.runtime.empty();
      if (r.ran) {
        r.compared =
            PcBasicCompare(gw, converter, refused.empty() ? played.headerForeground : nullptr);
        r.charsEqual = std::memcmp(gw.chars, converter.chars.data(), sizeof gw.chars) == 0;
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  bool pcbasic = true;
  bool verbose = false;
  std::string dir;
  std::string save;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--no-pcbasic") {
      pcbasic = false;
    } else if (arg == "-v") {
      verbose = true;
    } else if (arg == "--save" && i + 1 < argc) {
      save = argv[++i];
    } else {
      dir = arg;
    }
  }
  if (dir.empty() || !fs::is_directory(dir)) {
    std::fprintf(stderr, "usage: muralix_classic_report [--no-pcbasic] [-v] [--save OUT] DIR\n");
    return 2;
  }
  if (pcbasic && !PcBasicMissing().empty()) {
    std::fprintf(stderr, "muralix_classic_report: %s; --gw programs are not run\n",
                 PcBasicMissing().c_str());
    pcbasic = false;
  }
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  std::vector<FileResult> results(files.size());
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> workers;
  const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  for (unsigned t = 0; t < threads; ++t) {
    workers.emplace_back([&] {
      for (std::size_t i = next++; i < files.size(); i = next++) {
        CheckFile(files[i], pcbasic, save, results[i]);
      }
    });
  }
  for (std::thread& worker : workers) worker.join();

  std::printf("%zu files in %s\n\n", files.size(), dir.c_str());
  std::printf("%-10s %9s %8s %9s %9s %9s %13s %8s\n", "form", "converted", "longest", "over 255",
              "raw ctrl", "no CR LF", "in parts", "drawn");
  for (int f = 0; f < 3; ++f) {
    std::size_t converted = 0, longest = 0, overPrograms = 0, overLines = 0, raw = 0, noEnd = 0,
                chained = 0, parts = 0, most = 0, drawn = 0, judged = 0;
    for (const FileResult& file : results) {
      const FormResult& r = file.forms[f];
      if (!r.converted) continue;
      ++converted;
      longest = std::max(longest, r.longest);
      overPrograms += r.overLines > 0 ? 1 : 0;
      overLines += r.overLines;
      raw += r.rawControl ? 1 : 0;
      noEnd += r.endsWithLineEnd ? 0 : 1;
      chained += r.parts > 1 ? 1 : 0;
      parts += r.parts > 1 ? r.parts : 0;
      most = std::max(most, r.most);
      if (f == 1) {
        ++judged;
        drawn += r.played.empty() ? 1 : 0;
      }
    }
    char over[32];
    std::snprintf(over, sizeof over, "%zu (%zu)", overPrograms, overLines);
    char inParts[32] = "-";
    if (f > 0) std::snprintf(inParts, sizeof inParts, "%zu (%zu)", chained, parts);
    char drawnText[32] = "";
    if (f == 1) std::snprintf(drawnText, sizeof drawnText, "%zu/%zu", drawn, judged);
    std::printf("%-10s %9zu %8zu %9s %9zu %9zu %13s %8s", kFormNames[f], converted, longest, over,
                raw, noEnd, inParts, drawnText);
    if (f > 0) std::printf("  (the largest part: %zu bytes of its budget)", most);
    std::printf("\n");
  }
  std::printf(
      "(over 255: programs, and their lines in brackets; in parts: programs, and their parts in "
      "brackets; drawn: the test player draws the converter's picture)\n");
  if (pcbasic) {
    std::size_t tried = 0, ran = 0, chars = 0, same = 0, chainedRan = 0;
    for (const FileResult& file : results) {
      const FormResult& r = file.forms[2];
      if (!r.tried) continue;
      ++tried;
      ran += r.ran ? 1 : 0;
      chars += r.charsEqual ? 1 : 0;
      same += r.ran && r.compared.empty() ? 1 : 0;
      chainedRan += r.parts > 1 && r.ran && r.compared.empty() ? 1 : 0;
    }
    std::printf(
        "\n--gw on PC-BASIC: %zu run, %zu ran to the end, %zu with every character "
        "equal, %zu equal in characters, colours and cursor (%zu of them in parts)\n",
        tried, ran, chars, same, chainedRan);
  }
  if (verbose) {
    for (const FileResult& file : results) {
      for (int f = 0; f < 3; ++f) {
        const FormResult& r = file.forms[f];
        std::string note;
        if (!r.converted)
          note = "failed: " + r.failure;
        else if (f == 1 && !r.played.empty())
          note = "player: " + r.played;
        else if (f == 2 && !r.runtime.empty())
          note = "PC-BASIC: " + r.runtime;
        else if (f == 2 && r.ran && !r.compared.empty())
          note = "PC-BASIC drew: " + r.compared;
        else if (f > 0 && (r.overLines > 0 || r.rawControl || !r.endsWithLineEnd))
          note = "limits";
        if (r.parts > 1) {
          note += (note.empty() ? "" : "; ") + std::to_string(r.parts) + " parts";
        }
        if (!note.empty()) {
          std::printf("%s %s: %s\n", file.name.c_str(), kFormNames[f], note.c_str());
        }
      }
    }
  }
  return 0;
}
