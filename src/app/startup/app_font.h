#pragma once

namespace mirabex::app {

// Every caption is Chinese: the application font names CJK families first, so that no widget
// falls back to a face without the glyphs.
void useCjkFont();

}  // namespace mirabex::app
