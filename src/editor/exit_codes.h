// The editor's exit codes, the one place they are named (docs/exit-codes.md
// says what each means to a user).
#pragma once

const int EXIT_OK = 0;            // the map was saved
const int EXIT_START_FAILED = 1;  // nothing was started; the map file is untouched
const int EXIT_SAVE_FAILED = 2;   // the map could not be saved; a recovery copy was tried
