#pragma once

#include "cli/command_line.h"

#include <optional>
#include <string>

#include "collect/engine_context.h"
#include "cli/command.h"
#include "itemlist/address_mode.h"
#include "itemlist/crawl_host.h"
#include "itemlist/item_list.h"
#include "toolkit/gbk_text.h"

namespace mirabex::cli {

struct GatherOutcome {
  bool interrupted = false;           // Ctrl+C came before the crawl ended
  std::optional<ProbeResult> result;  // how the probe ended; none when it never ran
  int rowsAdded = 0;
  int alreadyListed = 0;  // items found whose ids the list held already
};

// "添加到列表" from the terminal: probes `address` in the given mode, waits for the crawl to end
// and leaves the rows found appended to `list`. Log lines and the page bar go to context.err.
GatherOutcome gatherFromAddress(const Text& address, AddressMode mode, ItemList& list, const EngineContext& engine,
                                CommandContext& context);

// The usage text of --mode, shared by the commands that take an address.
inline constexpr const char* kModeHelp =
    "  --mode MODE    单品 (item): one item page; 列表 (category): every page of a shop category;\n"
    "                 店铺 (shop): every page of a whole shop\n";

// What is wrong with the --mode and ADDRESS arguments of add and copy; empty when nothing is.
std::string modeAndAddressProblem(const CommandLine& line);
// The mode of a checked --mode value (see modeAndAddressProblem).
AddressMode addressModeOfLine(const CommandLine& line);

}  // namespace mirabex::cli
