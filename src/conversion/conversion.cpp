#include "conversion/conversion.h"

#include <cstddef>

Conversion::Conversion(std::size_t inBuffer, std::size_t outBuffer)
    : Interpreter(outBuffer), inRoom(inBuffer), inStorage(new char[inBuffer]) {
  InUseBuffer(in, inStorage.get(), inRoom);
  ConversionReset(*this);
}

void ConversionReset(Conversion& conv) {
  InterpreterReset(conv);
  conv.header = ProgramHeader{};
  InReset(conv.in);
  conv.format = FormatState{};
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

ConversionKey ConversionKeyOf(const Conversion& conv) {
  const ScreenState& s = conv.screen;
  const WriterState& w = conv.writer;
  const InterpreterState& i = conv.interp;
  // The column where the pending text began counts only while there is one.
  const bool pending = !w.pendingText.empty();
  return {s.row,
          s.col,
          s.attr,
          static_cast<std::int64_t>(w.outLineLength),
          static_cast<std::int64_t>(w.pendingText.size()),
          static_cast<std::int64_t>(w.pendingRaw),
          pending ? w.pendingStartCol : 0,
          w.lastFg,
          w.lastBg,
          static_cast<std::int64_t>(i.escBuffer.size()),
          i.sgrFg,
          i.sgrBg,
          i.sgrBold,
          i.sgrBlink,
          i.sgrSet,
          static_cast<std::int64_t>(conv.text.used)};
}

const ConversionLeftOut kKeyLeftOut[12] = {
    {"screen", offsetof(ScreenState, rows),
     "set once from the options and the record before the first byte; every guess is a copy "
     "of the main thread's state, so it always agrees"},
    {"screen", offsetof(ScreenState, columns), "set once, as rows"},
    {"screen", offsetof(ScreenState, chars), "the cells: only the live view reads them"},
    {"screen", offsetof(ScreenState, attrs), "the cells: only the live view reads them"},
    {"screen", offsetof(ScreenState, scrolls), "a count for the live view"},
    {"screen", offsetof(ScreenState, bells), "a count for the live view"},
    {"screen", offsetof(ScreenState, history),
     "where scrolled rows go, no state: a conversion that keeps them runs on one thread"},
    {"writer", offsetof(WriterState, classic),
     "the classic forms never run over threads; in the default form it holds only the limits "
     "the program breaks, which the commit of a chunk merges"},
    {"interp", offsetof(InterpreterState, savedRow),
     "compared on its own: a picture often saves a position early and never restores it"},
    {"interp", offsetof(InterpreterState, savedCol), "compared on its own, as savedRow"},
    {"interp", offsetof(InterpreterState, saves), "tells whether the saved position is read"},
    {"interp", offsetof(InterpreterState, restores), "tells whether the saved position is read"},
};
