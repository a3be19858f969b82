#include "app/collection/operation_log_view.h"

#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>

#include <utility>

#include "app/bridge/gbk_qstring.h"

namespace mirabex::app {

OperationLogView::OperationLogView(Text logFilePath, QWidget* parent)
    : QPlainTextEdit(parent),
      m_logFile(std::move(logFilePath)),
      m_pending(this, kDrainPause, [this](bool queued) { return drainSome(queued); }) {
  setReadOnly(true);
  setUndoRedoEnabled(false);
  setMaximumBlockCount(kMaximumLines);
  // Long lines (a path, a reason) are read whole: they wrap, anywhere when they have no space.
  setLineWrapMode(QPlainTextEdit::WidgetWidth);
  setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  QScrollBar* bar = verticalScrollBar();
  // Only moves that the box did not make itself (the seller's wheel, drag, keys) change whether it follows.
  connect(bar, &QScrollBar::valueChanged, this, [this, bar](int value) {
    if (!m_movingItself) m_followEnd = value >= bar->maximum();
  });
  // The bar's own actions (wheel, drag, arrows) can reach the view without a value change signal.
  connect(bar, &QScrollBar::actionTriggered, this,
          [this, bar] { m_followEnd = bar->sliderPosition() >= bar->maximum(); });
  connect(bar, &QScrollBar::rangeChanged, this, [this] {
    if (m_followEnd) showEnd();
  });
}

void OperationLogView::showEnd() {
  QScrollBar* bar = verticalScrollBar();
  // Also called while an append is moving the view: leave the flag as that append set it.
  const bool wasMoving = std::exchange(m_movingItself, true);
  bar->setValue(bar->maximum());
  m_movingItself = wasMoving;
}

void OperationLogView::appendLogLine(const Text& line) {
  QString text = fromGbk(line);
  while (text.endsWith(QLatin1Char('\n')) || text.endsWith(QLatin1Char('\r'))) text.chop(1);
  m_pending.post([&text, &line](PendingLines& pending) {
    pending.shown.append(std::move(text));
    // The box would push the oldest out anyway; waiting lines stay within what it can show.
    if (pending.shown.size() > kMaximumLines) {
      pending.shown.removeFirst();
      ++pending.dropped;
    }
    pending.file.push_back(line);
  });
}

void OperationLogView::drainPending() { m_pending.drainAll(); }

bool OperationLogView::drainSome(bool queued) {
  const qsizetype lineBudget = queued ? kLinesPerDrain : kMaximumLines;
  QStringList lines;
  std::deque<Text> fileLines;
  long long dropped = 0;
  bool more = false;
  const bool took = m_pending.take(queued, [&](PendingLines& pending) {
    if (pending.shown.size() <= lineBudget) {
      lines.swap(pending.shown);
    } else {
      lines = pending.shown.first(lineBudget);
      pending.shown.remove(0, lineBudget);
      more = true;
    }
    fileLines.swap(pending.file);
    dropped = std::exchange(pending.dropped, 0);
    return more;
  });
  if (!took) return true;
  m_logFile.append(fileLines);
  if (dropped > 0) {
    // Waiting lines filled the box's whole capacity: every line shown so far is older than all of
    // them and would be pushed out, so drop them at once instead of line by line.
    m_skippedLines += dropped;
    clear();
  }
  if (lines.isEmpty()) return more;

  QScrollBar* bar = verticalScrollBar();
  // The user scrolled up to read: the same text stays in view, also when the oldest lines go to make
  // room (the bar counts visual lines, so its value alone would slide the text by what was removed).
  const QTextBlock top = document()->findBlockByLineNumber(bar->value());
  const int topBlock = top.blockNumber();
  const int lineInTop = bar->value() - top.firstLineNumber();
  const int blocksBefore = document()->blockCount();
  m_movingItself = true;
  appendPlainText(lines.join(QLatin1Char('\n')));
  if (m_followEnd) {
    bar->setValue(bar->maximum());
  } else {
    const int removed = blocksBefore + static_cast<int>(lines.size()) - document()->blockCount();
    const QTextBlock kept = document()->findBlockByNumber(topBlock - removed);
    bar->setValue(kept.isValid() ? kept.firstLineNumber() + lineInTop : 0);
  }
  m_movingItself = false;
  return more;
}

}  // namespace mirabex::app
