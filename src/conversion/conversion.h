// One conversion: the whole state of turning one ANSI picture into one BASIC
// program, in one object that every routine is given explicitly, so that many
// conversions run at once in one process, on any threads. Its buffers are
// allocated once, when it is made: make it once (on the heap: it is large)
// and reuse it for input after input.
//
// This header is the object alone; the writer and the interpreter read its
// fields. The routines that run a whole conversion are in conversion/convert.h.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "common/text.h"
#include "console/console.h"
#include "input/input.h"
#include "interpreter/interpreter_state.h"
#include "writer/output.h"
#include "writer/writer_state.h"

/// The state of one conversion, its options, its input and output, and the
/// storage of its buffers. Not copied: ConversionSave takes a snapshot.
struct Conversion {
  // The options: set by the owner, kept by ConversionReset. A new option is a
  // plain field here; ConversionCopyOptions and ConversionKeyOf bind every
  // field by name and do not compile until it is placed in both.
  bool allowMultiple = true;  ///< pack statements into lines; false: one per line
  bool allowColor = true;     ///< write COLOR statements; false: leave them out
  ProgramForm form = ProgramForm::kDefault;  ///< the program's form: default, --classic or --gw
  bool iceColors = false;     ///< iCE picture: the program turns blinking off (bright backgrounds)
  bool qb64 = false;          ///< QB64 forms: _BLINK OFF for the blink switch, a _TITLE line
  std::string headerCredit;   ///< header line 2 naming the picture's makers; "" = the usual line
  std::string headerTitle;    ///< the picture's title, for _TITLE with qb64; "" = none

  // The state: what the output still to come depends on, besides the input.
  TextStore text;           ///< the store the texts below share
  ScreenState screen;       ///< the console the picture is drawn on
  WriterState writer;       ///< the statement writer's line, colours and pending text
  InterpreterState interp;  ///< the open sequence, attribute and saved position

  InState in;    ///< where the input comes from
  OutState out;  ///< where the program goes

  // The storage of the buffers above, allocated once.
  std::unique_ptr<char[]> pendingStorage;  ///< writer.pendingText, kWriterPendingRoom bytes
  std::unique_ptr<char[]> escStorage;      ///< interp.escBuffer, kInterpreterEscRoom bytes
  std::size_t inRoom;                      ///< bytes of inStorage
  std::unique_ptr<char[]> inStorage;       ///< in.buffer
  std::size_t outRoom;                     ///< bytes of outStorage, at least 128
  std::unique_ptr<char[]> outStorage;      ///< out.buffer

  /// Allocates the buffers, the read and write buffers of the given sizes
  /// (smaller ones for a conversion that only reads memory and writes into
  /// memory); the state is that of ConversionReset, the options their
  /// defaults. Throws std::bad_alloc.
  explicit Conversion(std::size_t inBuffer = kInBuffer, std::size_t outBuffer = kOutBuffer);
  Conversion(const Conversion&) = delete;
  Conversion& operator=(const Conversion&) = delete;
};

/// Everything but the options back to a fresh conversion: texts empty, the
/// console blank in 7 on 0 with the cursor at (1, 1), the writer's line and
/// colours at their start, no sequence open, no position saved, no input or
/// output attached (neither is closed), the buffers kept.
void ConversionReset(Conversion& conv);

/// Copies the options of `from` (every field above the state) into `to`.
void ConversionCopyOptions(Conversion& to, const Conversion& from);

/// The state part of a conversion, copied: the texts' bytes as strings, so a
/// snapshot costs what the texts hold, not their room.
struct ConversionSnapshot {
  TextStore text;           ///< as in Conversion
  ScreenState screen;       ///< as in Conversion
  WriterState writer;       ///< as in Conversion; its pendingText points nowhere useful
  InterpreterState interp;  ///< as in Conversion; its escBuffer likewise
  std::string pending;      ///< the bytes of writer.pendingText
  std::string esc;          ///< the bytes of interp.escBuffer
};

/// Copies the state part of `conv` into `snapshot`.
void ConversionSave(const Conversion& conv, ConversionSnapshot& snapshot);

/// Puts the state part of `snapshot` into `conv`; its texts keep their storage.
void ConversionRestore(Conversion& conv, const ConversionSnapshot& snapshot);

/// The numbers a conversion's further output depends on besides the input
/// still to come, its texts' bytes and its saved position; see ConversionKeyOf.
using ConversionKey = std::array<std::int64_t, 19>;

/// The key of `conv`. Every field of the conversion and of its state parts is
/// bound here by name, so a field added anywhere does not compile until it is
/// placed in the key or left out below with its reason.
inline ConversionKey ConversionKeyOf(const Conversion& conv) {
  [[maybe_unused]] const auto& [allowMultiple, allowColor, form, iceColors, qb64, headerCredit,
                                headerTitle, text, screen, writer, interp, in, out, pendingStorage,
                                escStorage, inRoom, inStorage, outRoom, outStorage] = conv;
  [[maybe_unused]] const auto& [storeUsed] = text;
  [[maybe_unused]] const auto& [chars, attrs, row, col, attr, scrolls, bells] = screen;
  [[maybe_unused]] const auto& [outLineLength, pendingText, pendingRaw, pendingStartCol, lastFg,
                                lastBg, classic] = writer;
  [[maybe_unused]] const auto& [escBuffer, sgrFg, sgrBg, sgrBold, sgrBlink, sgrSet, savedRow,
                                savedCol, saves, restores] = interp;
  // Left out: the options of the header (iCE, QB64 forms, credit, title),
  // which is written before any input is converted; the cells, and the
  // scroll and bell counts, which only the live view reads (it never runs
  // over threads); the texts' bytes and the saved
  // position, compared on their own (a picture often saves a position early
  // and never restores it); the input, the output and the storage, which are
  // where bytes come from and go, not state. The column where the pending
  // text began counts only while there is one. The classic forms never run
  // over threads; in the default form their state holds only the limits the
  // program breaks, which the commit of a chunk merges.
  const bool pending = !pendingText.empty();
  return {allowMultiple,
          allowColor,
          static_cast<std::int64_t>(form),
          row,
          col,
          attr,
          static_cast<std::int64_t>(outLineLength),
          static_cast<std::int64_t>(pendingText.size()),
          static_cast<std::int64_t>(pendingRaw),
          pending ? pendingStartCol : 0,
          lastFg,
          lastBg,
          static_cast<std::int64_t>(escBuffer.size()),
          sgrFg,
          sgrBg,
          sgrBold,
          sgrBlink,
          sgrSet,
          static_cast<std::int64_t>(storeUsed)};
}
