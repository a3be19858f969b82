#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "collect/collection_controller.h"
#include "collect/history_filter.h"
#include "collect/run_plan.h"
#include "settings/options.h"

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

// Help text of the commands that write a CSV: the --save lines, and everything from the --options line
// on, with `noItems` saying when exit status 4 is given.
std::string_view saveOptionHelp();
std::string collectionHelpTail(std::string_view noItems);

// Whether another run holds `savePath`: said on the error stream (true) before any request is made.
bool savePathHeldElsewhere(std::string_view commandName, const Text& savePath, CommandContext& context);

// How a command's run starts (see planRun): refused (said on the error stream, with the exit code
// kExitUsage returned in `exitCode`), or planned. A plan that goes on with an earlier run says so.
std::optional<RunPlan> plannedRun(std::string_view commandName, const Text& savePath,
                                  const std::vector<ItemRow>* rows, bool fresh, const Text& source,
                                  const EngineContext& engine, CommandContext& context);

// What the command line chose beside the plan: the copy report and what the copy history leaves out.
struct RunChoices {
  bool copyReport = true;  // a copy report beside the CSV (off with --no-report)
  HistoryFilter historyFilter = HistoryFilter::None;
  Text historySource;  // what the rows are recorded as coming from in the copy history
};

// The flags of the commands that write a CSV that choose what the copy history leaves out.
inline const std::vector<std::string> kHistoryFlags{"--skip-copied", "--only-changed"};
std::string_view historyOptionHelp();
// The filter the flags ask for; `problem` is set when they cannot go together.
HistoryFilter historyFilterOf(const CommandLine& line, std::string& problem);

// Runs one collection over `list` as `plan` says with the progress on the terminal, then prints the
// totals and where the CSV and the pictures went (and the copy report, unless it is turned off).
// Returns the exit code.
int collectListIntoCsv(std::string_view commandName, CommandContext& context, EngineContext& engine,
                       ItemList& list, const RunPlan& plan, const RunChoices& choices);

}  // namespace mirabex::cli
