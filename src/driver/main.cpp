#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "batch/batch.h"
#include "driver/run.h"

namespace {

// The batch form's words: -o DIR (-oDIR, --output-dir DIR, --output-dir=DIR),
// --all, -f/--force, -q/--quiet, --, /L and /B switch words, and the inputs.
// False when the line has no output folder: the single-file form.
bool TakeBatchLine(const std::vector<std::string>& args, BatchOptions& options, bool& wrong) {
  bool batch = false;
  bool names = false;  // after "--": every word an input
  wrong = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    struct stat st;
    if (names || arg == "-" || arg.empty() || (arg[0] != '-' && arg[0] != '/') ||
        (arg[0] == '/' && ::stat(arg.c_str(), &st) == 0)) {
      options.inputs.push_back(arg);
    } else if (arg == "--") {
      names = true;
    } else if (arg == "-o" || arg == "--output-dir") {
      if (i + 1 == args.size()) wrong = true;
      else options.outputDir = args[++i];
      batch = true;
    } else if (arg.rfind("--output-dir=", 0) == 0) {
      options.outputDir = arg.substr(13);
      batch = true;
    } else if (arg.rfind("-o", 0) == 0 && arg.rfind("--", 0) != 0) {
      options.outputDir = arg.substr(2);
      batch = true;
    } else if (arg == "--all") {
      options.all = true;
    } else if (arg == "-f" || arg == "--force") {
      options.force = true;
    } else if (arg == "-q" || arg == "--quiet") {
      options.quiet = true;
    } else if (arg[0] == '/') {
      for (std::size_t k = 0; k + 1 < arg.size(); ++k) {
        if (arg[k] != '/') continue;
        const char c = static_cast<char>(arg[k + 1] & ~0x20);
        if (c == 'L') options.allowMultiple = false;
        if (c == 'B') options.allowColor = false;
      }
    } else {
      wrong = true;
    }
  }
  wrong = wrong || options.outputDir.empty();
  return batch;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  BatchOptions options;
  bool wrong = false;
  if (TakeBatchLine(args, options, wrong)) {
    if (wrong) {
      static constexpr char kUsage[] = "muralix: usage: muralix -o DIR [--all] [-f] [-q] INPUT...\n";
      (void)!::write(2, kUsage, sizeof kUsage - 1);
      return kBatchUsage;
    }
    return RunBatch(options);
  }
  return RunConversion(args);
}
