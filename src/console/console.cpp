#include "console/console.h"

#include <cassert>
#include <cstring>

#include "common/failure.h"
#include "picture/picture.h"

namespace {

void ScreenCheck([[maybe_unused]] const ScreenState& screen) {
  assert(screen.row >= 1 && screen.row <= screen.rows);
  assert(screen.col >= 1 && screen.col <= screen.columns + 1);
}

void ScreenBlankRows(ScreenState& screen, int first, int last) {
  for (int r = first; r <= last; ++r) {
    screen.chars[r - 1].fill(' ');
    screen.attrs[r - 1].fill(screen.attr);
  }
}

// Rows 1 to rows - 1 move up one; the row above the last comes in blank;
// the last stays. Row 1 goes to the picture's history when one is kept.
void ScreenScrollUp(ScreenState& screen) {
  if (screen.history != nullptr) {
    PictureAppendRow(*screen.history, screen.chars[0].data(), screen.attrs[0].data());
  }
  const auto moved = static_cast<std::size_t>(screen.rows - 2) * kScreenMaxColumns;
  std::memmove(screen.chars[0].data(), screen.chars[1].data(), moved);
  std::memmove(screen.attrs[0].data(), screen.attrs[1].data(), moved);
  ScreenBlankRows(screen, screen.rows - 1, screen.rows - 1);
  ++screen.scrolls;
}

void ScreenLineEnd(ScreenState& screen) {
  if (screen.row >= screen.rows - 1) {
    ScreenScrollUp(screen);
    screen.row = screen.rows - 1;
  } else {
    ++screen.row;
  }
  screen.col = 1;
}

// A byte that takes a cell: a pending cursor wraps first.
void ScreenPutChar(ScreenState& screen, std::uint8_t c) {
  if (ScreenPending(screen)) ScreenLineEnd(screen);
  screen.chars[screen.row - 1][screen.col - 1] = c;
  screen.attrs[screen.row - 1][screen.col - 1] = screen.attr;
  ++screen.col;
}

void ScreenPutByte(ScreenState& screen, std::uint8_t c) {
  switch (c) {
    case 7:  // BEL: sounds, no move
      ++screen.bells;
      return;
    case 9:  // HT: blanks up to the next stop at 9, 17, ..., or the pending column
      do {
        ScreenPutChar(screen, ' ');
      } while ((screen.col - 1) % 8 != 0);
      return;
    case 10:  // LF
    case 13:  // CR: both end the line on this screen
      ScreenLineEnd(screen);
      return;
    case 11:  // VT: home
      screen.row = 1;
      screen.col = 1;
      return;
    case 12:  // FF: the scrolling rows blank, home
      ScreenBlankRows(screen, 1, screen.rows - 1);
      screen.row = 1;
      screen.col = 1;
      return;
    case 28:  // cursor right, on to the next row from the last column
      if (screen.col >= screen.columns) {
        if (screen.row <= screen.rows - 2) {
          ++screen.row;
          screen.col = 1;
        }
      } else {
        ++screen.col;
      }
      return;
    case 29:  // cursor left, back to the row above from the first column
      if (screen.col == 1) {
        if (screen.row >= 2 && screen.row <= screen.rows - 1) {
          --screen.row;
          screen.col = screen.columns;
        }
      } else {
        --screen.col;
      }
      return;
    case 30:  // cursor up within the scrolling rows
      if (screen.row >= 2 && screen.row <= screen.rows - 1) --screen.row;
      return;
    case 31:  // cursor down within the scrolling rows
      if (screen.row <= screen.rows - 2) ++screen.row;
      return;
    default:
      ScreenPutChar(screen, c);
      return;
  }
}

}  // namespace

void ScreenReset(ScreenState& screen) {
  screen.attr = 7;
  ScreenBlankRows(screen, 1, screen.rows);
  screen.row = 1;
  screen.col = 1;
  screen.scrolls = 0;
  screen.bells = 0;
}

void ScreenSetSize(ScreenState& screen, int rows, int columns) {
  assert((rows == 25 || rows == 43 || rows == 50) && (columns == 40 || columns == 80));
  screen.rows = rows;
  screen.columns = columns;
  ScreenReset(screen);
}

void ScreenPrint(ScreenState& screen, std::string_view text) {
  if (text.empty()) return;
  const std::size_t room = static_cast<std::size_t>(screen.columns + 1 - screen.col);
  if (text.size() > room && screen.col != 1) ScreenLineEnd(screen);
  for (char c : text) ScreenPutByte(screen, static_cast<std::uint8_t>(c));
  ScreenCheck(screen);
}

void ScreenPrintLine(ScreenState& screen, std::string_view text) {
  ScreenPrint(screen, text);
  ScreenLineEnd(screen);
  ScreenCheck(screen);
}

int ScreenRow(const ScreenState& screen) {
  if (!ScreenPending(screen)) return screen.row;
  return screen.row <= screen.rows - 2 ? screen.row + 1 : screen.rows - 1;
}

int ScreenColumn(const ScreenState& screen) { return ScreenPending(screen) ? 1 : screen.col; }

void ScreenLocate(ScreenState& screen, int row, int col) {
  if (row < 1 || row > screen.rows || col < 1 || col > screen.columns) {
    Fail(FailureCode::kIllegalFunctionCall, FailureSite::kConsole);
  }
  screen.row = row;
  screen.col = col;
  ScreenCheck(screen);
}

void ScreenColor(ScreenState& screen, int fg, int bg) {
  const bool keepFg = fg == kScreenKeep;
  const bool keepBg = bg == kScreenKeep;
  if ((!keepFg && (fg < 0 || fg > 31)) || (!keepBg && (bg < 0 || bg > 15))) {
    Fail(FailureCode::kIllegalFunctionCall, FailureSite::kConsole);
  }
  std::uint8_t attr = screen.attr;
  if (!keepFg) attr = static_cast<std::uint8_t>((attr & 0x70) | ScreenAttribute(fg, 0));
  if (!keepBg) attr = static_cast<std::uint8_t>((attr & 0x8F) | ((bg & 7) << 4));
  screen.attr = attr;
}

void ScreenClear(ScreenState& screen) {
  ScreenBlankRows(screen, 1, screen.rows);
  screen.row = 1;
  screen.col = 1;
}
