#pragma once

namespace mirabex::app {

// Hands freed heap pages back to the system; the window calls it on a timer so that a long session
// with many runs does not keep its peak memory.
void trimWorkingSet();

// Pins every thread of the process to the first processor; threads started later inherit it.
// Returns how many threads were pinned.
int pinProcessToFirstProcessor();

}  // namespace mirabex::app
