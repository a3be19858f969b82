/*
 * Builds the fixed 460×334 frameless splash window: a picture filling the top 280 pixels, a status
 * line under it, then a 0–100 progress bar, centred on the screen's free area. The startup code
 * drives it only through the setters and reads it back through the getters.
 */
#include "app/startup/splash_window.h"

#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QProgressBar>
#include <QScreen>

#include "app/window/pictures.h"

namespace mirabex::app {

SplashWindow::SplashWindow(QWidget* parent) : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint) {
  setObjectName(QStringLiteral("SplashWindow"));
  setFixedSize(460, 334);
  setAutoFillBackground(true);
  QPalette background = palette();
  background.setColor(QPalette::Window, QColor(246, 243, 240));
  setPalette(background);

  auto* picture = new QLabel(this);
  picture->setGeometry(0, 0, 460, 280);
  usePictures();
  const QImage image(QStringLiteral(":/pictures/splash.png"));
  // A null image means the resource could not be loaded; a coloured caption takes its place.
  if (image.isNull()) {
    // Without the picture the splash still says what is starting.
    picture->setText(QStringLiteral("Mirabex"));
    picture->setAlignment(Qt::AlignCenter);
    picture->setStyleSheet(QStringLiteral("background:#b34718;color:white;font-size:36px;font-weight:bold;"));
  } else {
    // Stretched to exactly 460×280, whatever its own proportions.
    picture->setPixmap(
        QPixmap::fromImage(image.scaled(460, 280, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
  }

  m_status = new QLabel(this);
  m_status->setObjectName(QStringLiteral("透明标签1"));
  // Placed by fixed geometry rather than a layout, like the bar below, to fit the fixed window.
  m_status->setGeometry(70, 285, 320, 16);

  m_progress = new QProgressBar(this);
  m_progress->setObjectName(QStringLiteral("进度条1"));
  m_progress->setGeometry(16, 304, 427, 24);
  m_progress->setRange(0, 100);
  m_progress->setValue(0);

  // Centred on the free area of its screen, which leaves out task bars; with no screen found it
  // stays where Qt puts it.
  if (const QScreen* shown = screen()) move(shown->availableGeometry().center() - rect().center());
}

void SplashWindow::setStatus(const QString& text) { m_status->setText(text); }
void SplashWindow::setProgress(int value) { m_progress->setValue(value); }
QString SplashWindow::status() const { return m_status->text(); }
int SplashWindow::progress() const { return m_progress->value(); }

}  // namespace mirabex::app
