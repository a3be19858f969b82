#include "app/collection/completion_window.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QUrl>

namespace mirabex::app {
namespace {

void addLabel(QWidget* window, const QString& text, int top) {
  auto* label = new QLabel(text, window);
  label->setGeometry(24, top, 170, 22);
}

}  // namespace

CompletionWindow::CompletionWindow(const RunTotals& totals, QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName(QStringLiteral("CompletionWindow"));
  setAttribute(Qt::WA_DeleteOnClose);
  setAttribute(Qt::WA_WindowPropagation);  // the page's CJK fallback font reaches this window too
  setWindowTitle(QStringLiteral("复制完成！"));
  constexpr int kLineStep = 28;
  setFixedSize(212, 148 + (totals.failedPictures > 0 ? kLineStep : 0));
  addLabel(this, QStringLiteral("复制已经完成："), 14);
  addLabel(this, QStringLiteral("下载总数： %1").arg(totals.totalRows), 44);
  addLabel(this, QStringLiteral("成功下载： %1").arg(totals.succeededRows), 72);
  addLabel(this, QStringLiteral("下载失败： %1").arg(totals.failedRows), 100);
  // Rows can succeed without every picture; the seller must hear of the missing ones too.
  if (totals.failedPictures > 0)
    addLabel(this, QStringLiteral("图片下载失败： %1 张").arg(totals.failedPictures), 100 + kLineStep);
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->geometry();
    move(area.width() - width() - 10, area.height() - height() - 30);
  }
}

void CompletionWindow::offerReport(const QString& reportPath) {
  const QString name = QStringLiteral("打开报告按钮");
  if (findChild<QPushButton*>(name)) return;
  auto* button = new QPushButton(QStringLiteral("打开报告"), this);
  button->setObjectName(name);
  // Beside the heading, whose text ends well before: the window keeps its size and every control
  // stays where it was.
  button->setGeometry(126, 10, 78, 26);
  button->show();
  connect(button, &QPushButton::clicked, this,
          [reportPath] { QDesktopServices::openUrl(QUrl::fromLocalFile(reportPath)); });
}

}  // namespace mirabex::app
