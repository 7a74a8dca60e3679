#include "conversion/conversion.h"

Conversion::Conversion(std::size_t inBuffer, std::size_t outBuffer)
    : pendingStorage(new char[kWriterPendingRoom]),
      escStorage(new char[kInterpreterEscRoom]),
      inRoom(inBuffer),
      inStorage(new char[inBuffer]),
      outRoom(outBuffer),
      outStorage(new char[outBuffer]) {
  InUseBuffer(in, inStorage.get(), inRoom);
  ConversionReset(*this);
}

void ConversionReset(Conversion& conv) {
  // Whole parts back to their defaults, so that a field added to a part is
  // reset with it; then the texts get their storage back.
  TextReset(conv.text);
  conv.screen = ScreenState{};
  ScreenReset(conv.screen);
  conv.writer = WriterState{};
  conv.writer.pendingText = TextBuffer{conv.pendingStorage.get(), 0, kWriterPendingRoom};
  conv.interp = InterpreterState{};
  conv.interp.escBuffer = TextBuffer{conv.escStorage.get(), 0, kInterpreterEscRoom};
  InReset(conv.in);
  OutReset(conv.out);
  OutUseBuffer(conv.out, conv.outStorage.get(), conv.outRoom);
}

void ConversionCopyOptions(Conversion& to, const Conversion& from) {
  // Bound by name like the key: a new option does not compile until it is
  // copied here.
  [[maybe_unused]] const auto& [allowMultiple, allowColor, form, iceColors, qb64, headerCredit,
                                headerTitle, text, screen, writer, interp, in, out, pendingStorage,
                                escStorage, inRoom, inStorage, outRoom, outStorage] = from;
  to.allowMultiple = allowMultiple;
  to.allowColor = allowColor;
  to.form = form;
  to.iceColors = iceColors;
  to.qb64 = qb64;
  to.headerCredit = headerCredit;
  to.headerTitle = headerTitle;
}

void ConversionSave(const Conversion& conv, ConversionSnapshot& snapshot) {
  snapshot.text = conv.text;
  snapshot.screen = conv.screen;
  snapshot.writer = conv.writer;
  snapshot.interp = conv.interp;
  snapshot.pending.assign(conv.writer.pendingText);
  snapshot.esc.assign(conv.interp.escBuffer);
}

void ConversionRestore(Conversion& conv, const ConversionSnapshot& snapshot) {
  TextBuffer pending = conv.writer.pendingText;
  TextBuffer esc = conv.interp.escBuffer;
  conv.text = snapshot.text;
  conv.screen = snapshot.screen;
  conv.writer = snapshot.writer;
  conv.interp = snapshot.interp;
  pending.clear();
  pending += snapshot.pending;
  conv.writer.pendingText = pending;
  esc.clear();
  esc += snapshot.esc;
  conv.interp.escBuffer = esc;
}
