// The ANSI interpreter's state, and the object it works on: the writer's
// world with the interpreter's state beside it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "common/text.h"
#include "writer/writer_state.h"

/// What the interpreter holds between bytes.
struct InterpreterState {
  /// Empty = no sequence open. Inside one: a marker blank, then every byte
  /// since the ESC that opened it.
  TextBuffer escBuffer;
  int sgrFg = 0;     ///< foreground, 0-7 in the program's colour numbers
  int sgrBg = 0;     ///< background, 0-7
  bool sgrBold = false;   ///< bright foreground (+8)
  bool sgrBlink = false;  ///< blinking (+16)
  /// False until an "m" field takes effect: text before the picture's first
  /// colour is drawn in 7 on 0, the colours the program's header sets, so
  /// plain text art stays visible and the console shows what the program does.
  bool sgrSet = false;
  int savedRow = 0;  ///< saved cursor row; 0 until the first save or restore
  int savedCol = 0;  ///< saved cursor column; 0 likewise
  /// Saves and restores so far: whether a stretch of input used the saved
  /// position, for the conversion over threads.
  std::uint32_t saves = 0;
  std::uint32_t restores = 0;
};

/// Room for the escape buffer: the longest text and the marker blank.
inline constexpr std::size_t kInterpreterEscRoom = kTextMax + 1;

/// The interpreter's whole world: the writer's, and its own state.
struct Interpreter : Writer {
  InterpreterState interp;  ///< the open sequence, attribute and saved position

  /// Allocates the escape buffer's storage and the writer's (a write buffer
  /// of `outBuffer` bytes); the state is that of InterpreterReset.
  explicit Interpreter(std::size_t outBuffer);

  std::unique_ptr<char[]> escStorage;  ///< interp.escBuffer, kInterpreterEscRoom bytes
};

/// WriterReset, and no sequence open, the attribute at its start, no
/// position saved.
void InterpreterReset(Interpreter& ip);
