#pragma once

#include "collect/engine_context.h"
#include "itemlist/item_list.h"
#include "settings/live_options.h"
#include "toolkit/clock.h"
#include "toolkit/gbk_text.h"

namespace mirabex::app {

// What the window's pieces share, built once at program start and living until it ends. Nothing
// here is reassigned after start-up; what a page decides stays in that page.
struct AppContext {
  const Text runDirectory;  // GBK, the folder that holds the program, no trailing separator
  EngineContext& engine;
  LiveOptions& settings;  // the settings page as worker threads see it
  ItemList& list;
  const Clock& clock = systemClock();  // the time of log lines and save paths
};

}  // namespace mirabex::app
