// What the statement writer works on: the options, the program form's rules,
// the texts, the console, the writer's own state and the output, in one
// object. The interpreter's object extends it, and the conversion's extends
// that, so one conversion is one object passed explicitly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "common/options.h"
#include "common/text.h"
#include "console/console.h"
#include "writer/classic_state.h"
#include "writer/output.h"

struct ChainOutput;
struct FormRules;
struct ShapeRules;

/// What the writer holds between statements.
struct WriterState {
  std::size_t outLineLength = 0;  ///< statements on the current line, no separators; 0 = none yet
  TextBuffer pendingText;  ///< drawn but not yet written, escaped for a literal
  std::size_t pendingRaw = 0;  ///< bytes of pendingText before escaping
  int pendingStartCol = 1;  ///< console column (1-81) where pendingText began
  /// Foreground of the last COLOR that carried one; -1 = none yet. The header
  /// leaves the program at COLOR 7, 0: starting below every colour, the first
  /// request always writes its foreground, also a 0.
  int lastFg = -1;
  int lastBg = 0;  ///< background of the last COLOR that carried one
  ClassicState classic;  ///< the classic forms' lines and GW-BASIC's state; the limits broken
};

/// --baud: where the input stands, for the waits of a paced program. Set by
/// the owner of the input and the interpreter, read only by the paced rules.
struct WriterPace {
  const std::string_view* text = nullptr;  ///< the run the interpreter is in, as it advances
  const char* start = nullptr;             ///< where that run began
  std::uint64_t base = 0;                  ///< the input's offset of its start; the bytes so far
  std::int64_t lastMs = 0;                 ///< the time of the last wait, in milliseconds
  std::size_t waits = 0;                   ///< waits written
  const FormRules* baseRules = nullptr;    ///< the form's own rules, which the paced ones wrap
};

/// Room for the pending text: the longest text and a whole last copy block.
inline constexpr std::size_t kWriterPendingRoom = kTextMax + 32;

/// The statement writer's whole world. Not copied: the conversion's snapshot
/// copies the state parts.
struct Writer {
  Options options;                   ///< set by the owner; kept by WriterReset
  const FormRules* rules = nullptr;  ///< the rules of options.form, picked by WriterReset
  const ShapeRules* shape = nullptr;  ///< a whole program or a SUB, picked by WriterReset
  TextStore text;                    ///< the store every text of the conversion shares
  ScreenState screen;                ///< the console the picture is drawn on
  WriterState writer;                ///< the writer's line, colours and pending text
  OutState out;                      ///< where the program goes
  WriterPace pace;                   ///< --baud: where the input stands
  /// Where the further parts go when the program may be chained; null: it
  /// is written whole. Attached with the output.
  const ChainOutput* chain = nullptr;

  /// Allocates the pending text's storage and a write buffer of `outBuffer`
  /// bytes (at least 128); the state is that of WriterReset. Throws
  /// std::bad_alloc.
  explicit Writer(std::size_t outBuffer);
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  std::unique_ptr<char[]> pendingStorage;  ///< writer.pendingText, kWriterPendingRoom bytes
  std::size_t outRoom;                     ///< bytes of outStorage
  std::unique_ptr<char[]> outStorage;      ///< out.buffer
};

/// Everything but the options and the storage back to a fresh start: the
/// texts empty, the console blank in 7 on 0 with the cursor at (1, 1), the
/// writer's line and colours at their start, no output attached (none is
/// closed) and no chain, and the rules of options.form and options.subName.
void WriterReset(Writer& w);
