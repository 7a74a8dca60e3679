// What sets one program form apart: its rules, a table of routines and
// texts picked once when the writer is reset, so that the drawing operations
// (writer/writer.h) never ask which form they write, nor does any other
// room (the parts, the program that scrolls, the notes); and the pieces
// every form's routines share. A new form is a new table (writer/writer.cpp
// lists it by its ProgramForm) with the routines it needs.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

#include "writer/writer_state.h"

/// A short statement (COLOR, LOCATE) being put together.
struct WriterShort {
  char text[40] = {};
  std::size_t size = 0;
};

/// The rules of one program form.
struct FormRules {
  /// The body may be converted over threads: nothing in it counts lines.
  bool threads;
  /// Numbered lines, GW-BASIC's statement forms and its measure of a
  /// program: its lines tokenized, beside its strings in one segment.
  bool numbered;
  /// The header's lines 3-5: which BASIC runs it, the empty line, the start.
  std::string_view runWith;
  std::string_view emptyLine;
  std::string_view start;
  /// Places the statement head + body + tail by the packing rule.
  void (*place)(Writer& w, std::string_view head, std::string_view body, std::string_view tail);
  /// Places a short statement.
  void (*placeShort)(Writer& w, const WriterShort& s);
  /// Places the PRINT statement of the pending text (not empty).
  void (*placePrint)(Writer& w);
  /// Adds `text` (not empty) to the pending text and draws it, writing the
  /// pending text out first wherever joining would draw differently.
  void (*addText)(Writer& w, std::string_view text);
  /// Of the first `n` bytes of `run` (each takes a cell and needs no escaping
  /// in any form), how many may join the pending text with no statement
  /// written; notes those. Null: all `n`.
  std::size_t (*runRoom)(Writer& w, std::string_view run, std::size_t n);
  /// Before a LOCATE to column `col`: places what the runtime needs first;
  /// true when the LOCATE must then carry its column. Null: nothing.
  bool (*beforeLocate)(Writer& w, int col);
  /// After a LOCATE or CLS moved the console's cursor. Null: nothing.
  void (*afterMove)(Writer& w);
  /// Writes a line of its own (a header line).
  void (*writeLine)(Writer& w, std::string_view text);
  /// The end of the program, after the last pending text. Null: nothing.
  void (*end)(Writer& w);
  /// The note for standard error on the classic BASICs' limits that the
  /// program breaks, naming the forms that keep them; "" when none. Null: none.
  std::string (*adviceNote)(const Writer& w);
  /// The note for standard error on the limits of its own BASIC that the
  /// program breaks; "" when none. Null: none.
  std::string (*limitNote)(const Writer& w);
  /// The note for standard error on a program written in parts; "" when it
  /// is one. Null: never in parts.
  std::string (*chainNote)(const Writer& w);
  /// Bytes one part of a program in parts may hold, in the form's own
  /// measure (writer/chain.h), which is also the most one program of its
  /// BASIC holds; 0: the form is never written in parts, and its BASIC
  /// holds a program of any size.
  std::size_t partBudget;
  /// The option that asks for the form, and its BASIC as messages name it;
  /// "" for the default form.
  std::string_view option = {};
  std::string_view basic = {};
  /// Its BASICs have SUBs, so that --sub may write the picture as one.
  bool subs = true;
  /// Its BASICs load programs by DOS names: a batch keeps a program's name
  /// within 8 characters before its extension.
  bool dosNames = false;
  /// The same form for QB64 (--qb64): these rules with QB64's own lines;
  /// null when the form's BASICs are no QB64.
  const FormRules* qb64 = nullptr;
  /// The header's line that turns blinking off for an iCE picture; "": the
  /// VGA's switch of the program's shape (ShapeRules::vgaBlinkOff).
  std::string_view blinkOff = {};
  /// The header names the window after the record's title (_TITLE).
  bool title = false;
  /// The palette in 24-bit colours (_PALETTECOLOR) rather than the nearest
  /// of the EGA's 64 (PALETTE).
  bool palette24 = false;
  /// --baud's waits with _DELAY rather than a loop on TIMER.
  bool delayWaits = false;
};

/// The rules of `form`.
const FormRules& WriterRulesOf(ProgramForm form);

/// The rules a program of `options` is written with, before any pacing:
/// its form's, or their QB64 variant with --qb64 where the form has one.
const FormRules& WriterRulesOf(const Options& options);

/// What the program is, picked once with its form: a whole program, or the
/// picture as one SUB of the user's own program (writer/sub.h).
struct ShapeRules {
  /// Lines before the header's; null: none.
  void (*begin)(Writer& w);
  /// The statements that turn blinking off on the VGA card for an iCE picture.
  std::string_view vgaBlinkOff;
  /// QB64's _TITLE, which names the window: only a whole program's own.
  bool title;
  /// After the program's end; null: nothing.
  void (*end)(Writer& w);
};

/// Appends a literal part to a short statement.
template <std::size_t N>
void WriterShortAdd(WriterShort& s, const char (&part)[N]) {
  std::memcpy(s.text + s.size, part, N - 1);
  s.size += N - 1;
}

/// Appends the number form of `n`: a blank or "-", then the digits.
void WriterShortNumber(WriterShort& s, int n);

/// A number as BASIC prints it: a blank or "-", then the digits.
std::string NumberText(int n);

/// The first line of every program and part: the mark the output guard
/// knows (files/files.h), the date and the version.
std::string WriterFirstLine(const Writer& w);

/// Writes the pending text out as its PRINT statement, if there is one.
void WriterFlushPending(Writer& w);

/// A byte the console puts in a cell, so that at the pending position it
/// wraps the same way alone as inside a longer PRINT.
inline bool WriterIsCharacterByte(unsigned char c) {
  return c <= 6 || c == 8 || (c >= 14 && c <= 27) || c >= 32;
}

/// How many more bytes the pending text may take before one PRINT of it
/// would begin with a line end the console never made.
std::size_t WriterPendingRoom(const Writer& w);

/// True when joining `text` to the pending text would make the program's
/// PRINT move differently from the console: a PRINT applies the fit rule
/// once to its whole string, the console to each text it is given.
bool WriterJoinWouldDiffer(const Writer& w, std::string_view text);
