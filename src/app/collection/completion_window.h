#pragma once

#include <QWidget>

#include "collect/collection_host.h"

namespace mirabex::app {

// "复制完成！": the totals of a finished run, in a small window at the bottom right of the screen. Not
// modal; it deletes itself when closed.
class CompletionWindow : public QWidget {
  Q_OBJECT

 public:
  CompletionWindow(const RunTotals& totals, QWidget* parent);
  // The run's copy report is written: a button beside the heading ("打开报告按钮") opens it in the
  // system's browser. Once per window.
  void offerReport(const QString& reportPath);
};

}  // namespace mirabex::app
