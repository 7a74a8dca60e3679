// --baud: the drawing program paced at the input's rate. Each form's rules
// are wrapped: before a statement, when the input has come far enough since
// the last wait, a line of its own waits until the time those bytes would
// have taken to arrive (QB64's _DELAY with --qb64, else a TIMER loop that
// passes midnight); a key pressed during a wait skips the waits after it.
#pragma once

#include "writer/form.h"

/// The rules of `base` (a form's own), paced: its statements placed after
/// the waits, through the writer's pace.baseRules, which must be `base`.
FormRules PaceRules(const FormRules& base);
