/*
 * Holds the steps that collect and copy share: choosing and checking the save path, refusing a
 * path another run has locked, planning a fresh, continued or retry run, the shared help text, and
 * running a planned list to its CSV. collectListIntoCsv starts a CollectionController with a
 * terminal host, wakes every 250 ms to redraw progress and pass on Ctrl+C, then turns the finished
 * run into output lines and an exit status. A platform refusal, a host that stayed down and a user
 * stop are each checked before any totals are read, because none of them writes a CSV.
 */
#include "cli/list_collection.h"

#include <chrono>
#include <memory>
#include <optional>
#include <utility>

#include "collect/engine_context.h"
#include "cli/exit_codes.h"
#include "cli/terminal_run_host.h"
#include "collect/collection_controller.h"
#include "collect/run_journal.h"
#include "collect/run_messages.h"
#include "collect/save_path.h"
#include "itemlist/item_list.h"
#include "toolkit/file_system.h"
#include "toolkit/gbk_codec.h"

namespace mirabex::cli {
namespace {

// On each wake, the wait loop in collectListIntoCsv both looks for a pending interrupt and redraws
// the progress.
constexpr std::chrono::milliseconds kRefreshInterval{250};

// What finished is in the journal with its pictures; say where, and how to go on.
void printHowToGoOn(std::string_view commandName, const CollectionRun& run, CommandContext& context) {
  // The journal folder is derived from the run's save path, which is why the message tells the
  // user to rerun the same command.
  context.err << "mirabex-cli " << commandName << ": the items finished so far are kept in "
              << gbkToUtf8(runJournalFolder(run.savePath()))
              << "; run the same command again to continue, or add --fresh to start over\n";
}

}  // namespace

Text checkedSavePath(std::string_view commandName, const CommandLine& line, CommandContext& context) {
  // Without --save, the default path is built from the program folder and the clock (csv<Unix
  // time>.csv per the help). An empty return means the problem was already printed, and callers
  // treat it as refusal.
  const Text savePath = line.has("--save") ? commandLinePath(line.value("--save"))
                                           : defaultSavePath(context.runDirectory, *context.clock);
  const SavePathCheck checked = checkSavePath(savePath);
  if (!checked.problem.empty()) {
    context.err << "mirabex-cli " << commandName << ": " << gbkToUtf8(checked.problem) << "\n";
    return {};
  }
  // The path returned by the check, not the typed one, is used from here on.
  return checked.path;
}

bool savePathHeldElsewhere(std::string_view commandName, const Text& savePath, CommandContext& context) {
  RunJournal probe(savePath);
  // Only a lock refused because another process holds it stops the command here; the message names
  // the holder's process.
  if (probe.lock() || !probe.heldElsewhere()) return false;  // a folder that cannot take it is found at Start
  context.err << "mirabex-cli " << commandName << ": "
              << gbkToUtf8(savePathBusyMessage(savePath, probe.holderProcess())) << "\n";
  return true;
}

std::optional<RunPlan> plannedRun(std::string_view commandName, const Text& savePath,
                                  const std::vector<ItemRow>* rows, bool fresh, const Text& source,
                                  const EngineContext& engine, CommandContext& context) {
  // rows is null when copy asks before gathering. --fresh maps to StartMode::Fresh and anything
  // else to Continue, and the loaded options and the source go along for planRun to work with.
  RunPlan plan = planRun(savePath, rows, fresh ? StartMode::Fresh : StartMode::Continue, engine.options(), source);
  if (!plan.canStart()) {
    context.err << "mirabex-cli " << commandName << ": "
                << (plan.problem.empty() ? std::string("the run could not be started") : gbkToUtf8(plan.problem))
                << "\n";
    return std::nullopt;
  }
  // Notes about an earlier journal only matter when continuing, so none is printed with --fresh.
  if (!fresh && plan.earlier.runFileDamaged) {
    context.err << "mirabex-cli " << commandName << ": the journal's run.ini in "
                << gbkToUtf8(runJournalFolder(plan.savePath))
                << " is damaged; the run is taken from the journal's list and records\n";
  }
  // This note needs rows to compare, so copy's first call, made with null rows, never prints it.
  if (!fresh && plan.earlier.present && !plan.earlier.sameList && rows != nullptr) {
    context.err << "mirabex-cli " << commandName
                << ": the interrupted run on this save path copied another list; starting over\n";
  }
  // goesOn covers both continuing and retrying failed items, and the message makes clear that the
  // earlier run's settings are used rather than the current ones.
  if (plan.goesOn()) {
    context.err << "mirabex-cli " << commandName << ": "
                << (plan.kind == RunKind::RetryFailed ? "retrying the failed items of" : "continuing")
                << " the earlier run on this save path with the settings it started with\n";
  }
  return plan;
}

std::string_view saveOptionHelp() {
  return "  --save PATH    CSV to write; the pictures go to the folder PATH without its extension\n"
         "                 (default: <program folder>/csv<Unix time>.csv)\n"
         "  --no-report    write no copy report; without it PATH with .html instead of its extension\n"
         "                 shows every row as a card with its main picture and the publishing limits\n"
         "                 the row breaks\n";
}

std::string_view historyOptionHelp() {
  return "  --skip-copied  leave out the items this installation copied before (no request is made for them)\n"
         "  --only-changed fetch every item, but write rows only for new items and those whose modified time\n"
         "                 or content changed since their last copy; unchanged items' pictures are not fetched.\n"
         "                 When nothing is new or changed, no CSV is written (a file already at PATH stays)\n";
}

// Giving both flags sets problem but still returns SkipCopied; callers must check problem before
// using the filter.
HistoryFilter historyFilterOf(const CommandLine& line, std::string& problem) {
  const bool skip = line.has("--skip-copied");
  const bool changed = line.has("--only-changed");
  if (skip && changed) problem = "--skip-copied and --only-changed cannot be used together";
  if (skip) return HistoryFilter::SkipCopied;
  return changed ? HistoryFilter::OnlyChanged : HistoryFilter::None;
}

// Only the status-4 line differs between collect and copy, so its wording is passed in.
std::string collectionHelpTail(std::string_view noItems) {
  return "  --options DIR  folder holding options.ini and network.ini (default: <program folder>/options)\n"
         "\n"
         "Log lines go to stderr, the totals and the paths written to stdout.\n"
         "\n"
         "exit status:\n"
         "  0    the run completed, every item was copied with its pictures and the CSV written\n"
         "  1    the run did not complete\n"
         "  2    wrong arguments, a save path where the CSV cannot be written, or one another run holds\n"
         "  3    the key pool could not be loaded\n"
         "  4    " +
         std::string(noItems) +
         "\n"
         "  5    the run completed but its CSV could not be written (the rows went to a rescue file)\n"
         "  6    finished, but some items failed (the CSV holds the others) or some pictures\n"
         "       could not be stored (left out of their rows or kept remote)\n"
         "  7    stopped because the platform refused every call (the message says what to do); no CSV\n"
         "       was written, the same command continues once that is mended\n"
         "  130  interrupted (Ctrl+C, SIGTERM, SIGHUP, or a server that stayed down); no CSV was written,\n"
         "       the same command continues\n";
}

int collectListIntoCsv(std::string_view commandName, CommandContext& context, EngineContext& engine,
                       ItemList& list, const RunPlan& plan, const RunChoices& choices) {
  // The host draws progress on err and keeps the totals, the CSV failure and the report path that
  // are read after the run.
  TerminalRunHost host(context.err, plan.settings, context.errIsTerminal);
  // The services are built from the engine for this list and host; the command's choices then
  // replace the report and history settings before the controller takes them by move.
  CollectionServices services = engine.collectionServices(list, host, *context.clock);
  services.copyReport = choices.copyReport;
  services.history.filter = choices.historyFilter;
  services.history.source = choices.historySource;
  CollectionController controller(std::move(services));
  const StartOutcome started = controller.start(plan);
  if (started == StartOutcome::SavePathUnusable || started == StartOutcome::SavePathBusy) {
    // The folder changed since the arguments were checked.
    context.err << "mirabex-cli " << commandName << ": " << gbkToUtf8(controller.startProblem()) << "\n";
    return kExitUsage;
  }
  // Any other outcome without a start is a plain failure with status 1, since there is no specific
  // problem text to show.
  if (started != StartOutcome::Started) {
    context.err << "mirabex-cli " << commandName << ": the run could not be started\n";
    return kExitFailed;
  }
  bool interrupted = false;
  // waitForIdle returns true once the run is idle. The interrupted flag makes sure stop is
  // requested only once, although the Ctrl+C flag stays set on later passes.
  while (!host.waitForIdle(kRefreshInterval)) {
    if (!interrupted && context.interruptRequested()) {
      interrupted = true;
      controller.stop();
    }
    host.refresh();
  }
  // wait comes after the idle report, so the controller has ended before the run's state is read
  // and the host's output is finished.
  controller.wait();
  host.finishOutput();

  // A halt is only reported when the user did not stop the run, so a Ctrl+C is never presented as
  // a platform refusal; status 7.
  if (const std::shared_ptr<CollectionRun> ended = controller.run(); !interrupted && ended->halted()) {
    // Every item would meet the same refusal: one line says what is wrong and what to do.
    context.err << "mirabex-cli " << commandName << ": stopped after " << ended->doneRows() << " of "
                << ended->totalRows() << " items by the platform's refusal above; no CSV was written\n";
    printHowToGoOn(commandName, *ended, context);
    return kExitRefused;
  }
  // The run's own interrupted state is only used when Ctrl+C was not seen; like a user stop, it
  // exits with 130 and keeps the journal for a later continue.
  if (const std::shared_ptr<CollectionRun> ended = controller.run(); !interrupted && ended->interrupted()) {
    // A host stayed down: the run ended as if interrupted, so that it can be continued later.
    context.err << "mirabex-cli " << commandName << ": interrupted after " << ended->doneRows() << " of "
                << ended->totalRows() << " items:" << gbkToUtf8(ended->interruptReason())
                << "; no CSV was written\n";
    printHowToGoOn(commandName, *ended, context);
    return kExitInterrupted;
  }

  if (interrupted) {
    // What finished is in the journal with its pictures; say where, and how to go on.
    const std::shared_ptr<CollectionRun> stopped = controller.run();
    context.err << "mirabex-cli " << commandName << ": stopped after " << stopped->doneRows() << " of "
                << stopped->totalRows() << " items; no CSV was written";
    // The picture folder is only mentioned if it has already been created.
    if (folderExists(stopped->outputFolder())) {
      context.err << "; pictures already downloaded are in " << gbkToUtf8(stopped->outputFolder());
    }
    context.err << "\n";
    printHowToGoOn(commandName, *stopped, context);
    return kExitInterrupted;
  }
  const std::optional<RunTotals> totals = host.totals();
  // Without totals from the host, the run is treated as not completed, with status 1.
  if (!totals) return kExitFailed;
  const std::shared_ptr<CollectionRun> run = controller.run();
  context.out << "复制已经完成：\n"
              << "下载总数： " << totals->totalRows << "\n"
              << "成功下载： " << totals->succeededRows << "\n"
              << "下载失败： " << totals->failedRows << "\n";
  if (totals->failedPictures > 0) context.out << "图片下载失败：" << totals->failedPictures << " 张\n";
  const HistoryCounts historyCounts = run->historyCounts();
  for (const Text& line : historyCountLines(historyCounts)) context.out << gbkToUtf8(line) << "\n";
  // When the history filter left nothing new or changed, no CSV is written, so success is returned
  // before any CSV failure or path is looked at.
  if (historyCounts.nothingToWrite) return kExitOk;
  // A CSV write failure takes precedence over failed items: status 5 is returned even when rows or
  // pictures also failed.
  if (const std::optional<CsvWriteFailure> failure = host.csvFailure()) {
    context.err << "mirabex-cli " << commandName << ": the CSV could not be written to "
                << gbkToUtf8(failure->path) << ": " << gbkToUtf8(failure->reason) << "\n";
    // An empty rescue path means the rows could not be saved anywhere; otherwise the rescue file
    // is what the csv result line points to.
    if (failure->rescuePath.empty()) {
      context.err << "mirabex-cli " << commandName << ": no copy of the rows could be written either\n";
    } else {
      context.err << "mirabex-cli " << commandName << ": the rows were written to "
                  << gbkToUtf8(failure->rescuePath) << " instead\n";
      context.out << "csv: " << gbkToUtf8(failure->rescuePath) << "\n";
    }
    context.out << "pictures: " << gbkToUtf8(run->outputFolder()) << "\n";
    return kExitCsvNotWritten;
  }
  context.out << "csv: " << gbkToUtf8(run->savePath()) << "\n"
              << "pictures: " << gbkToUtf8(run->outputFolder()) << "\n";
  // The report line appears only when the host produced a report, which --no-report turns off.
  if (const Text report = host.copyReportPath(); !report.empty())
    context.out << "report: " << gbkToUtf8(report) << "\n";
  // out is flushed here so that the result lines are written before the closing messages on err.
  context.out.flush();
  // Failed items are checked before failed pictures. Both give status 6, but only the item message
  // says a rerun retries just those, e.g. "3 of 10 items failed".
  if (totals->failedRows > 0) {
    context.err << "mirabex-cli " << commandName << ": finished, " << totals->failedRows << " of "
                << totals->totalRows << " items failed; run the same command again to retry only those\n";
    return kExitSomeFailed;
  }
  if (totals->failedPictures > 0) {
    context.err << "mirabex-cli " << commandName << ": finished, " << totals->failedPictures
                << " pictures could not be stored\n";
    return kExitSomeFailed;
  }
  return kExitOk;
}

}  // namespace mirabex::cli
