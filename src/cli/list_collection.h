#pragma once

#include <string_view>

#include "cli/command.h"
#include "cli/command_line.h"

namespace mirabex {
class EngineContext;
class ItemList;
}  // namespace mirabex

namespace mirabex::cli {

// The --save path (or the default one), checked before any request so that a path that cannot take
// the CSV costs nothing. An empty result means the command must end with kExitUsage; the reason is
// already on the error stream.
Text checkedSavePath(std::string_view commandName, const CommandLine& line, CommandContext& context);

// Runs one collection over `list` into `savePath` (from checkedSavePath) with the progress on the
// terminal, then prints the totals and where the CSV and the pictures went. Returns the exit code.
int collectListIntoCsv(std::string_view commandName, const Text& savePath, CommandContext& context,
                       EngineContext& engine, ItemList& list);

}  // namespace mirabex::cli
