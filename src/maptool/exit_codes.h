// The map tool's exit codes, the one place they are named (docs/maptool.md
// lists them). Every command exits by these; diff, merge and review keep
// diff's 0 same, 1 different, 2 trouble beside EXIT_USAGE.
#pragma once

const int EXIT_DONE = 0;         // the command did what it was asked
const int EXIT_REFUSED = 1;      // an input that could not be read or was refused
const int EXIT_NOT_WRITTEN = 2;  // the output could not be written
const int EXIT_USAGE = 129;      // bad usage, as git's commands exit: never read as "different"

const int EXIT_SAME = 0;       // diff: equal maps; merge: clean (or every conflict taken)
const int EXIT_DIFFERENT = 1;  // diff: the maps differ; merge: conflicts left
const int EXIT_TROUBLE = 2;    // an input not read, an output not written
