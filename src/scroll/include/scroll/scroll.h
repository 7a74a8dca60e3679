// A program that holds every row of the picture and lets its viewer scroll
// through them (--scroll): the program's header, a short viewer, and the rows
// as DATA, in every program form. The rows go into the program encoded in
// printable ASCII (attribute changes, runs of one cell, escaped bytes); the
// viewer decodes them once into a string array of runs and draws a screen of
// them at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "picture/picture.h"
#include "writer/writer.h"
#include "writer/writer_state.h"

/// What the scrolling program of a picture takes.
struct ScrollSize {
  std::uint64_t rows = 0;       ///< rows the program holds
  std::size_t programBytes = 0; ///< --classic: its text; --gw: about what GW-BASIC holds of it
  std::size_t stringBytes = 0;  ///< bytes of strings its rows take once decoded
  std::size_t lines = 0;        ///< lines of the program, the header's included
};

/// GW-BASIC: the program and the strings of its rows together, in the one
/// data segment (writer/classic_state.h: kGwProgramMax).
/// --classic: the text within one module (writer/chain.h: kClassicPartMax),
/// and the decoded rows within this much of the string space, which QBasic
/// and QuickBASIC keep in the one 64 KB segment of the program's data.
inline constexpr std::size_t kScrollClassicStrings = 40960;

/// The columns the viewer shows of each row: the screen's 80 at most. It
/// draws on the screen the picture was drawn on (Picture.screenRows).
inline constexpr int kScrollColumns = 80;

/// True when the form's BASIC bounds one program (its rules' budget), so
/// that the program of a picture must be measured to know it fits.
bool ScrollBounded(const Options& options);

/// What the program of `picture` takes with these options (their form).
ScrollSize ScrollMeasure(const Options& options, const Picture& picture);

/// What the program `w` has written so far adds to `size`: its lines, and
/// its bytes in the form's own measure.
void ScrollAddWritten(ScrollSize& size, const Writer& w);

/// "" when the program fits its form's BASIC; else why not, for a usage
/// error (the classic forms cannot chain a viewer into parts).
std::string ScrollFitError(const Options& options, const ScrollSize& size);

/// Writes the program through `w` (its options and form; reset, an output
/// attached): WriteHeader's lines with `header`, the viewer, the rows.
/// Without a header, the viewer and the rows follow the program `w` has
/// written (a paced drawing of the picture). Reads the picture's rows, which
/// may raise a read failure.
void ScrollWrite(Writer& w, const ProgramHeader* header, const Picture& picture);

/// The header's lines that come from the picture itself: iCE and the palette.
ProgramHeader ScrollHeaderOf(const Picture& picture);
