#pragma once

#include <QWidget>

class QLabel;
class QProgressBar;

namespace mirabex::app {

// The window shown while the program starts: a picture, one status line ("透明标签1") and a
// progress bar ("进度条1", 0 to 100).
class SplashWindow : public QWidget {
  Q_OBJECT

 public:
  explicit SplashWindow(QWidget* parent = nullptr);

  void setStatus(const QString& text);
  void setProgress(int value);
  QString status() const;
  int progress() const;

 private:
  QLabel* m_status = nullptr;
  QProgressBar* m_progress = nullptr;
};

}  // namespace mirabex::app
