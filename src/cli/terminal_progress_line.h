#pragma once

#include <ostream>
#include <string_view>

#include "toolkit/gbk_text.h"

namespace mirabex::cli {

// A bar on the last line of a terminal's error stream, beneath the log lines. The hosts that own one
// call it under their own lock; it keeps no lock of its own.
class TerminalProgressLine {
 public:
  // Without `enabled` (not a terminal) no bar is ever drawn, only the log lines are written.
  TerminalProgressLine(std::ostream& err, bool enabled) : m_err(err), m_enabled(enabled) {}

  bool enabled() const { return m_enabled; }
  // A GBK log line, written in UTF-8 without its line end above where the bar stands; the owner draws
  // the bar again after it.
  void writeLogLine(const Text& line);
  // "[###---" for `done` of `total`, then `figures` (which closes the bracket).
  void draw(int done, int total, std::string_view figures);
  void clear();
  void flush() { m_err.flush(); }

 private:
  static constexpr int kWidth = 30;

  std::ostream& m_err;
  const bool m_enabled;
  bool m_shown = false;
};

}  // namespace mirabex::cli
