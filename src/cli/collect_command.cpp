#include "cli/collect_command.h"

#include "collect/engine_context.h"
#include "cli/command_line.h"
#include "cli/exit_codes.h"
#include "cli/list_collection.h"
#include "collect/run_journal.h"
#include "itemlist/item_list.h"
#include "itemlist/item_list_file.h"
#include "toolkit/gbk_codec.h"
#include "toolkit/operation_log.h"

namespace mirabex::cli {

std::string_view CollectCommand::summary() const {
  return "copy every item of an item list file into a Taobao Assistant CSV with its pictures";
}

void CollectCommand::printHelp(std::ostream& out) const {
  out << "usage: mirabex-cli collect --list FILE [--save PATH] [--fresh] [--options DIR]\n"
         "\n"
         "  --list FILE    item list file (GBK lines \"title||id||price||address\")\n"
         "                 (an item id listed more than once is copied once)\n"
      << saveOptionHelp()
      << "  --fresh        start over: without it, a run on the same list and save path that was\n"
         "                 interrupted is continued, and one that finished with failures retries those\n"
      << collectionHelpTail("the item list file cannot be read or holds no item");
}

int CollectCommand::run(const std::vector<std::string>& arguments, CommandContext& context) {
  const CommandLine line = parseCommandLine(arguments, {"--list", "--save", "--options"}, {"--fresh"});
  if (line.help) {
    printHelp(context.out);
    return kExitOk;
  }
  if (line.error.empty() && !line.words.empty()) {
    context.err << "mirabex-cli collect: unexpected argument " << line.words.front() << "\n";
    return kExitUsage;
  }
  if (!line.error.empty() || !line.has("--list")) {
    context.err << "mirabex-cli collect: " << (line.error.empty() ? "--list FILE is required" : line.error)
                << "\nTry 'mirabex-cli collect --help'.\n";
    return kExitUsage;
  }

  const Text savePath = checkedSavePath("collect", line, context);
  if (savePath.empty() || savePathHeldElsewhere("collect", savePath, context)) return kExitUsage;

  const Text optionsFolder = line.has("--options") ? commandLinePath(line.value("--options"))
                                                   : defaultOptionsFolder(context.runDirectory);
  EngineContext engine(optionsFolder, context.adjustHttp);
  if (!engine.loadKeyPool()) {
    context.err << gbkToUtf8(keyPoolFailedMessage()) << "\n";
    return kExitNoKeys;
  }

  const Text listPath = commandLinePath(line.value("--list"));
  ItemList list;
  std::vector<Text> repeatedIds;
  if (importItemListFile(listPath, list, &repeatedIds) < 0) {
    context.err << "mirabex-cli collect: cannot read the item list " << gbkToUtf8(listPath) << "\n";
    return kExitNoItems;
  }
  // An id listed twice would be copied twice: the same listing twice in the seller's shop.
  for (const Text& itemId : repeatedIds) {
    const Text logLine = operationLogLine(context.clock->localNow(), alreadyListedMessage(itemId));
    context.err << gbkToUtf8(logLine.substr(0, logLine.size() - 2)) << "\n";
  }
  if (list.count() == 0) {
    context.err << "mirabex-cli collect: the item list " << gbkToUtf8(listPath) << " holds no item\n";
    return kExitNoItems;
  }

  CollectionStart start{.mode = line.has("--fresh") ? StartMode::Fresh : StartMode::Continue,
                        .source = listPath,
                        .settings = std::nullopt};
  if (start.mode == StartMode::Continue) {
    // Going on with an earlier run keeps its settings, so that its rows and the new ones agree.
    if (const RunJournalState earlier = readRunJournal(savePath); earlier.present) {
      if (earlier.runFileDamaged) {
        context.err << "mirabex-cli collect: the journal's run.ini in " << gbkToUtf8(runJournalFolder(savePath))
                    << " is damaged; the run is taken from the journal's list and records\n";
      }
      if (earlier.sameItems(list.rows())) {
        start.settings = earlierSettings(earlier, engine.options());
      } else {
        context.err << "mirabex-cli collect: the interrupted run on this save path copied another list; "
                       "starting over\n";
      }
    }
  }
  return collectListIntoCsv("collect", savePath, context, engine, list, start);
}

}  // namespace mirabex::cli
