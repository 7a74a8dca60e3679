#include "common/text.h"
#include "console/console.h"
#include "interpreter/interpreter.h"
#include "writer/writer.h"

InterpreterState interp;

namespace {

constexpr char kEsc = 0x1B;

bool InSequence() { return !interp.escBuffer.empty(); }

// A letter ends a sequence: exactly A-Z and a-z.
bool IsFinalLetter(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

void CollectorAppend(char c) {
  TextGrow(interp.escBuffer.size(), 1);
  interp.escBuffer += c;
}

void CollectorClear() {
  TextShrink(interp.escBuffer.size());
  interp.escBuffer.clear();
}

void PlainByte(char c) {
  if (c == '\r') {
    int row = -1, col = 1;
    LocateCursor(row, col);
    return;
  }
  if (c == '\b') {
    // A destructive backspace: blank the cell to the left, stay on it.
    const int target = ScreenColumn() > 1 ? ScreenColumn() - 1 : 1;
    int row = -1, col = target;
    LocateCursor(row, col);
    PrintText(" ", 0);
    row = -1;
    col = target;
    LocateCursor(row, col);
    return;
  }
  int fg = interp.sgrFg;
  if (interp.sgrBold == 1) fg += 8;
  if (interp.sgrBlink == 1) fg += 16;
  SetColor(fg, interp.sgrBg);
  PrintText(std::string_view(&c, 1), 0);
}

}  // namespace

void InterpreterReset() {
  interp.escBuffer.clear();
  interp.escBuffer.reserve(kTextMax + 1);
  interp.sgrFg = 0;
  interp.sgrBg = 0;
  interp.sgrBold = 0;
  interp.sgrBlink = 0;
  interp.savedRow = 0;
  interp.savedCol = 0;
}

void ProcessChars(std::string_view text) {
  for (char c : text) {
    if (InSequence()) CollectorAppend(c);
    if (c == kEsc) {
      // An ESC inside a sequence abandons it and opens a new one.
      CollectorClear();
      CollectorAppend(' ');
    }
    if (!InSequence()) {
      PlainByte(c);
    } else if (IsFinalLetter(static_cast<unsigned char>(c))) {
      FinishSequence();
    }
  }
}

void FinishSequence() {
  std::string_view rest = interp.escBuffer;
  while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  const char finalChar = rest.back();
  rest.remove_suffix(1);
  if (!rest.empty() && rest.front() == '[') {
    rest.remove_prefix(1);
    std::string_view param = rest;
    char letter = finalChar;
    // Tested in this order; only "H" has two rows, and the first empties
    // the letter so that at most one handler acts.
    if (letter == 'm') SetAttributes(param);        // SGR: colours
    if (letter == 'K') EraseInLine(param);          // EL: erase in line
    if (letter == 'Z') BackTab();                   // CBT: back tab
    if (letter == 'u') RestorePosition();           // RCP: restore position
    if (letter == 's') SavePosition();              // SCP: save position
    if (letter == 'E') LineFeeds(param);            // line feeds
    if (letter == 'A') CursorUp(param);             // CUU: up
    if (letter == 'B') CursorDown(param);           // CUD: down
    if (letter == 'C') CursorRight(param);          // CUF: right
    if (letter == 'D') CursorLeft(param);           // CUB: left
    if (letter == 'U' && param.empty()) ClearControl();       // clear screen
    if (letter == 'J' && param == "2") ClearControl();        // ED 2: clear screen
    if (letter == 'H' && param.empty()) {                     // CUP: home
      CursorHome();
      letter = 0;
    }
    if (letter == 'H' || letter == 'f') CursorPosition(param);  // CUP, HVP
    // Every other letter ("h", "l", "n", "S", private modes) is dropped.
  }
  CollectorClear();
}
