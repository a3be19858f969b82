/*
 * Builds the fixed-size "退出程序？" dialog: a 48-pixel picture, the question line and two buttons
 * wired to accept and reject. The dialog only reports the choice; MainWindow::openExitConfirm
 * connects its accepted signal to stopping the collection page and emitting the exit code.
 */
#include "app/window/exit_confirm_window.h"

#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QStyle>

#include "app/window/pictures.h"

namespace mirabex::app {

ExitConfirmWindow::ExitConfirmWindow(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("ExitConfirmWindow"));
  setWindowTitle(QStringLiteral("退出程序？"));
  setFixedSize(273, 163);

  auto* icon = new QLabel(this);
  icon->setGeometry(24, 30, 48, 48);
  // Registers the resources before the first load from ":/pictures/"; without this the picture can
  // come back null.
  usePictures();
  QImage picture(QStringLiteral(":/pictures/exit.png"));
  // A missing or unreadable exit.png falls back to the platform's question icon, so the label is
  // never left blank.
  if (picture.isNull()) picture = style()->standardIcon(QStyle::SP_MessageBoxQuestion).pixmap(48, 48).toImage();
  icon->setPixmap(QPixmap::fromImage(picture.scaled(48, 48, Qt::KeepAspectRatio, Qt::SmoothTransformation)));

  auto* text = new QLabel(QStringLiteral("你是否确定退出程序！"), this);
  text->setGeometry(88, 42, 170, 24);

  auto* confirm = new QPushButton(QStringLiteral("确 定"), this);
  // Each button's object name matches its caption, so findChild can locate it by that text.
  confirm->setObjectName(QStringLiteral("确 定"));
  confirm->setGeometry(44, 108, 80, 30);
  auto* cancel = new QPushButton(QStringLiteral("取 消"), this);
  cancel->setObjectName(QStringLiteral("取 消"));
  cancel->setGeometry(150, 108, 80, 30);
  connect(confirm, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

}  // namespace mirabex::app
