#include "driver/command_line.h"

#include <sys/stat.h>

#include <cctype>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "files/files.h"
#include "formats/formats.h"
#include "writer/form.h"
#include "writer/sub.h"

namespace {

// A long option without a value and the field it sets.
struct CommandFlag {
  std::string_view name;
  bool CommandLine::*field;
};

constexpr CommandFlag kCommandFlags[] = {
    {"--help", &CommandLine::help},       {"--version", &CommandLine::version},
    {"--force", &CommandLine::force},     {"--quiet", &CommandLine::quiet},
    {"--all", &CommandLine::all},         {"--no-sauce", &CommandLine::noSauce},
    {"--qb64", &CommandLine::qb64},       {"--info", &CommandLine::info},
    {"--classic", &CommandLine::classic}, {"--gw", &CommandLine::gw},
    {"--gallery", &CommandLine::gallery},
    {"--scroll", &CommandLine::scroll},
};

bool CommandIsBlank(const std::string& arg) {
  return arg.find_first_not_of(' ') == std::string::npos;
}

// Keeps the first usage error only: it is the one the user meets first. The
// word is shown as file names are, control bytes escaped.
void CommandError(CommandLine& line, std::string_view word, std::string_view reason) {
  if (!line.error.empty()) return;
  std::string because(reason);
  because += " (see muralix --help)";
  line.error = FileMessage(word, because);
  line.error.pop_back();
}

// An unknown option, which may be a file whose name begins with "-": then
// the hint says how to name it.
void CommandUnknown(CommandLine& line, const std::string& word) {
  struct stat st;
  if (!line.error.empty() || ::stat(word.c_str(), &st) != 0) {
    return CommandError(line, word, "unknown option");
  }
  line.error = FileMessage(word, "unknown option; a file of that name is named after --: muralix -- " +
                                     FileShownName(word) + " OUT");
  line.error.pop_back();
}

// The value of an option that takes one into `value`: `glued` when the word
// carries it ("-oDIR", "--output-dir=DIR"), else the next argument; an empty
// one is the usage error `needs`. Returns true when it took `next`.
bool CommandValue(CommandLine& line, const std::string& word,
                  const std::optional<std::string>& glued, const std::string* next,
                  std::string_view needs, std::string& value) {
  if (glued) {
    value = *glued;
    if (glued->empty()) CommandError(line, word, needs);
    return false;
  }
  if (next == nullptr || next->empty()) {
    CommandError(line, word, needs);
    return next != nullptr;
  }
  value = *next;
  return true;
}

// The folder of -o/--output-dir.
bool CommandOutputDir(CommandLine& line, const std::string& word,
                      const std::optional<std::string>& glued, const std::string* next) {
  return CommandValue(line, word, glued, next, "needs a folder name", line.outputDir);
}

// --format NAME: one of the formats, or "list".
bool CommandFormat(CommandLine& line, const std::string& word,
                   const std::optional<std::string>& glued, const std::string* next) {
  std::string name;
  const bool took = CommandValue(line, word, glued, next, "needs a format name", name);
  if (name == "list") {
    line.formatList = true;
  } else if (!name.empty() && !FormatByName(name, line.format) && line.error.empty()) {
    line.error = FileMessage(name, "not a format; muralix --format list names them");
    line.error.pop_back();
  }
  return took;
}

// --width N: a BinaryText picture's columns, 1 to 65535.
bool CommandWidth(CommandLine& line, const std::string& word,
                  const std::optional<std::string>& glued, const std::string* next) {
  constexpr std::string_view kNeedsWidth = "needs a width in columns, 1 to 65535";
  std::string text;
  const bool took = CommandValue(line, word, glued, next, kNeedsWidth, text);
  int width = 0;
  for (char c : text) width = c >= '0' && c <= '9' && width <= 65535 ? width * 10 + (c - '0') : -1;
  if (!text.empty() && (width < 1 || width > 65535)) {
    CommandError(line, word, kNeedsWidth);
  } else {
    line.width = width;
  }
  return took;
}

// --baud N: the pace of the drawing in bits a second, 300 to 115200.
bool CommandBaud(CommandLine& line, const std::string& word,
                 const std::optional<std::string>& glued, const std::string* next) {
  constexpr std::string_view kNeedsBaud = "needs bits a second, 300 to 115200";
  std::string text;
  const bool took = CommandValue(line, word, glued, next, kNeedsBaud, text);
  long baud = 0;
  for (char c : text) baud = c >= '0' && c <= '9' && baud <= 115200 ? baud * 10 + (c - '0') : -1;
  if (!text.empty() && (baud < 300 || baud > 115200)) {
    CommandError(line, word, kNeedsBaud);
  } else {
    line.baud = static_cast<int>(baud);
  }
  return took;
}

// --columns 40|80 and --lines 25|43|50: the console's size, one of a few.
bool CommandSize(CommandLine& line, const std::string& word,
                 const std::optional<std::string>& glued, const std::string* next, int& field,
                 std::initializer_list<std::string_view> sizes, std::string_view needs) {
  std::string text;
  const bool took = CommandValue(line, word, glued, next, needs, text);
  if (text.empty()) return took;
  field = 0;
  for (std::string_view size : sizes) {
    if (text == size) field = std::stoi(text);
  }
  if (field == 0) CommandError(line, word, needs);
  return took;
}

// --sub: the SUB's name glued to it ("--sub=NAME"), or the next argument
// when `takesWord`. Returns true when it took `next`.
bool CommandSub(CommandLine& line, const std::string& word,
                const std::optional<std::string>& glued, const std::string* next,
                bool takesWord) {
  line.sub = true;
  if (!glued && !takesWord) return false;
  return CommandValue(line, word, glued, next, "needs the SUB's name", line.subName);
}

// --png[=FILE]: the value only glued, since the next word may be a name.
void CommandPng(CommandLine& line, const std::string& word,
                const std::optional<std::string>& glued) {
  line.png = true;
  if (glued) CommandValue(line, word, glued, nullptr, "needs a file name", line.pngFile);
}

// --png-columns 8|9.
bool CommandPngColumns(CommandLine& line, const std::string& word,
                       const std::optional<std::string>& glued, const std::string* next) {
  std::string text;
  const bool took = CommandValue(line, word, glued, next, "needs 8 or 9", text);
  if (text == "8" || text == "9") {
    line.pngColumns = text[0] - '0';
  } else if (!text.empty()) {
    CommandError(line, word, "needs 8 or 9");
  }
  return took;
}

// A long option; `next` is the argument after it, which --output-dir,
// --format, --width and (when `subTakesWord`) --sub may take. Returns true
// when it took `next`.
bool CommandLong(CommandLine& line, const std::string& arg, const std::string* next,
                 bool subTakesWord) {
  const std::size_t equals = arg.find('=');
  const std::string_view name = std::string_view(arg).substr(0, equals);
  const std::optional<std::string> glued =
      equals != std::string::npos ? std::optional<std::string>(arg.substr(equals + 1))
                                  : std::nullopt;
  if (name == "--sub") return CommandSub(line, arg, glued, next, subTakesWord);
  if (name == "--output-dir") return CommandOutputDir(line, arg, glued, next);
  if (name == "--format") return CommandFormat(line, arg, glued, next);
  if (name == "--width") return CommandWidth(line, arg, glued, next);
  if (name == "--png") {
    CommandPng(line, arg, glued);
    return false;
  }
  if (name == "--png-columns") return CommandPngColumns(line, arg, glued, next);
  if (name == "--baud") return CommandBaud(line, arg, glued, next);
  if (name == "--columns") {
    return CommandSize(line, arg, glued, next, line.columns, {"40", "80"}, "needs 40 or 80");
  }
  if (name == "--lines") {
    return CommandSize(line, arg, glued, next, line.lines, {"25", "43", "50"},
                       "needs 25, 43 or 50");
  }
  int ice = 0;
  if (name == "--ice") ice = 1;
  if (name == "--no-ice") ice = -1;
  bool known = ice != 0;
  for (const CommandFlag& flag : kCommandFlags) {
    if (flag.name == name) {
      known = true;
      if (equals == std::string::npos) line.*flag.field = true;
    }
  }
  if (!known) {
    CommandUnknown(line, arg);
  } else if (equals != std::string::npos) {
    CommandError(line, arg, "takes no value");
  } else if (ice != 0) {
    line.ice = ice;
  }
  return false;
}

// A word of short options, several letters at once ("-fq"); -o takes the rest
// of the word or the next argument. Returns true when it took `next`.
bool CommandShort(CommandLine& line, const std::string& arg, const std::string* next) {
  for (std::size_t i = 1; i < arg.size(); ++i) {
    switch (arg[i]) {
      case 'h': line.help = true; break;
      case 'V': line.version = true; break;
      case 'f': line.force = true; break;
      case 'q': line.quiet = true; break;
      case 'o':
        return CommandOutputDir(
            line, arg,
            i + 1 < arg.size() ? std::optional<std::string>(arg.substr(i + 1)) : std::nullopt,
            next);
      default: CommandUnknown(line, arg); return false;
    }
  }
  return false;
}

// A trailing part of the output name that is a switch glued to it: it begins
// with L or B in either case and holds no "." ("L", "LIST", "b").
bool CommandIsGluedSwitch(std::string_view part) {
  if (part.empty() || part.find('.') != std::string_view::npos) return false;
  const char first = static_cast<char>(std::toupper(static_cast<unsigned char>(part[0])));
  return first == 'L' || first == 'B';
}

// Cuts switches glued to the output name ("B.BAS/L", "B.BAS/L/B") off it and
// returns them ("/L/B"), or returns "" and leaves the name alone. The parts
// cut must all be switches, and what stays must not be a folder, so that a
// path such as "out/list" (a file in the folder out) or "new/dir/b.bas" is
// never taken apart.
std::string CommandCutGlued(std::string& name) {
  std::size_t cut = std::string::npos;
  for (std::size_t end = name.size(); end > 0;) {
    const std::size_t slash = name.rfind('/', end - 1);
    if (slash == std::string::npos || slash == 0) break;
    if (!CommandIsGluedSwitch(std::string_view(name).substr(slash + 1, end - slash - 1))) break;
    cut = slash;
    end = slash;
  }
  if (cut == std::string::npos || name[cut - 1] == '/') return "";
  struct stat st;
  if (::stat(name.substr(0, cut).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return "";
  std::string glued = name.substr(cut);
  name.resize(cut);
  return glued;
}

void CommandAddSwitches(std::string& switches, std::string_view word) {
  switches += ' ';
  for (char c : word) switches += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

// `-o NAME.bas` where no such folder exists is the habit of compilers that
// take -o for the output file: refused before anything is made, with both
// forms that do what was likely meant.
void CommandCheckOutputDir(CommandLine& line) {
  const std::string& dir = line.outputDir;
  if (dir.size() < 4) return;
  std::string ext = dir.substr(dir.size() - 4);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  struct stat st;
  if (ext != ".bas" || ::stat(dir.c_str(), &st) == 0) return;
  const std::string input = line.names.size() == 1 ? FileShownName(line.names[0]) : "IN";
  line.error = "muralix: " + FileShownName(dir) +
               ": -o names a folder to convert into, and there is none of that name;"
               " for one program: muralix " + input + " " + FileShownName(dir) +
               "; for a folder of programs: muralix -o DIR IN...";
}

}  // namespace

bool IsSwitchWord(const std::string& arg) {
  // Only /L and /B, each with letters after it, make a switch word; any other
  // word beginning with "/" is a path ("/mnt9/x.ans", "/X").
  if (arg.size() < 2 || arg[0] != '/') return false;
  bool partStart = true;
  for (std::size_t i = 1; i < arg.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(arg[i]);
    if (c == '/') {
      if (partStart) return false;
      partStart = true;
    } else if (partStart) {
      if (std::toupper(c) != 'L' && std::toupper(c) != 'B') return false;
      partStart = false;
    } else if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) {
      return false;
    }
  }
  if (partStart) return false;
  // A word of that shape whose first part the root holds ("/bin/ls", "/lib")
  // is a path all the same.
  const std::string top = arg.substr(0, arg.find('/', 1));
  struct stat st;
  return ::lstat(top.c_str(), &st) != 0;
}

namespace {

// The usage errors of --sub, once the whole line is read.
void CommandCheckSub(CommandLine& line) {
  if (!line.sub) return;
  if (line.scroll) {
    CommandError(line, "--sub", "a SUB draws the picture once: --scroll writes a whole program");
  } else if (const FormRules& rules = WriterRulesOf(CommandLineForm(line)); !rules.subs) {
    CommandError(line, "--sub",
                 std::string(rules.basic) + " has no SUB: --sub is for QBasic and QB64, not " +
                     std::string(rules.option));
  } else if (!line.outputDir.empty() && !line.subName.empty()) {
    CommandError(line, "--sub=" + line.subName,
                 "with -o DIR each SUB is named from its picture's file name: give --sub alone");
  } else if (line.outputDir.empty() && !line.subName.empty() && !SubIsName(line.subName)) {
    CommandError(line, line.subName,
                 "not a name for a SUB: a letter, then letters and digits, at most 40, and no "
                 "BASIC keyword");
  }
}

// The usage errors of options that ask for what cannot be, once the whole
// line is read.
void CommandCheckTogether(CommandLine& line) {
  if (line.info && line.names.empty() && !line.formatList) {
    CommandError(line, "--info", "needs the files to show (- reads standard input)");
  }
  const FormRules& rules = WriterRulesOf(CommandLineForm(line));
  if (line.qb64 && rules.qb64 == nullptr) {
    CommandError(line, "--qb64",
                 "QB64's forms are not for " + std::string(rules.option) +
                     ", whose BASICs know neither _BLINK nor _TITLE: give one of them");
  }
}

// The usage errors of --png and --gallery, once the whole line is read: a
// PNG needs a name of its own where the program has none, a batch names
// each from its program, and a gallery is a batch's page.
void CommandCheckPng(CommandLine& line) {
  line.png = line.png || line.gallery;
  if (line.gallery && line.outputDir.empty()) {
    CommandError(line, "--gallery", "a page of the pictures of a batch: it needs -o DIR");
  } else if (!line.outputDir.empty() && !line.pngFile.empty()) {
    CommandError(line, "--png=" + line.pngFile,
                 "with -o DIR each PNG is named from its program: give --png alone");
  } else if (line.png && line.outputDir.empty() && line.pngFile.empty() && !line.info) {
    const std::size_t count = line.names.size();
    if ((count == 1 && line.names[0] == "-") || (count == 2 && line.names[1] == "-")) {
      CommandError(line, "--png", "with - as OUTPUT or INPUT alone, the PNG needs a name: --png=FILE");
    }
  }
}

CommandLine CommandParse(const std::vector<std::string>& args, bool subTakesWord) {
  CommandLine line;
  bool allBlank = true;
  for (const std::string& arg : args) allBlank = allBlank && CommandIsBlank(arg);
  if (allBlank) {
    line.usage = true;
    return line;
  }

  // The switch words joined with blanks and upper-cased, then searched as
  // one text: "/l", "/LIST" and "/L/B" count, "/LB" is "/L" only.
  std::string switches;
  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const std::string* next = i + 1 < args.size() ? &args[i + 1] : nullptr;
    if (!optionsEnded && arg == "--") {
      optionsEnded = true;
    } else if (!optionsEnded && arg.size() > 2 && arg.starts_with("--")) {
      if (CommandLong(line, arg, next, subTakesWord)) ++i;
    } else if (!optionsEnded && arg.size() > 1 && arg[0] == '-') {
      if (CommandShort(line, arg, next)) ++i;
    } else if (IsSwitchWord(arg)) {
      CommandAddSwitches(switches, arg);
    } else {
      line.names.push_back(arg);
    }
  }
  // --info names inputs only: none of them carries switches, any number is fine.
  if (line.names.size() == 2 && line.outputDir.empty() && !line.info) {
    CommandAddSwitches(switches, CommandCutGlued(line.names[1]));
  }
  line.allowMultiple = switches.find("/L") == std::string::npos;
  line.allowColor = switches.find("/B") == std::string::npos;

  if (line.names.size() > 2 && line.outputDir.empty() && !line.info && line.error.empty()) {
    line.error = "muralix: " + std::to_string(line.names.size()) +
                 " file names given, but a run converts one input into one output;"
                 " to convert several files: muralix -o DIR FILE...";
  }
  if (line.error.empty()) CommandCheckOutputDir(line);
  CommandCheckSub(line);
  CommandCheckTogether(line);
  CommandCheckPng(line);
  if (line.help || line.version) line.error.clear();
  return line;
}

}  // namespace

ProgramForm CommandLineForm(const CommandLine& line) {
  return line.gw ? ProgramForm::kGw : line.classic ? ProgramForm::kClassic : ProgramForm::kDefault;
}

CommandLine ParseCommandLine(const std::vector<std::string>& args) {
  // Whether --sub takes a word depends on -o, wherever that stands.
  CommandLine line = CommandParse(args, false);
  if (line.sub && line.subName.empty() && line.outputDir.empty() && !line.help && !line.version) {
    line = CommandParse(args, true);
  }
  return line;
}
