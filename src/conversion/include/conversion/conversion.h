// One conversion: the whole state of turning one ANSI picture into one BASIC
// program, in one object that every routine is given explicitly, so that many
// conversions run at once in one process, on any threads. Its buffers are
// allocated once, when it is made: make it once (on the heap: it is large)
// and reuse it for input after input.
//
// The object is built in layers: the writer's world (writer/writer_state.h),
// extended by the interpreter's (interpreter/interpreter_state.h), extended
// here by the input, the decoder of its format and the program's header.
// Each layer's routines take the layer they work on, so the writer and the
// interpreter never see this header.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "formats/format_state.h"
#include "input/input.h"
#include "interpreter/interpreter_state.h"
#include "writer/writer.h"

/// The state of one conversion, its options, its input and output, and the
/// storage of its buffers. Not copied: ConversionSave takes a snapshot.
struct Conversion : Interpreter {
  ProgramHeader header;  ///< what the picture's record puts in the header; set before it
  InState in;            ///< where the input comes from
  FormatState format;    ///< the decoder of the input's format; ANSI reads none

  /// Allocates the buffers, the read and write buffers of the given sizes
  /// (smaller ones for a conversion that only reads memory and writes into
  /// memory); the state is that of ConversionReset, the options their
  /// defaults. Throws std::bad_alloc.
  explicit Conversion(std::size_t inBuffer = kInBuffer, std::size_t outBuffer = kOutBuffer);

  std::size_t inRoom;                 ///< bytes of inStorage
  std::unique_ptr<char[]> inStorage;  ///< in.buffer
};

/// Everything but the options back to a fresh conversion: texts empty, the
/// console blank in 7 on 0 with the cursor at (1, 1), the writer's line and
/// colours at their start and the rules of the options' form, no sequence
/// open, no position saved, the header empty, no input or output attached
/// (neither is closed), the input's format ANSI, the buffers kept.
void ConversionReset(Conversion& conv);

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

/// The numbers a conversion's further output depends on besides its
/// options, the input still to come, its texts' bytes and its saved
/// position; see ConversionKeyOf.
using ConversionKey = std::array<std::int64_t, 16>;

/// The key of `conv`: two conversions with the same options whose keys,
/// texts and saved positions agree write the same output for the same
/// bytes. Every field of the state parts is in it or in kKeyLeftOut.
ConversionKey ConversionKeyOf(const Conversion& conv);

/// A field of a state part that the key leaves out, and why.
struct ConversionLeftOut {
  const char* part;    ///< "screen", "writer" or "interp"
  std::size_t offset;  ///< the field's offset in its part
  const char* why;     ///< the reason
};

/// Every state field the key leaves out.
extern const ConversionLeftOut kKeyLeftOut[12];
