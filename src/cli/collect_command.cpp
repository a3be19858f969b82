/*
 * Implements the collect sub-command, which reads an item list file and copies every listed item
 * into a CSV through the shared list-collection steps. run validates the arguments, checks the
 * save path, loads the key pool, imports the list and plans the run as fresh, continued or a retry
 * of failures. It then hands everything to collectListIntoCsv. Each step that fails prints its own
 * message and returns its exit status at once. Cheap argument and path errors are therefore
 * reported before any key pool or list is loaded.
 */
#include "cli/collect_command.h"

#include "collect/engine_context.h"
#include "cli/command_line.h"
#include "cli/exit_codes.h"
#include "cli/list_collection.h"
#include "collect/run_history.h"
#include "collect/run_messages.h"
#include "itemlist/item_list.h"
#include "itemlist/item_list_file.h"
#include "itemlist/list_messages.h"
#include "toolkit/gbk_codec.h"
#include "toolkit/operation_log.h"

namespace mirabex::cli {

std::string_view CollectCommand::summary() const {
  return "copy every item of an item list file into a Taobao Assistant CSV with its pictures";
}

void CollectCommand::printHelp(std::ostream& out) const {
  out << "usage: mirabex-cli collect --list FILE [--save PATH] [--fresh] [--no-report]\n"
         "                           [--skip-copied | --only-changed] [--options DIR]\n"
         "\n"
         "  --list FILE    item list file (GBK lines \"title||id||price||address\")\n"
         "                 (an item id listed more than once is copied once)\n"
      << saveOptionHelp()
      << "  --fresh        start over: without it, a run on the same list and save path that was\n"
         "                 interrupted is continued, and one that finished with failures retries those\n"
      << historyOptionHelp() << collectionHelpTail("the item list file cannot be read or holds no item");
}

int CollectCommand::run(const std::vector<std::string>& arguments, CommandContext& context) {
  const CommandLine line = parseCommandLine(arguments, {"--list", "--save", "--options"},
                                            {"--fresh", "--no-report", kHistoryFlags[0], kHistoryFlags[1]});
  if (line.help) {
    printHelp(context.out);
    return kExitOk;
  }
  // collect takes no bare words, but this is only reported when the parser itself found nothing
  // wrong, so a parser error is the one shown.
  if (line.error.empty() && !line.words.empty()) {
    context.err << "mirabex-cli collect: unexpected argument " << line.words.front() << "\n";
    return kExitUsage;
  }
  std::string problem = line.error;
  // historyFilterOf overwrites problem when both history flags are given; the missing --list
  // message is only used when no other problem was found.
  const HistoryFilter historyFilter = historyFilterOf(line, problem);
  if (!problem.empty() || !line.has("--list")) {
    context.err << "mirabex-cli collect: " << (problem.empty() ? "--list FILE is required" : problem)
                << "\nTry 'mirabex-cli collect --help'.\n";
    return kExitUsage;
  }

  const Text savePath = checkedSavePath("collect", line, context);
  // Both helpers print their own message before signalling refusal, with an empty path or true, so
  // only the exit status is left to give here.
  if (savePath.empty() || savePathHeldElsewhere("collect", savePath, context)) return kExitUsage;

  const Text optionsFolder = line.has("--options") ? commandLinePath(line.value("--options"))
                                                   : defaultOptionsFolder(context.runDirectory);
  EngineContext engine(optionsFolder, context.adjustHttp);
  // A failed load may carry a certificate refusal; that detail is printed first, then the general
  // key-pool message, both converted from GBK.
  if (!engine.loadKeyPool()) {
    if (const Text& refused = engine.keyPoolCertificateFailure(); !refused.empty()) {
      context.err << gbkToUtf8(refused) << "\n";
    }
    context.err << gbkToUtf8(keyPoolFailedMessage()) << "\n";
    return kExitNoKeys;
  }

  const Text listPath = commandLinePath(line.value("--list"));
  ItemList list;
  std::vector<Text> repeatedIds;
  // A negative result means the file could not be read. A readable file with no item is caught
  // below with the same status 4. repeatedIds receives each id that appeared more than once.
  if (importItemListFile(listPath, list, &repeatedIds) < 0) {
    context.err << "mirabex-cli collect: cannot read the item list " << gbkToUtf8(listPath) << "\n";
    return kExitNoItems;
  }
  // An id listed twice would be copied twice: the same listing twice in the seller's shop.
  for (const Text& itemId : repeatedIds) {
    const Text logLine = operationLogLine(context.clock->localNow(), alreadyListedMessage(itemId));
    // The last two characters of the operation log line are dropped and a newline is written in
    // their place; this assumes the line is at least two characters long.
    context.err << gbkToUtf8(logLine.substr(0, logLine.size() - 2)) << "\n";
  }
  if (list.count() == 0) {
    context.err << "mirabex-cli collect: the item list " << gbkToUtf8(listPath) << " holds no item\n";
    return kExitNoItems;
  }

  const std::vector<ItemRow> rows = list.rows();
  // Passing the rows lets plannedRun compare them with an interrupted run on the same save path,
  // and --fresh tells it to start anew; a nullopt plan has already been reported.
  const std::optional<RunPlan> plan =
      plannedRun("collect", savePath, &rows, line.has("--fresh"), listPath, engine, context);
  if (!plan) return kExitUsage;
  // The report is on unless --no-report is given, and the history source ties these copies to the
  // list file, so the history command can group them under it.
  const RunChoices choices{.copyReport = !line.has("--no-report"),
                           .historyFilter = historyFilter,
                           .historySource = listFileSource(listPath)};
  return collectListIntoCsv("collect", context, engine, list, *plan, choices);
}

}  // namespace mirabex::cli
