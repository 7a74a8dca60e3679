// Cursor and erase controls. Their rules are this converter's own and differ
// from terminal conventions on purpose: a missing count is one but an
// explicit 0 moves nothing, moves stop at row 1 and the last scrolling row
// and at the first and last columns on one side only, and "H" sends a column
// past the last to column 1.
#include <string>

#include "common/failure.h"
#include "common/text.h"
#include "console/console.h"
#include "interpreter/interpreter.h"
#include "writer/writer.h"

namespace {

int ParamInt(std::string_view param) { return NearestInt(NumberValue(param)); }

void MoveTo(Interpreter& ip, int row, int col) { LocateCursor(ip, row, col); }

// Blanks drawn in 7 on 0; at most a row's are ever needed.
std::string_view Blanks(int count) {
  static const std::string blanks(kScreenMaxColumns, ' ');
  return std::string_view(blanks).substr(0, static_cast<std::size_t>(count));
}

}  // namespace

void EraseInLine(Interpreter& ip, std::string_view param) { EraseLine(ip, ParamInt(param)); }

void EraseLine(Interpreter& ip, int n) {
  const int col = ScreenColumn(ip.screen);
  const int row = ScreenRow(ip.screen);
  SetColor(ip, 7, 0);
  if (n == 0) {  // cursor to end of row
    PrintText(ip, Blanks(ip.screen.columns + 1 - col), 0);
  } else if (n == 1) {  // start of row to cursor
    MoveTo(ip, row, 1);
    PrintText(ip, Blanks(col), 0);
  } else if (n == 2) {  // whole row
    MoveTo(ip, row, 1);
    PrintText(ip, Blanks(ip.screen.columns), 0);
  }
  MoveTo(ip, row, col);
}

void BackTab(Interpreter& ip) {
  // Tab stops stand at 1, 9, ..., 73: from inside a band of eight columns to
  // its first column, from a stop to the stop before it.
  const int col = ScreenColumn(ip.screen);
  const int band = (col - 1) / 8;
  const int bandStart = band * 8 + 1;
  const int target = col != bandStart ? bandStart : (band > 0 ? bandStart - 8 : 1);
  MoveTo(ip, kScreenKeep, target);
}

void RestorePosition(Interpreter& ip) {
  // On the saved variables themselves: with nothing saved yet, the current
  // position is written into them and becomes the saved one.
  ++ip.interp.restores;
  LocateCursor(ip, ip.interp.savedRow, ip.interp.savedCol);
}

void SavePosition(Interpreter& ip) {
  ++ip.interp.saves;
  ip.interp.savedRow = ScreenRow(ip.screen);
  ip.interp.savedCol = ScreenColumn(ip.screen);
}

void LineFeeds(Interpreter& ip, std::string_view param) {
  if (param.empty()) {
    PrintText(ip, "\n", 0);
    return;
  }
  const int n = ParamInt(param);
  if (n < 0) Fail(FailureCode::kIllegalFunctionCall, FailureSite::kInterpreter);
  if (n == 0) return;
  // One text of n line feeds; the writer refuses it when it is too long.
  const std::string feeds(static_cast<std::size_t>(n), '\n');
  PrintText(ip, feeds, 0);
}

namespace {

// The moves once their target is known: each stops on one side only.
void MoveUpTo(Interpreter& ip, int row) { MoveTo(ip, row < 1 ? 1 : row, kScreenKeep); }
void MoveDownTo(Interpreter& ip, int row) {
  const int last = ip.screen.rows - 1;
  MoveTo(ip, row > last ? last : row, kScreenKeep);
}
void MoveRightTo(Interpreter& ip, int col) {
  MoveTo(ip, kScreenKeep, col > ip.screen.columns ? ip.screen.columns : col);
}
void MoveLeftTo(Interpreter& ip, int col) { MoveTo(ip, kScreenKeep, col < 1 ? 1 : col); }

}  // namespace

// The count is added to the position before it is rounded, by BASIC's rules.
void CursorUp(Interpreter& ip, std::string_view param) {
  const int row = ScreenRow(ip.screen);
  MoveUpTo(ip, param.empty() ? row - 1 : NearestInt(row - NumberValue(param)));
}

void CursorDown(Interpreter& ip, std::string_view param) {
  const int row = ScreenRow(ip.screen);
  MoveDownTo(ip, param.empty() ? row + 1 : NearestInt(row + NumberValue(param)));
}

void CursorRight(Interpreter& ip, std::string_view param) {
  const int col = ScreenColumn(ip.screen);
  MoveRightTo(ip, param.empty() ? col + 1 : NearestInt(col + NumberValue(param)));
}

void CursorLeft(Interpreter& ip, std::string_view param) {
  const int col = ScreenColumn(ip.screen);
  MoveLeftTo(ip, param.empty() ? col - 1 : NearestInt(col - NumberValue(param)));
}

void CursorUpBy(Interpreter& ip, int n) { MoveUpTo(ip, ScreenRow(ip.screen) - n); }
void CursorDownBy(Interpreter& ip, int n) { MoveDownTo(ip, ScreenRow(ip.screen) + n); }
void CursorRightBy(Interpreter& ip, int n) { MoveRightTo(ip, ScreenColumn(ip.screen) + n); }
void CursorLeftBy(Interpreter& ip, int n) { MoveLeftTo(ip, ScreenColumn(ip.screen) - n); }

void ClearControl(Interpreter& ip) {
  SetColor(ip, 7, 0);
  ClearScreen(ip);
}

void CursorHome(Interpreter& ip) { MoveTo(ip, 1, 1); }

void CursorPosition(Interpreter& ip, std::string_view param) {
  if (param.find(';') != std::string_view::npos) {
    const std::string_view rowField = TakeField(param, ';');
    const std::string_view colField = TakeField(param, ';');
    CursorTo(ip, ParamInt(rowField), ParamInt(colField));
    return;
  }
  // A row alone has no limit: below 1 keeps the row, past the last is refused.
  MoveTo(ip, ParamInt(param), 1);
}

void CursorTo(Interpreter& ip, int row, int col) {
  if (row < 1) row = 1;
  if (col < 1 || col > ip.screen.columns) col = 1;
  MoveTo(ip, row, col);
}
