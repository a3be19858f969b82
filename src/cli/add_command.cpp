/*
 * Runs the "add" command. It checks the arguments, reads any existing list file so that items
 * already in it are counted instead of added again, and gathers from the address into that
 * in-memory list. Only the new rows are then appended to the file. The outcomes map to the exit
 * codes given in the help text.
 */
#include "cli/add_command.h"

#include <algorithm>
#include <vector>

#include "cli/address_gathering.h"
#include "collect/engine_context.h"
#include "cli/command_line.h"
#include "cli/exit_codes.h"
#include "itemlist/item_list.h"
#include "itemlist/item_list_file.h"
#include "toolkit/file_system.h"
#include "toolkit/gbk_codec.h"

namespace mirabex::cli {

std::string_view AddCommand::summary() const {
  return "add a single item, a shop category or a whole shop to an item list file";
}

void AddCommand::printHelp(std::ostream& out) const {
  out << "usage: mirabex-cli add --mode MODE ADDRESS --list FILE [--options DIR]\n"
         "\n"
      << kModeHelp
      << "  --list FILE    item list file to add to; created when it does not exist\n"
         "  --options DIR  folder holding options.ini and network.ini (default: <program folder>/options)\n"
         "\n"
         "Log lines go to stderr, the counts and the path written to stdout.\n"
         "\n"
         "exit status:\n"
         "  0    rows were added and the file written, or every item found was listed already\n"
         "  1    nothing was found at the address, or the file could not be written\n"
         "  2    wrong arguments\n"
         "  4    the item list file exists but cannot be read\n"
         "  130  interrupted (Ctrl+C); nothing was written\n";
}

int AddCommand::run(const std::vector<std::string>& arguments, CommandContext& context) {
  // Only these three options take a value; every other word is kept as a positional word.
  const CommandLine line = parseCommandLine(arguments, {"--mode", "--list", "--options"});
  if (line.help) {
    printHelp(context.out);
    return kExitOk;
  }
  std::string problem = line.error;
  // Checks run in order and only the first problem is reported: the parse error, then mode and
  // address, then --list.
  if (problem.empty()) problem = modeAndAddressProblem(line);
  if (problem.empty() && !line.has("--list")) problem = "--list FILE is required";
  if (!problem.empty()) {
    context.err << "mirabex-cli add: " << problem << "\nTry 'mirabex-cli add --help'.\n";
    return kExitUsage;
  }

  const Text listPath = commandLinePath(line.value("--list"));
  // The rows already listed, so that an item in the file is not added twice. The file itself is
  // appended to under its lock at the end, so its other lines stay where they are.
  ItemList list;
  // A missing file is not an error; the list starts empty and the append creates the file. A
  // negative import result means the file cannot be read, which returns kExitNoItems (4 in the
  // help text).
  if (fileExists(listPath) && importItemListFile(listPath, list) < 0) {
    context.err << "mirabex-cli add: cannot read the item list " << gbkToUtf8(listPath) << "\n";
    return kExitNoItems;
  }
  const Text optionsFolder = line.has("--options") ? commandLinePath(line.value("--options"))
                                                   : defaultOptionsFolder(context.runDirectory);
  const EngineContext engine(optionsFolder);
  // Marks where the gathered rows begin in the list.
  const int rowsBefore = list.count();
  const GatherOutcome outcome =
      gatherFromAddress(utf8ToGbk(line.words.front()), addressModeOfLine(line), list, engine, context);
  // Interruption is checked first, so nothing is written even if some rows were already gathered.
  if (outcome.interrupted) {
    context.err << "mirabex-cli add: stopped; nothing was written\n";
    return kExitInterrupted;
  }
  // For example, five items found and all five already in the file prints "added: 0" and "already
  // listed: 5" and exits with 0 without touching the file.
  if (outcome.rowsAdded == 0 && outcome.alreadyListed > 0) {
    // Everything found is in the file already: it stays as it was.
    context.out << "added: 0\n"
                << "already listed: " << outcome.alreadyListed << "\n"
                << "rows: " << list.count() << "\n"
                << "list: " << gbkToUtf8(listPath) << "\n";
    context.out.flush();
    return kExitOk;
  }
  // Nothing new and nothing already listed means the address produced no items.
  if (outcome.rowsAdded == 0) {
    context.err << "mirabex-cli add: no item was found at " << line.words.front() << "\n";
    return kExitFailed;
  }
  // The new rows go onto the file as it is now: another add may have written it meanwhile.
  std::vector<ItemRow> added = list.rows();
  // Drops the rows that were read from the file; the min keeps the erase in range. A file of 10
  // rows and a list now at 13 leave 3 rows to append.
  added.erase(added.begin(), added.begin() + std::min<std::ptrdiff_t>(rowsBefore, std::ssize(added)));
  // appended.rowCount counts the file after the append, which can include rows another add wrote
  // meanwhile, so it can differ from list.count().
  const ItemListAppendResult appended = appendToItemListFile(listPath, added);
  if (!appended.written) {
    context.err << "mirabex-cli add: the item list could not be written to " << gbkToUtf8(listPath) << "\n";
    return kExitFailed;
  }
  context.out << "added: " << outcome.rowsAdded << "\n";
  if (outcome.alreadyListed > 0) context.out << "already listed: " << outcome.alreadyListed << "\n";
  context.out << "rows: " << appended.rowCount << "\n"
              << "list: " << gbkToUtf8(listPath) << "\n";
  context.out.flush();
  return kExitOk;
}

}  // namespace mirabex::cli
