/*
 * Shared helpers for the commands that take an address. gatherFromAddress runs an AddressProbe
 * against the list and polls it every 100 ms until it goes idle or an interrupt is requested. It
 * then reads the result and the already-listed count from the terminal host. The mode helpers
 * check and parse --mode.
 */
#include "cli/address_gathering.h"

#include <chrono>

#include "cli/terminal_crawl_host.h"
#include "itemlist/address_probe.h"
#include "toolkit/gbk_text.h"

namespace mirabex::cli {
namespace {

constexpr std::chrono::milliseconds kPollInterval{100};

}  // namespace

GatherOutcome gatherFromAddress(const Text& address, AddressMode mode, ItemList& list, const EngineContext& engine,
                                CommandContext& context) {
  GatherOutcome outcome;
  const int rowsBefore = list.count();
  TerminalCrawlHost host(context.err, context.errIsTerminal);
  {
    AddressProbe probe(engine.addressProbeServices(list, host, *context.clock));
    // Any outcome other than ProbeStarted returns the default outcome: no result, no rows and no
    // interruption.
    if (probe.AddToList(address, mode) != AddOutcome::ProbeStarted) return outcome;
    // The 100 ms wait bounds how long a Ctrl+C goes unnoticed.
    while (!probe.waitUntilIdle(kPollInterval)) {
      if (context.interruptRequested()) {
        outcome.interrupted = true;
        break;
      }
    }
    // Leaving the block stops a crawl that is still going and joins its threads.
  }
  // Runs only after the probe is destroyed, so the host's output and counts are final; rowsAdded
  // is the growth of the list's row count.
  host.finishOutput();
  outcome.result = host.probeResult();
  outcome.rowsAdded = list.count() - rowsBefore;
  outcome.alreadyListed = host.alreadyListed();
  return outcome;
}

std::string modeAndAddressProblem(const CommandLine& line) {
  if (!line.has("--mode")) return "--mode MODE is required";
  if (!addressModeOfName(line.value("--mode"))) return "unknown mode '" + line.value("--mode") + "'";
  if (line.words.size() != 1) return "exactly one ADDRESS is required";
  return {};
}

AddressMode addressModeOfLine(const CommandLine& line) {
  // The SingleItem fallback applies only to an unchecked value; once modeAndAddressProblem has
  // passed, the name always parses.
  return addressModeOfName(line.value("--mode")).value_or(AddressMode::SingleItem);
}

}  // namespace mirabex::cli
