#include "writer/sub.h"

#include <algorithm>
#include <iterator>

#include "common/text.h"

namespace {

// The reserved words of QBasic 1.1 and QuickBASIC 4.5, and those QB64 keeps
// without an underscore; the names of the string functions without their $.
constexpr std::string_view kSubKeywords[] = {
    "ABS",     "ACCESS", "ALIAS",  "AND",       "ANY",      "APPEND",  "AS",       "ASC",
    "ATN",     "BASE",   "BEEP",   "BINARY",    "BLOAD",    "BSAVE",   "BYVAL",    "CALL",
    "CALLS",   "CASE",   "CDBL",   "CDECL",     "CHAIN",    "CHDIR",   "CHR",      "CINT",
    "CIRCLE",  "CLEAR",  "CLNG",   "CLOSE",     "CLS",      "COLOR",   "COM",      "COMMAND",
    "COMMON",  "CONST",  "COS",    "CSNG",      "CSRLIN",   "CVD",     "CVDMBF",   "CVI",
    "CVL",     "CVS",    "CVSMBF", "DATA",      "DATE",     "DECLARE", "DEF",      "DEFDBL",
    "DEFINT",  "DEFLNG", "DEFSNG", "DEFSTR",    "DIM",      "DO",      "DOUBLE",   "DRAW",
    "ELSE",    "ELSEIF", "END",    "ENVIRON",   "EOF",      "EQV",     "ERASE",    "ERDEV",
    "ERL",     "ERR",    "ERROR",  "EXIT",      "EXP",      "FIELD",   "FILEATTR", "FILES",
    "FIX",     "FOR",    "FRE",    "FREEFILE",  "FUNCTION", "GET",     "GOSUB",    "GOTO",
    "HEX",     "IF",     "IMP",    "INKEY",     "INP",      "INPUT",   "INSTR",    "INT",
    "INTEGER", "IOCTL",  "IS",     "KEY",       "KILL",     "LBOUND",  "LCASE",    "LEFT",
    "LEN",     "LET",    "LINE",   "LIST",      "LOC",      "LOCAL",   "LOCATE",   "LOCK",
    "LOF",     "LOG",    "LONG",   "LOOP",      "LPOS",     "LPRINT",  "LSET",     "LTRIM",
    "MID",     "MKD",    "MKDMBF", "MKDIR",     "MKI",      "MKL",     "MKS",      "MKSMBF",
    "MOD",     "NAME",   "NEXT",   "NOT",       "OCT",      "OFF",     "ON",       "OPEN",
    "OPTION",  "OR",     "OUT",    "OUTPUT",    "PAINT",    "PALETTE", "PCOPY",    "PEEK",
    "PEN",     "PLAY",   "PMAP",   "POINT",     "POKE",     "POS",     "PRESET",   "PRINT",
    "PSET",    "PUT",    "RANDOM", "RANDOMIZE", "READ",     "REDIM",   "REM",      "RESET",
    "RESTORE", "RESUME", "RETURN", "RIGHT",     "RMDIR",    "RND",     "RSET",     "RTRIM",
    "RUN",     "SADD",   "SCREEN", "SEEK",      "SEG",      "SELECT",  "SETMEM",   "SGN",
    "SHARED",  "SHELL",  "SIGNAL", "SIN",       "SINGLE",   "SLEEP",   "SOUND",    "SPACE",
    "SPC",     "SQR",    "STATIC", "STEP",      "STICK",    "STOP",    "STR",      "STRIG",
    "STRING",  "SUB",    "SWAP",   "SYSTEM",    "TAB",      "TAN",     "THEN",     "TIME",
    "TIMER",   "TO",     "TROFF",  "TRON",      "TYPE",     "UBOUND",  "UCASE",    "UEVENT",
    "UNLOCK",  "UNTIL",  "USING",  "VAL",       "VARPTR",   "VARSEG",  "VIEW",     "WAIT",
    "WEND",    "WHILE",  "WIDTH",  "WINDOW",    "WRITE",    "XOR",
};

bool SubIsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool SubIsDigit(char c) { return c >= '0' && c <= '9'; }
bool SubIsKeyword(std::string_view upper) {
  return std::find(std::begin(kSubKeywords), std::end(kSubKeywords), upper) !=
         std::end(kSubKeywords);
}

}  // namespace

bool SubIsName(std::string_view name) {
  if (name.empty() || name.size() > kSubNameMax || !SubIsLetter(name[0])) return false;
  std::string upper;
  for (const char c : name) {
    if (!SubIsLetter(c) && !SubIsDigit(c)) return false;
    upper += TextUpper(c);
  }
  return !SubIsKeyword(upper) && !upper.starts_with("FN");
}

std::string SubNameFrom(std::string_view fileName) {
  const std::size_t slash = fileName.rfind('/');
  if (slash != std::string_view::npos) fileName.remove_prefix(slash + 1);
  const std::size_t dot = fileName.rfind('.');
  if (dot != std::string_view::npos && dot != 0) fileName = fileName.substr(0, dot);
  std::string name;
  for (const char c : fileName) {
    if (SubIsLetter(c) || SubIsDigit(c)) name += TextUpper(c);
  }
  if (name.empty()) return "PICTURE";
  if (!SubIsLetter(name[0]) || name.starts_with("FN")) name.insert(0, "PIC");
  if (name.size() > kSubNameMax) name.resize(kSubNameMax);
  if (SubIsKeyword(name)) name += '1';
  return name;
}
