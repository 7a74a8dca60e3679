#include "driver/info.h"

#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>

#include "common/failure.h"
#include "common/printer.h"
#include "conversion/convert.h"
#include "driver/status.h"
#include "files/files.h"
#include "formats/formats.h"
#include "input/input.h"
#include "sauce/sauce_input.h"

namespace {

// The record at the end of the open file `fd`, the format of the file
// named `name` and a BinaryText picture's width (`option` above 0: --width),
// found as a conversion finds them; a stream is read to its end. Raises read
// errors.
SauceRecord InfoRecord(InState& in, int fd, std::string_view name, InputFormat forced,
                       int option, FormatFound& format, std::string& width) {
  InAttachFile(in, fd);
  SauceAtEnd found = SauceReadInput(in);
  // The first bytes are read before the rest of a stream, as a conversion
  // reads them; the record of a stream longer than the read ahead is known
  // only at its end.
  const std::string head(InPeek(in, FormatHeadSize(name, forced)));
  const std::uint64_t size = InKnownSize(in);
  // The cells a BinaryText picture's width is guessed from, in case it is one.
  std::string cells;
  if (forced == InputFormat::kAuto || forced == InputFormat::kBin) {
    cells = InPeek(in, kFormatWidthScan);
  }
  if (!found.settled) {
    InDrain(in);
    found.record = SauceReadDropped(in);
  }
  format = FormatRecognize(forced, name, head, found.record);
  if (format.format == InputFormat::kBin) {
    // A width from the record is on the record's own line.
    const FormatWidth columns = FormatBinWidth(option, found.record, cells, size);
    if (columns.from != FormatWidthFrom::kRecord) width = FormatWidthText(columns);
  }
  return found.record;
}

// The line of the console's size and why: each of its two numbers' reasons.
std::string InfoScreenLine(const Options& options, const SauceRecord& record) {
  const ConsoleSize size = ConversionConsoleSize(options, options.noSauce ? SauceRecord{} : record);
  std::string line = "  screen    " + std::to_string(size.columns) + "x" + std::to_string(size.rows);
  if (size.columnsWhy == "the usual" && size.rowsWhy == "the usual") return line + ", the usual\n";
  line += ": " + std::to_string(size.columns) + " columns, " + size.columnsWhy + "; " +
          std::to_string(size.rows) + " rows, ";
  if (size.askedRows != size.rows) {
    line += "GW-BASIC's most (" + size.rowsWhy + " asks for " + std::to_string(size.askedRows) + ")";
  } else {
    line += size.rowsWhy;
  }
  return line + '\n';
}

// The line naming the format found and why, and a BinaryText picture's width.
std::string InfoFormatLine(const FormatFound& format, const std::string& width) {
  std::string line = "  format    ";
  line += FormatNameOf(format.format);
  line += ": ";
  line += format.reason;
  line += '\n';
  if (!width.empty()) line += "  width     " + width + '\n';
  return line;
}

}  // namespace

int ShowSauceInfo(const std::vector<std::string>& names, const Options& options, bool utf8) {
  const InputFormat forced = options.format;
  const int width = options.width;
  int status = kExitConverted;
  const auto buffer = std::make_unique<char[]>(kInBuffer);
  InState in;
  InUseBuffer(in, buffer.get(), kInBuffer);
  for (const std::string& name : names) {
    const FileOpened input = FileOpenInput(name);
    if (input.fd < 0) {
      FileReport(name, input.reason);
      status = kExitOpenFailed;
      continue;
    }
    SauceRecord record;
    FormatFound format;
    std::string columns;
    try {
      record = InfoRecord(in, input.fd, name, forced, width, format, columns);
    } catch (const RunFailure& failure) {
      InClose(in);
      FileReport(name, failure.err != 0 ? std::strerror(failure.err) : failure.what());
      status = kExitOpenFailed;
      continue;
    }
    InClose(in);
    PrintOut(SauceInfo(name, record, utf8) + InfoFormatLine(format, columns) +
             InfoScreenLine(options, record));
  }
  return status;
}
