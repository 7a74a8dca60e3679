// Cursor and erase controls. Their rules are this converter's own and differ
// from terminal conventions on purpose: a missing count is one but an
// explicit 0 moves nothing, moves stop at rows 1 and 24 and columns 1 and 80
// on one side only, and "H" sends a column past 80 to column 1.
#include <string>

#include "common/failure.h"
#include "common/text.h"
#include "console/console.h"
#include "interpreter/interpreter.h"
#include "writer/writer.h"

namespace {

int ParamInt(std::string_view param) { return NearestInt(NumberValue(param)); }

void MoveTo(Conversion& conv, int row, int col) { LocateCursor(conv, row, col); }

// Blanks drawn in 7 on 0; at most 80 are ever needed.
std::string_view Blanks(int count) {
  static const std::string blanks(kScreenColumns, ' ');
  return std::string_view(blanks).substr(0, static_cast<std::size_t>(count));
}

}  // namespace

void EraseInLine(Conversion& conv, std::string_view param) {
  const int col = ScreenColumn(conv.screen);
  const int n = ParamInt(param);
  const int row = ScreenRow(conv.screen);
  SetColor(conv, 7, 0);
  if (n == 0) {  // cursor to end of row
    PrintText(conv, Blanks(kScreenColumns + 1 - col), 0);
  } else if (n == 1) {  // start of row to cursor
    MoveTo(conv, row, 1);
    PrintText(conv, Blanks(col), 0);
  } else if (n == 2) {  // whole row
    MoveTo(conv, row, 1);
    PrintText(conv, Blanks(kScreenColumns), 0);
  }
  MoveTo(conv, row, col);
}

void BackTab(Conversion& conv) {
  // Tab stops stand at 1, 9, ..., 73: from inside a band of eight columns to
  // its first column, from a stop to the stop before it.
  const int col = ScreenColumn(conv.screen);
  const int band = (col - 1) / 8;
  const int bandStart = band * 8 + 1;
  const int target = col != bandStart ? bandStart : (band > 0 ? bandStart - 8 : 1);
  MoveTo(conv, kScreenKeep, target);
}

void RestorePosition(Conversion& conv) {
  // On the saved variables themselves: with nothing saved yet, the current
  // position is written into them and becomes the saved one.
  ++conv.interp.restores;
  LocateCursor(conv, conv.interp.savedRow, conv.interp.savedCol);
}

void SavePosition(Conversion& conv) {
  ++conv.interp.saves;
  conv.interp.savedRow = ScreenRow(conv.screen);
  conv.interp.savedCol = ScreenColumn(conv.screen);
}

void LineFeeds(Conversion& conv, std::string_view param) {
  if (param.empty()) {
    PrintText(conv, "\n", 0);
    return;
  }
  const int n = ParamInt(param);
  if (n < 0) Fail(FailureCode::kIllegalFunctionCall, FailureSite::kInterpreter);
  if (n == 0) return;
  // One text of n line feeds; the writer refuses it when it is too long.
  const std::string feeds(static_cast<std::size_t>(n), '\n');
  PrintText(conv, feeds, 0);
}

void CursorUp(Conversion& conv, std::string_view param) {
  int row = ScreenRow(conv.screen);
  row = param.empty() ? row - 1 : NearestInt(row - NumberValue(param));
  if (row < 1) row = 1;
  MoveTo(conv, row, kScreenKeep);
}

void CursorDown(Conversion& conv, std::string_view param) {
  int row = ScreenRow(conv.screen);
  row = param.empty() ? row + 1 : NearestInt(row + NumberValue(param));
  if (row > 24) row = 24;
  MoveTo(conv, row, kScreenKeep);
}

void CursorRight(Conversion& conv, std::string_view param) {
  int col = ScreenColumn(conv.screen);
  col = param.empty() ? col + 1 : NearestInt(col + NumberValue(param));
  if (col > kScreenColumns) col = kScreenColumns;
  MoveTo(conv, kScreenKeep, col);
}

void CursorLeft(Conversion& conv, std::string_view param) {
  int col = ScreenColumn(conv.screen);
  col = param.empty() ? col - 1 : NearestInt(col - NumberValue(param));
  if (col < 1) col = 1;
  MoveTo(conv, kScreenKeep, col);
}

void ClearControl(Conversion& conv) {
  SetColor(conv, 7, 0);
  ClearScreen(conv);
}

void CursorHome(Conversion& conv) { MoveTo(conv, 1, 1); }

void CursorPosition(Conversion& conv, std::string_view param) {
  if (param.find(';') != std::string_view::npos) {
    const std::string_view rowField = TakeField(param, ';');
    const std::string_view colField = TakeField(param, ';');
    int row = ParamInt(rowField);
    int col = ParamInt(colField);
    if (row < 1) row = 1;
    if (col < 1 || col > kScreenColumns) col = 1;
    MoveTo(conv, row, col);
    return;
  }
  // A row alone has no limit: below 1 keeps the row, above 25 is refused.
  MoveTo(conv, ParamInt(param), 1);
}
