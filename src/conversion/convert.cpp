#include "conversion/convert.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "common/version.h"
#include "input/input.h"
#include "interpreter/interpreter.h"
#include "sauce/sauce.h"
#include "writer/classic.h"
#include "writer/output.h"
#include "writer/writer.h"

namespace {

// The byte loop: every run of bytes up to the end of the input.
void ConvertLoop(Conversion& conv) {
  while (!InAtEnd(conv.in)) ProcessChars(conv, InReadRun(conv.in));
}

// The one final flush of every conversion, on one thread or over many.
void ConvertFinish(Conversion& conv) {
  PrintText(conv, "", 1);
  WriterEnd(conv);
}

// The conversion of the attached input after the header: over threads by
// `plan` when it starts, else on this one.
ParallelRun ConvertBody(Conversion& conv, const ParallelPlan& plan, const ParallelInput& input) {
  ParallelRun run;
  if (plan.workers > 0 && conv.form == ProgramForm::kDefault)
    run = ConvertParallel(conv, plan, input);
  if (!run.started) ConvertLoop(conv);
  ConvertFinish(conv);
  return run;
}

// A string expression of `text` (no line feeds) as PRINT writes one: a quote
// closes the literal and joins as CHR$(34).
std::string HeaderString(std::string_view text) {
  std::string expression = "\"";
  for (const char c : text) {
    if (c == '"') {
      expression += "\" + CHR$(34) + \"";
    } else {
      expression += c;
    }
  }
  return expression + "\"";
}

// A fresh conversion from `input` into `output`; the reset clears the
// console in 7 on 0.
void ConvertStart(Conversion& conv, std::string_view input, std::string& output) {
  ConversionReset(conv);
  output.clear();
  InAttachMemory(conv.in, input);
  OutAttachMemory(conv.out, &output);
}

}  // namespace

std::string HeaderDate() {
  std::time_t now = std::time(nullptr);
  struct tm parts {};
  bool utc = false;
  if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH"); epoch != nullptr && *epoch != '\0') {
    char* end = nullptr;
    errno = 0;
    const long long seconds = std::strtoll(epoch, &end, 10);
    if (errno == 0 && *end == '\0' && std::isdigit(static_cast<unsigned char>(*epoch))) {
      now = static_cast<std::time_t>(seconds);
      utc = true;
    }
  }
  const bool ok = utc ? ::gmtime_r(&now, &parts) != nullptr : ::localtime_r(&now, &parts) != nullptr;
  char text[32] = "01-01-1970";
  if (ok) {
    std::snprintf(text, sizeof text, "%02d-%02d-%04d", parts.tm_mon + 1, parts.tm_mday,
                  parts.tm_year + 1900);
  }
  return text;
}

void WriteHeader(Conversion& conv, std::string_view date) {
  std::string first = "' This BASIC program was created on ";
  first += date;
  first += " by MURALIX v";
  first += kVersion;
  // The credit comes from the picture's record: outside input, kept to
  // printable bytes once more here, so that no byte of it ends the comment.
  const std::string credit = SauceSafeText(conv.headerCredit);
  // GW-BASIC takes no line without a number, and shows the function keys on
  // row 25 until KEY OFF.
  const bool gw = conv.form == ProgramForm::kGw;
  std::vector<std::string> lines = {
      first,
      credit.empty() ? "' It redraws an ANSI art picture on an 80x25 colour text screen." : credit,
      gw ? "' Run it with GW-BASIC, BASICA or PC-BASIC."
         : "' Run it with a QBasic-compatible BASIC.",
      gw ? "'" : "",
      gw ? "KEY OFF: COLOR 7, 0: CLS" : "COLOR 7, 0: CLS",
  };
  if (conv.iceColors) {
    // Blinking off on the VGA attribute controller: the read of &H3DA resets
    // its index/data flip-flop; index &H10 (mode control) with bit 5 set,
    // which keeps the display on; then text mode with line graphics, no blink.
    lines.push_back(conv.qb64 ? "_BLINK OFF" : "B% = INP(&H3DA): OUT &H3C0, &H30: OUT &H3C0, &H4");
  }
  const std::string title = SauceSafeText(conv.headerTitle);
  if (conv.qb64 && !title.empty()) lines.push_back("_TITLE " + HeaderString(title));
  for (const std::string& line : lines) {
    if (conv.form == ProgramForm::kDefault) {
      OutWriteLine(conv.out, line);
    } else {
      ClassicWriteLine(conv, line);
    }
  }
}

void ConvertInput(Conversion& conv) {
  ConvertLoop(conv);
  ConvertFinish(conv);
}

void ConvertFile(Conversion& conv, std::string_view date, bool threads) {
  WriteHeader(conv, date);
  struct stat st {};
  const bool regular = conv.in.fd >= 0 && ::fstat(conv.in.fd, &st) == 0 && S_ISREG(st.st_mode);
  // The input may end before the file does (a SAUCE record). Line numbers and
  // the classic limits follow the lines in order: one thread.
  const bool split = threads && regular && conv.form == ProgramForm::kDefault;
  const ParallelPlan plan = PlanParallel(
      split
          ? static_cast<std::size_t>(std::min(static_cast<std::uint64_t>(st.st_size), conv.in.left))
          : 0);
  ParallelInput input;
  input.fd = conv.in.fd;
  input.size = conv.in.left;
  ConvertBody(conv, plan, input);
}

void ConvertMemory(Conversion& conv, std::string_view input, std::string_view date,
                   std::string& output) {
  ConvertStart(conv, input, output);
  try {
    WriteHeader(conv, date);
    ConvertInput(conv);
    OutClose(conv.out);
  } catch (...) {
    OutAbandon(conv.out);
    throw;
  }
  InReset(conv.in);
}

ParallelRun ConvertMemoryParallel(Conversion& conv, std::string_view input,
                                  std::string_view date, std::string& output,
                                  const ParallelPlan& plan) {
  ConvertStart(conv, input, output);
  ParallelRun run;
  try {
    WriteHeader(conv, date);
    ParallelInput source;
    source.bytes = input;
    run = ConvertBody(conv, plan, source);
    OutClose(conv.out);
  } catch (...) {
    OutAbandon(conv.out);
    throw;
  }
  InReset(conv.in);
  return run;
}
