#pragma once

#include "collect/engine_context.h"
#include "itemlist/item_list.h"
#include "settings/live_options.h"
#include "toolkit/gbk_text.h"

namespace mirabex::app {

// What the window's pieces share, built once at program start and living until it ends.
// The plain fields are read and written on the GUI thread only.
struct AppContext {
  Text runDirectory;  // GBK, the folder that holds the program, no trailing separator
  EngineContext& engine;
  LiveOptions& settings;  // the settings page as worker threads see it
  ItemList& list;
  // "单品", "列表", "店铺" (GBK) or empty before the first choice; written only by the toolbar dispatch.
  Text addressMode;
  // Derived from the save path at start-up and by the browse dialog only.
  Text saveDirectory;  // up to and including the last separator
  Text saveBaseName;   // the file name up to its first "."
};

}  // namespace mirabex::app
