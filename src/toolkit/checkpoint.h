#pragma once

#include <functional>

namespace mirabex {

// The gate a run's work passes before each step that touches the network, the disk or the log:
// it waits while the run is paused and gives false once the run is stopped. So a pause never
// holds a transfer open, and a stop ends the work at its next step.
using Checkpoint = std::function<bool()>;

}  // namespace mirabex
