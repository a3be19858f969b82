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
         "  --save PATH    CSV to write; the pictures go to the folder PATH without its extension\n"
         "                 (default: <program folder>/csv<Unix time>.csv)\n"
         "  --fresh        start over: without it, a run on the same list and save path that was\n"
         "                 interrupted is continued, and one that finished with failures retries those\n"
         "  --options DIR  folder holding options.ini and network.ini (default: <program folder>/options)\n"
         "\n"
         "Log lines go to stderr, the totals and the paths written to stdout.\n"
         "\n"
         "exit status:\n"
         "  0    the run completed, every item was copied with its pictures and the CSV written\n"
         "  1    the run did not complete\n"
         "  2    wrong arguments, a save path where the CSV cannot be written, or one another run holds\n"
         "  3    the key pool could not be loaded\n"
         "  4    the item list file cannot be read or holds no item\n"
         "  5    the run completed but its CSV could not be written (the rows went to a rescue file)\n"
         "  6    finished, but some items failed (the CSV holds the others) or some pictures\n"
         "       could not be stored (left out of their rows or kept remote)\n"
         "  130  interrupted (Ctrl+C, SIGTERM, SIGHUP, or a server that stayed down); no CSV was written,\n"
         "       the same command continues\n";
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
  EngineContext engine(optionsFolder);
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
