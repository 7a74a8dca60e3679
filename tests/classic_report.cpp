// Converts every file of a folder in each program form, its SAUCE record
// used as the command line uses it, and reports, per
// form: the longest line, lines over 255 bytes, programs with control bytes
// inside literals, programs without a CR LF at the end, programs too large
// for GW-BASIC; for --classic whether the test player draws the default
// program's picture; for --gw what PC-BASIC made of each program.
//
//   muralix_classic_report [--no-pcbasic] [--all] [-v] [--save OUT] DIR
//
// --all runs on PC-BASIC also the --gw programs the converter calls too large
// (to check that judgement); -v names every program that did not do well;
// --save writes every program into the folder OUT.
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
#include "writer/writer.h"

namespace {

namespace fs = std::filesystem;

struct FormResult {
  bool converted = false;
  std::string failure;        // the run-time failure, when not converted
  std::size_t longest = 0;    // bytes of the longest line, CR LF included
  std::size_t overLines = 0;  // lines over 255 bytes
  bool rawControl = false;    // a literal holds a control byte or DEL as it is
  bool endsWithLineEnd = false;
  bool tooLarge = false;    // --gw: the converter says GW-BASIC cannot load it
  std::size_t gwBytes = 0;  // --gw: the converter's figure for GW-BASIC's memory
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

// Line lengths and raw bytes read from the program text itself.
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
  r.endsWithLineEnd = program.size() >= 2 && program.compare(program.size() - 2, 2, "\r\n") == 0;
}

void CheckFile(const fs::path& path, bool pcbasic, bool all, const std::string& save,
               FileResult& result) {
  const std::string input = ReadFile(path);
  result.name = path.filename().string();
  for (int f = 0; f < 3; ++f) {
    const auto form = static_cast<ProgramForm>(f);
    FormResult& r = result.forms[f];
    std::string program;
    const auto conv = std::make_unique<Conversion>();
    conv->options.form = form;
    try {
      // As the command line does: the SAUCE record read, kept out of the
      // picture, its iCE flag and credit used.
      conv->options.date = "01-01-2000";
      ConvertMemory(*conv, input, program);
    } catch (const RunFailure& failure) {
      r.failure = FailureMessage(failure.code);
      continue;
    }
    r.converted = true;
    const ScreenState& converter = conv->screen;
    if (!save.empty()) {
      const char* const suffix[] = {".bas", ".classic.bas", ".gw.bas"};
      std::ofstream file(fs::path(save) / (result.name + suffix[f]), std::ios::binary);
      file << program;
    }
    MeasureLines(program, r);
    r.gwBytes = conv->writer.classic.gwBytes;
    r.tooLarge = form == ProgramForm::kGw && !WriterLimitNote(*conv).empty();
    if (form == ProgramForm::kClassic) {
      r.played = CompareProgram(converter, program, 1, 1, form);
    }
    if (form == ProgramForm::kGw && pcbasic && (all || !r.tooLarge)) {
      // The cells drawn before the first foreground, as the program draws them.
      PlayedProgram played;
      const std::string refused = PlayProgram(program, played);
      PcBasicScreen gw;
      r.tried = true;
      r.runtime = PcBasicRun(program, gw);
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
  bool all = false;
  bool verbose = false;
  std::string dir;
  std::string save;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--no-pcbasic") {
      pcbasic = false;
    } else if (arg == "--all") {
      all = true;
    } else if (arg == "-v") {
      verbose = true;
    } else if (arg == "--save" && i + 1 < argc) {
      save = argv[++i];
    } else {
      dir = arg;
    }
  }
  if (dir.empty() || !fs::is_directory(dir)) {
    std::fprintf(stderr,
                 "usage: muralix_classic_report [--no-pcbasic] [--all] [-v] [--save OUT] DIR\n");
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
        CheckFile(files[i], pcbasic, all, save, results[i]);
      }
    });
  }
  for (std::thread& worker : workers) worker.join();

  std::printf("%zu files in %s\n\n", files.size(), dir.c_str());
  std::printf("%-10s %9s %8s %9s %9s %9s %9s %8s\n", "form", "converted", "longest", "over 255",
              "raw ctrl", "no CR LF", "too large", "drawn");
  for (int f = 0; f < 3; ++f) {
    std::size_t converted = 0, longest = 0, overPrograms = 0, overLines = 0, raw = 0, noEnd = 0,
                large = 0, drawn = 0, judged = 0;
    for (const FileResult& file : results) {
      const FormResult& r = file.forms[f];
      if (!r.converted) continue;
      ++converted;
      longest = std::max(longest, r.longest);
      overPrograms += r.overLines > 0 ? 1 : 0;
      overLines += r.overLines;
      raw += r.rawControl ? 1 : 0;
      noEnd += r.endsWithLineEnd ? 0 : 1;
      large += r.tooLarge ? 1 : 0;
      if (f == 1) {
        ++judged;
        drawn += r.played.empty() ? 1 : 0;
      }
    }
    char over[32];
    std::snprintf(over, sizeof over, "%zu (%zu)", overPrograms, overLines);
    char drawnText[32] = "";
    if (f == 1) std::snprintf(drawnText, sizeof drawnText, "%zu/%zu", drawn, judged);
    std::printf("%-10s %9zu %8zu %9s %9zu %9zu %9s %8s\n", kFormNames[f], converted, longest, over,
                raw, noEnd, f == 2 ? std::to_string(large).c_str() : "-", drawnText);
  }
  std::printf(
      "(over 255: programs, and their lines in brackets; drawn: the test player draws "
      "the converter's picture)\n");
  if (pcbasic) {
    std::size_t tried = 0, ran = 0, chars = 0, same = 0, largeRan = 0;
    for (const FileResult& file : results) {
      const FormResult& r = file.forms[2];
      if (!r.tried) continue;
      ++tried;
      ran += r.ran ? 1 : 0;
      chars += r.charsEqual ? 1 : 0;
      same += r.ran && r.compared.empty() ? 1 : 0;
      largeRan += r.tooLarge && r.ran ? 1 : 0;
    }
    std::printf(
        "\n--gw on PC-BASIC: %zu run, %zu ran to the end, %zu with every character "
        "equal, %zu equal in characters, colours and cursor",
        tried, ran, chars, same);
    if (all) std::printf(", %zu of those called too large ran", largeRan);
    std::printf("\n");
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
        if (f == 2 && r.tooLarge) {
          note += (note.empty() ? "" : "; ") + std::string("too large (") +
                  std::to_string(r.gwBytes) + " bytes)";
        }
        if (!note.empty()) {
          std::printf("%s %s: %s\n", file.name.c_str(), kFormNames[f], note.c_str());
        }
      }
    }
  }
  return 0;
}
