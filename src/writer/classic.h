// The classic program forms: programs that load and run on QBasic 1.1 and
// QuickBASIC 4.5 (--classic), and on GW-BASIC, BASICA and PC-BASIC (--gw).
//
// Both keep every line within 255 bytes, write control bytes inside a string
// literal as CHR$(n) joins and end the last line with CR LF. --gw numbers the
// lines, frees row 25 with KEY OFF and writes the statements GW-BASIC draws
// differently from the console in forms it draws the same way:
// - a LOCATE to column 80 while GW-BASIC may still hold the wrap of a
//   character written in column 80 (it keeps it through such a LOCATE) goes
//   to column 79 first;
// - GW-BASIC makes no line end before a PRINT whose string holds CR or LF,
//   counts only bytes 32-255 for the line end and makes none on row 25; where
//   the console made one and GW-BASIC would not, the program makes it itself,
//   with a LOCATE to the next row or a CHR$(10) first in the string;
// - on row 25 a character after column 80 is written over column 80 instead
//   of wrapping, and cursor up and down leave the row: such a PRINT ends
//   before the wrap, and those two moves, which do nothing on row 25 of the
//   console, are left out.
#pragma once

#include "writer/form.h"

/// The rules of --classic.
extern const FormRules kClassicRules;

/// The rules of --gw.
extern const FormRules kGwRules;
