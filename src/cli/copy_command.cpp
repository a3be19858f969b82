/*
 * Implements the copy sub-command: it gathers the items found at one address in the chosen mode,
 * or reuses the items an earlier run on the same save path gathered, and copies them into a CSV
 * through collectListIntoCsv. Arguments, the save path and the key pool are checked first.
 * plannedRun is then called without rows to learn whether an earlier run goes on. Only when it
 * does not is the address gathered and plannedRun called a second time with the new rows.
 */
#include "cli/copy_command.h"

#include <string>

#include "cli/address_gathering.h"
#include "collect/engine_context.h"
#include "cli/command_line.h"
#include "cli/exit_codes.h"
#include "cli/list_collection.h"
#include "collect/run_history.h"
#include "collect/run_messages.h"
#include "itemlist/item_list.h"
#include "toolkit/gbk_codec.h"

namespace mirabex::cli {

std::string_view CopyCommand::summary() const {
  return "copy a single item, a shop category or a whole shop into a Taobao Assistant CSV";
}

void CopyCommand::printHelp(std::ostream& out) const {
  out << "usage: mirabex-cli copy --mode MODE ADDRESS [--save PATH] [--fresh] [--no-report]\n"
         "                        [--skip-copied | --only-changed] [--options DIR]\n"
         "\n"
      << kModeHelp << saveOptionHelp()
      << "  --fresh        start over: without it, a copy of the same address to the same save path\n"
         "                 that was interrupted is continued (without gathering the items again), and\n"
         "                 one that finished with failures retries those\n"
      << historyOptionHelp() << collectionHelpTail("no item was found at the address");
}

int CopyCommand::run(const std::vector<std::string>& arguments, CommandContext& context) {
  const CommandLine line = parseCommandLine(arguments, {"--mode", "--save", "--options"},
                                            {"--fresh", "--no-report", kHistoryFlags[0], kHistoryFlags[1]});
  if (line.help) {
    printHelp(context.out);
    return kExitOk;
  }
  std::string problem = line.error;
  const HistoryFilter historyFilter = historyFilterOf(line, problem);
  // The mode and address are only checked once the options themselves were accepted, so a single
  // problem is printed.
  if (problem.empty()) problem = modeAndAddressProblem(line);
  if (!problem.empty()) {
    context.err << "mirabex-cli copy: " << problem << "\nTry 'mirabex-cli copy --help'.\n";
    return kExitUsage;
  }

  const Text savePath = checkedSavePath("copy", line, context);
  if (savePath.empty() || savePathHeldElsewhere("copy", savePath, context)) return kExitUsage;

  const Text optionsFolder = line.has("--options") ? commandLinePath(line.value("--options"))
                                                   : defaultOptionsFolder(context.runDirectory);
  EngineContext engine(optionsFolder, context.adjustHttp);
  // Without keys nothing can be collected, so the crawl would be wasted.
  if (!engine.loadKeyPool()) {
    if (const Text& refused = engine.keyPoolCertificateFailure(); !refused.empty()) {
      context.err << gbkToUtf8(refused) << "\n";
    }
    context.err << gbkToUtf8(keyPoolFailedMessage()) << "\n";
    return kExitNoKeys;
  }

  const bool fresh = line.has("--fresh");
  // The source text is the mode's number, a space and the address as GBK, so a mode numbered 1
  // with address "x" gives "1 x"; this text is what plannedRun is given as the run's source.
  const Text source =
      std::to_string(static_cast<int>(addressModeOfLine(line))) + " " + utf8ToGbk(line.words.front());
  const RunChoices choices{
      .copyReport = !line.has("--no-report"),
      .historyFilter = historyFilter,
      .historySource = addressSource(addressModeOfLine(line), utf8ToGbk(line.words.front()))};
  ItemList list;
  // The same copy again goes on with the items its earlier run gathered instead of gathering anew,
  // so that its rows and the new ones make one list.
  if (std::optional<RunPlan> earlier = plannedRun("copy", savePath, nullptr, fresh, source, engine, context);
      !earlier) {
    return kExitUsage;
  } else if (earlier->goesOn()) {
    // The earlier rows are moved into the still-empty list, so the continued run works on exactly
    // what was gathered before.
    list.appendRows(std::move(earlier->earlierRows));
    return collectListIntoCsv("copy", context, engine, list, *earlier, choices);
  }
  const GatherOutcome gathered =
      gatherFromAddress(utf8ToGbk(line.words.front()), addressModeOfLine(line), list, engine, context);
  // Gathering itself can be stopped by Ctrl+C; nothing has been written by then, so the command
  // ends with status 130.
  if (gathered.interrupted) {
    context.err << "mirabex-cli copy: stopped; nothing was written\n";
    return kExitInterrupted;
  }
  if (list.count() == 0) {
    context.err << "mirabex-cli copy: no item was found at " << line.words.front() << "\n";
    return kExitNoItems;
  }

  // The number of gathered items goes to out with the other results before the copying starts.
  context.out << "找到宝贝： " << list.count() << "\n";
  const std::vector<ItemRow> rows = list.rows();
  // Planning again with the gathered rows lets plannedRun warn when an interrupted run on this
  // path copied a different list.
  const std::optional<RunPlan> plan = plannedRun("copy", savePath, &rows, fresh, source, engine, context);
  if (!plan) return kExitUsage;
  return collectListIntoCsv("copy", context, engine, list, *plan, choices);
}

}  // namespace mirabex::cli
