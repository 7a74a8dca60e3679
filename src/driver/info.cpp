#include "driver/info.h"

#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>

#include "common/failure.h"
#include "common/printer.h"
#include "driver/status.h"
#include "files/files.h"
#include "formats/formats.h"
#include "input/input.h"
#include "sauce/sauce_input.h"

namespace {

// The record at the end of the open file `fd` and the format of the file
// named `name`, found as a conversion finds them; a stream is read to its
// end. Raises read errors.
SauceRecord InfoRecord(InState& in, int fd, std::string_view name, InputFormat forced,
                       FormatFound& format) {
  InAttachFile(in, fd);
  SauceAtEnd found = SauceReadInput(in);
  // The first bytes are read before the rest of a stream, as a conversion
  // reads them; the record of a stream longer than the read ahead is known
  // only at its end.
  const std::string head(InPeek(in, FormatHeadSize(name, forced)));
  if (!found.settled) {
    InDrain(in);
    found.record = SauceReadDropped(in);
  }
  format = FormatRecognize(forced, name, head, found.record);
  return found.record;
}

// The line naming the format found and why.
std::string InfoFormatLine(const FormatFound& format) {
  std::string line = "  format    ";
  line += FormatNameOf(format.format);
  line += ": ";
  line += format.reason;
  line += '\n';
  return line;
}

}  // namespace

int ShowSauceInfo(const std::vector<std::string>& names, InputFormat forced, bool utf8) {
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
    try {
      record = InfoRecord(in, input.fd, name, forced, format);
    } catch (const RunFailure& failure) {
      InClose(in);
      FileReport(name, failure.err != 0 ? std::strerror(failure.err) : failure.what());
      status = kExitOpenFailed;
      continue;
    }
    InClose(in);
    PrintOut(SauceInfo(name, record, utf8) + InfoFormatLine(format));
  }
  return status;
}
