#include "driver/info.h"

#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>

#include "common/failure.h"
#include "common/fd_write.h"
#include "driver/status.h"
#include "files/files.h"
#include "input/input.h"
#include "sauce/sauce_input.h"

namespace {

// The record at the end of the open file `fd`, read as a conversion reads
// it; a stream is read to its end. Raises read errors.
SauceRecord InfoRecord(InState& in, int fd) {
  InAttachFile(in, fd);
  SauceAtEnd found = SauceReadInput(in);
  if (!found.settled) {
    InDrain(in);
    found.record = SauceReadDropped(in);
  }
  return found.record;
}

}  // namespace

int ShowSauceInfo(const std::vector<std::string>& names, bool utf8) {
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
    try {
      record = InfoRecord(in, input.fd);
    } catch (const RunFailure& failure) {
      InClose(in);
      FileReport(name, failure.err != 0 ? std::strerror(failure.err) : failure.what());
      status = kExitOpenFailed;
      continue;
    }
    InClose(in);
    FdWriteAll(STDOUT_FILENO, SauceInfo(name, record, utf8));
  }
  return status;
}
