/*
 * Gathers every message box behind one gate: while recording is on, `record` appends the title,
 * text and Enter caption to `g_shown` and no box is shown; otherwise the Qt box is built and run.
 * Recorded questions and offers take their answers from two separate queues, each answer used
 * once. Tests switch recording on, queue answers, act, then read `shown()` and clear it.
 */
#include "app/seams/message_box.h"

#include <QMessageBox>
#include <QPushButton>

namespace mirabex::app {
namespace {

bool g_recording = false;
QList<MessageBox::Shown> g_shown;  // GUI thread only
QList<bool> g_nextAnswers;         // GUI thread only
QList<bool> g_offerAnswers;

// True means the box was taken by recording, so the caller returns without showing anything; "确定"
// is the caption of the lone OK button.
bool record(const QString& title, const QString& text, const QString& defaultButton = QStringLiteral("确定")) {
  if (!g_recording) return false;
  g_shown.append({.title = title, .text = text, .defaultButton = defaultButton});
  return true;
}

}  // namespace

void MessageBox::information(QWidget* parent, const QString& title, const QString& text) {
  if (record(title, text)) return;
  QMessageBox::information(parent, title, text);
}

void MessageBox::warning(QWidget* parent, const QString& title, const QString& text) {
  if (record(title, text)) return;
  QMessageBox::warning(parent, title, text);
}

void MessageBox::about(QWidget* parent, const QString& title, const QString& text) {
  if (record(title, text)) return;
  QMessageBox::about(parent, title, text);
}

bool MessageBox::question(QWidget* parent, const QString& title, const QString& text) {
  // An empty queue answers "是" (true); otherwise the oldest queued answer is taken and removed.
  if (record(title, text, QStringLiteral("是"))) return g_nextAnswers.isEmpty() || g_nextAnswers.takeFirst();
  QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No, parent);
  box.button(QMessageBox::Yes)->setText(QStringLiteral("是"));
  box.button(QMessageBox::No)->setText(QStringLiteral("否"));
  box.setDefaultButton(QMessageBox::Yes);
  return box.exec() == QMessageBox::Yes;
}

void MessageBox::setRecording(bool on) { g_recording = on; }
void MessageBox::setNextAnswer(bool yes) { g_nextAnswers.append(yes); }
bool MessageBox::offer(QWidget* parent, const QString& title, const QString& text, const QString& action) {
  // Here an empty queue means OK, which is false: the opposite default to `question`.
  if (record(title, text, action)) return !g_offerAnswers.isEmpty() && g_offerAnswers.takeFirst();
  QMessageBox box(QMessageBox::Information, title, text, QMessageBox::Ok, parent);
  box.button(QMessageBox::Ok)->setText(QStringLiteral("确定"));
  QPushButton* chosen = box.addButton(action, QMessageBox::ActionRole);
  box.setDefaultButton(chosen);
  box.exec();
  // OK, Escape or closing the box all leave a button other than `chosen`, so each of them gives
  // false.
  return box.clickedButton() == chosen;
}

void MessageBox::answerNextOffers(const QList<bool>& chooseAction) { g_offerAnswers = chooseAction; }
QList<MessageBox::Shown> MessageBox::shown() { return g_shown; }
// Offer answers are kept: only `answerNextOffers` replaces them.
void MessageBox::clearShown() {
  g_shown.clear();
  g_nextAnswers.clear();
}

}  // namespace mirabex::app
