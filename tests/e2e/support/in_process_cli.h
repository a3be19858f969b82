#pragma once

#include <atomic>
#include <sstream>
#include <string>
#include <vector>

#include "toolkit/gbk_text.h"

namespace mirabex::testing {

// Runs mirabex-cli inside the test process, as a terminal would start it from `runDirectory`:
// `out` and `err` are emptied first and then hold what the command printed.
int runCliInProcess(const std::vector<std::string>& arguments, const Text& runDirectory, std::ostringstream& out,
                    std::ostringstream& err, const std::atomic<bool>* interrupted = nullptr);

}  // namespace mirabex::testing
