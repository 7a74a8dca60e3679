// The colour text console the converter draws on and reads the cursor from:
// 80x25 unless the picture asks for 40 columns or 43 or 50 rows. Rows 1 to
// rows - 1 scroll; the last row never scrolls and is reached only by
// ScreenLocate. Writing in the last column leaves the cursor pending one
// column past it.
#pragma once

#include <array>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string_view>

struct Picture;

/// The usual console, 80x25, and the largest one the cells have room for.
inline constexpr int kScreenRows = 25;
inline constexpr int kScreenColumns = 80;
inline constexpr int kScreenMaxRows = 50;
inline constexpr int kScreenMaxColumns = 80;

/// "Keep the current value": passed to ScreenColor for a colour number that
/// stays as it is, and to LocateCursor (which keeps any row or column below
/// 1) for a row or column that stays.
inline constexpr int kScreenKeep = INT_MIN;

/// One byte per cell, row by row: row r at [r - 1], column c at [c - 1], room
/// for the largest console so that no size allocates.
using ScreenCells = std::array<std::array<std::uint8_t, kScreenMaxColumns>, kScreenMaxRows>;

/// The console of one conversion.
struct ScreenState {
  ScreenCells chars{};  ///< character bytes
  ScreenCells attrs{};  ///< attribute bytes
  int rows = kScreenRows;        ///< rows of this console: 25, 43 or 50
  int columns = kScreenColumns;  ///< columns of this console: 40 or 80
  int row = 1;            ///< cursor row, 1-rows
  int col = 1;            ///< cursor column, 1-columns + 1; columns + 1 = pending
  std::uint8_t attr = 7;  ///< bits 0-3 fg, bits 4-6 bg, bit 7 blink
  std::uint32_t scrolls = 0;  ///< scrolls of the scrolling rows so far, for the view
  std::uint32_t bells = 0;    ///< bell bytes printed so far, for the view
  /// Where each row that scrolls off the top goes, or null: the picture of a
  /// conversion that keeps every row it drew (picture/picture.h).
  Picture* history = nullptr;
};

/// Blank cells in 7 on 0, cursor at (1, 1), counters at 0; the size and the
/// history kept.
void ScreenReset(ScreenState& screen);

/// A console of `rows` (25, 43 or 50) by `columns` (40 or 80), reset.
void ScreenSetSize(ScreenState& screen, int rows, int columns);

/// The fit rule on the whole text (a line end first when it does not fit
/// and the cursor is not in column 1), then each byte by the control table.
void ScreenPrint(ScreenState& screen, std::string_view text);

/// Puts `text` in the cells from the cursor on, as ScreenPrint would, for
/// bytes that all take a cell and that end within the row (the cursor is not
/// pending and at most reaches the pending column). No fit rule is needed there.
inline void ScreenPutCells(ScreenState& screen, std::string_view text) {
  std::memcpy(&screen.chars[screen.row - 1][screen.col - 1], text.data(), text.size());
  std::memset(&screen.attrs[screen.row - 1][screen.col - 1], screen.attr, text.size());
  screen.col += static_cast<int>(text.size());
}

/// ScreenPrint, then one line end.
void ScreenPrintLine(ScreenState& screen, std::string_view text);

/// The cursor row; while pending, the row the next character will land on.
int ScreenRow(const ScreenState& screen);

/// The cursor column; 1 while pending.
int ScreenColumn(const ScreenState& screen);

/// True while the cursor stands in the pending position, one past the last column.
inline bool ScreenPending(const ScreenState& screen) { return screen.col == screen.columns + 1; }

/// Moves the cursor to a row and a column of the console; "Illegal function
/// call" outside it.
void ScreenLocate(ScreenState& screen, int row, int col);

/// Foreground 0-31 and background 0-15, either kScreenKeep; the attribute of
/// later characters, scrolls and clears. "Illegal function call" outside.
void ScreenColor(ScreenState& screen, int fg, int bg);

/// All rows blank in the current attribute; cursor to (1, 1).
void ScreenClear(ScreenState& screen);

/// The attribute byte of a colour pair in the generated program's numbers.
inline std::uint8_t ScreenAttribute(int fg, int bg) {
  return static_cast<std::uint8_t>((fg & 15) | ((bg & 7) << 4) |
                                   ((fg & 16) << 3));
}
