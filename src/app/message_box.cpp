/*
 * Routes the window's information and warning boxes to QMessageBox unless recording is on. While
 * it is on, each box's title and text is appended to a list instead and the call returns at once.
 * The list is kept until clearShown, and shown returns a copy of it.
 */
#include "app/message_box.h"

#include <QMessageBox>

namespace mirabex::app {
namespace {

bool g_recording = false;
QList<MessageBox::Shown> g_shown;  // GUI thread only

bool record(const QString& title, const QString& text) {
  if (!g_recording) return false;
  g_shown.append({title, text});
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

void MessageBox::setRecording(bool on) { g_recording = on; }
QList<MessageBox::Shown> MessageBox::shown() { return g_shown; }
void MessageBox::clearShown() { g_shown.clear(); }

}  // namespace mirabex::app
