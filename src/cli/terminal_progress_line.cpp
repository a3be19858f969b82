/*
 * Draws and erases one progress line on the error stream with a carriage return and the
 * erase-to-end-of-line escape, and writes log lines above it by erasing the bar first.
 */
#include "cli/terminal_progress_line.h"

#include <algorithm>
#include <string>

#include "toolkit/gbk_codec.h"

namespace mirabex::cli {

void TerminalProgressLine::writeLogLine(const Text& line) {
  std::string text = gbkToUtf8(line);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  clear();
  m_err << text << '\n';
}

void TerminalProgressLine::draw(int done, int total, std::string_view figures) {
  // Example: 7 done of 20 gives 7*30/20 = 10 '#' and 20 '-'; a done count beyond the total is
  // capped at the full width.
  const int filled = total > 0 ? std::min(kWidth, done * kWidth / total) : 0;
  m_err << "\r\033[K[" << std::string(static_cast<std::size_t>(filled), '#')
        << std::string(static_cast<std::size_t>(kWidth - filled), '-') << figures;
  m_shown = true;
}

void TerminalProgressLine::clear() {
  if (!m_shown) return;
  m_err << "\r\033[K";
  m_shown = false;
}

}  // namespace mirabex::cli
