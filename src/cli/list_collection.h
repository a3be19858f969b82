#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "collect/collection_controller.h"
#include "collect/history_filter.h"
#include "collect/run_journal.h"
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

// How a command runs its collection: fresh, or going on with the journal of an earlier run on the
// save path, whose settings it then keeps.
struct CollectionStart {
  StartMode mode = StartMode::Fresh;
  Text source;                      // what the list was made from, kept with the journal
  std::optional<Options> settings;  // the earlier run's; the loaded options when none
  HistoryFilter historyFilter = HistoryFilter::None;
  Text historySource;  // what the rows are recorded as coming from in the copy history
};

// The flags of the commands that write a CSV that choose what the copy history leaves out.
inline const std::vector<std::string> kHistoryFlags{"--skip-copied", "--only-changed"};
std::string_view historyOptionHelp();
// The filter the flags ask for; `problem` is set when they cannot go together.
HistoryFilter historyFilterOf(const CommandLine& line, std::string& problem);

// The settings an earlier run started with, or, when its journal could not keep them whole, the
// loaded ones in the earlier run's CSV layout.
Options earlierSettings(const RunJournalState& earlier, const Options& loaded);

// Runs one collection over `list` into `savePath` (from checkedSavePath) with the progress on the
// terminal, then prints the totals and where the CSV and the pictures went. Returns the exit code.
int collectListIntoCsv(std::string_view commandName, const Text& savePath, CommandContext& context,
                       EngineContext& engine, ItemList& list, const CollectionStart& start = {});

}  // namespace mirabex::cli
