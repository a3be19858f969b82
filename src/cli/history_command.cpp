/*
 * Implements the history sub-command. It opens the copy history in the options folder read-only
 * and prints either every recorded copy of one item or one summary line per source. Stored times
 * are Unix seconds shown as local date and time, and an empty source is shown with a fixed label.
 * A failure on open or after a query is reported through one shared message with status 1; an
 * empty result still counts as success.
 */
#include "cli/history_command.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/exit_codes.h"
#include "collect/engine_context.h"
#include "history/copy_history.h"
#include "toolkit/clock.h"
#include "toolkit/gbk_codec.h"

namespace mirabex::cli {
namespace {

// "2026-12-13 14:02:11", local time.
std::string timeText(std::int64_t unixSeconds) {
  // The seconds are rebuilt into a system_clock time point so that localDateTimeOf can give the
  // local calendar fields.
  const DateTime local = localDateTimeOf(std::chrono::system_clock::time_point(std::chrono::seconds(unixSeconds)));
  char text[32];
  // Each field is zero-padded to a fixed width; the usual 19 characters fit in 32, and snprintf
  // truncates rather than overflows if a field is unusually wide.
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", local.year, local.month, local.day, local.hour,
                local.minute, local.second);
  return text;
}

std::string sourceText(const Text& source) {
  // An empty source gets a fixed label instead of leaving the column blank.
  return source.empty() ? std::string("窗口的宝贝列表") : gbkToUtf8(source);
}

}  // namespace

std::string_view HistoryCommand::summary() const { return "list what was copied before (the copy history)"; }

void HistoryCommand::printHelp(std::ostream& out) const {
  out << "usage: mirabex-cli history [--id ID] [--options DIR]\n"
         "\n"
         "Every CSV that collect, copy and the window write is recorded in the copy history\n"
         "(history.db in the options folder); --skip-copied and --only-changed use it.\n"
         "\n"
         "  --id ID        every copy of one item, the latest first: time, source, CSV, the item's\n"
         "                 modified time\n"
         "  --options DIR  folder holding options.ini and the history (default: <program folder>/options)\n"
         "\n"
         "Without --id: per source (shop, category, single item, list file) the items copied, the copies\n"
         "made and the time of the last one, the latest first.\n"
         "\n"
         "exit status:\n"
         "  0    listed (an empty history included)\n"
         "  1    the history could not be read\n"
         "  2    wrong arguments\n";
}

int HistoryCommand::run(const std::vector<std::string>& arguments, CommandContext& context) {
  // history takes no flags, so options such as --fresh or --skip-copied are refused here as
  // unknown.
  const CommandLine line = parseCommandLine(arguments, {"--id", "--options"});
  if (line.help) {
    printHelp(context.out);
    return kExitOk;
  }
  std::string problem = line.error;
  if (problem.empty() && !line.words.empty()) problem = "unexpected argument " + line.words.front();
  if (!problem.empty()) {
    context.err << "mirabex-cli history: " << problem << "\nTry 'mirabex-cli history --help'.\n";
    return kExitUsage;
  }
  const Text optionsFolder = line.has("--options") ? commandLinePath(line.value("--options"))
                                                   : defaultOptionsFolder(context.runDirectory);
  const Text path = copyHistoryPath(optionsFolder);
  CopyHistory history;
  // The lambda reads history.failure() when it is called, so it reports whatever the last open or
  // query left behind.
  const auto cannotRead = [&] {
    context.err << "mirabex-cli history: cannot read " << gbkToUtf8(path) << ": "
                << gbkToUtf8(history.failure().detail) << "\n";
    return kExitFailed;
  };
  // Opening read-only; a history that cannot be opened ends with status 1, as the help says.
  if (!history.open(path, CopyHistory::Access::ReadOnly)) return cannotRead();

  if (line.has("--id")) {
    const Text itemId = utf8ToGbk(line.value("--id"));
    // The failure check after the query is needed because an empty result alone cannot tell an
    // item never copied from a read error.
    const std::vector<ItemCopy> copies = history.copiesOf(itemId);
    if (history.failure()) return cannotRead();
    if (copies.empty()) {
      context.out << "宝贝 " << line.value("--id") << " 没有复制过\n";
      return kExitOk;
    }
    context.out << "宝贝 " << line.value("--id") << " 复制过 " << copies.size() << " 次：\n";
    for (const ItemCopy& copy : copies) {
      // One line per copy, two spaces apart: the time, the source, the save path and the item's
      // modified value.
      context.out << timeText(copy.copiedAt) << "  " << sourceText(copy.source) << "  " << gbkToUtf8(copy.savePath)
                  << "  modified " << copy.modified << "\n";
    }
    return kExitOk;
  }

  const std::vector<SourceSummary> sources = history.sources();
  if (history.failure()) return cannotRead();
  if (sources.empty()) {
    context.out << "还没有复制记录：" << gbkToUtf8(path) << "\n";
    return kExitOk;
  }
  context.out << "最后复制             宝贝数  复制次数  来源\n";
  for (const SourceSummary& source : sources) {
    char figures[64];
    // The item and copy counts are right-aligned in 6 and 8 columns so that they sit under the
    // header printed above.
    std::snprintf(figures, sizeof figures, "  %6d  %8d  ", source.items, source.copies);
    context.out << timeText(source.lastCopiedAt) << figures << sourceText(source.source) << "\n";
  }
  return kExitOk;
}

}  // namespace mirabex::cli
