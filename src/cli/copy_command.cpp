#include "cli/copy_command.h"

#include <string>

#include "cli/address_gathering.h"
#include "collect/engine_context.h"
#include "cli/command_line.h"
#include "cli/exit_codes.h"
#include "cli/list_collection.h"
#include "collect/run_journal.h"
#include "itemlist/item_list.h"
#include "toolkit/gbk_codec.h"

namespace mirabex::cli {

std::string_view CopyCommand::summary() const {
  return "copy a single item, a shop category or a whole shop into a Taobao Assistant CSV";
}

void CopyCommand::printHelp(std::ostream& out) const {
  out << "usage: mirabex-cli copy --mode MODE ADDRESS [--save PATH] [--fresh] [--options DIR]\n"
         "\n"
      << kModeHelp << saveOptionHelp()
      << "  --fresh        start over: without it, a copy of the same address to the same save path\n"
         "                 that was interrupted is continued (without gathering the items again), and\n"
         "                 one that finished with failures retries those\n"
      << collectionHelpTail("no item was found at the address");
}

int CopyCommand::run(const std::vector<std::string>& arguments, CommandContext& context) {
  const CommandLine line = parseCommandLine(arguments, {"--mode", "--save", "--options"}, {"--fresh"});
  if (line.help) {
    printHelp(context.out);
    return kExitOk;
  }
  std::string problem = line.error;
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
    context.err << gbkToUtf8(keyPoolFailedMessage()) << "\n";
    return kExitNoKeys;
  }

  CollectionStart start{
      .mode = line.has("--fresh") ? StartMode::Fresh : StartMode::Continue,
      .source = std::to_string(static_cast<int>(addressModeOfLine(line))) + " " + utf8ToGbk(line.words.front()),
      .settings = std::nullopt};
  ItemList list;
  if (start.mode == StartMode::Continue) {
    // The same copy again goes on with the items its earlier run gathered instead of gathering anew,
    // so that its rows and the new ones make one list.
    if (RunJournalState earlier = readRunJournal(savePath); earlier.present && earlier.source == start.source) {
      list.appendRows(std::move(earlier.rows));
      start.settings = earlierSettings(earlier, engine.options());
      return collectListIntoCsv("copy", savePath, context, engine, list, start);
    }
  }
  const GatherOutcome gathered =
      gatherFromAddress(utf8ToGbk(line.words.front()), addressModeOfLine(line), list, engine, context);
  if (gathered.interrupted) {
    context.err << "mirabex-cli copy: stopped; nothing was written\n";
    return kExitInterrupted;
  }
  if (list.count() == 0) {
    context.err << "mirabex-cli copy: no item was found at " << line.words.front() << "\n";
    return kExitNoItems;
  }

  context.out << "找到宝贝： " << list.count() << "\n";
  return collectListIntoCsv("copy", savePath, context, engine, list, start);
}

}  // namespace mirabex::cli
