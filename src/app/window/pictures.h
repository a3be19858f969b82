#pragma once

namespace mirabex::app {

// Registers the program's pictures (":/pictures/...") once; call before the first is loaded. They are
// compiled into a static library, where nothing else would keep them from being dropped at link time.
void usePictures();

}  // namespace mirabex::app
