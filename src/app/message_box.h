#pragma once

#include <QList>
#include <QString>

class QWidget;

namespace mirabex::app {

// Every message box of the window goes through here, so that tests can answer them instead of a
// user and read what was shown.
class MessageBox {
 public:
  struct Shown {
    QString title;
    QString text;
  };

  // An OK box with an information icon; returns when it is closed.
  static void information(QWidget* parent, const QString& title, const QString& text);
  // An OK box with a warning icon: something failed and the user has to act.
  static void warning(QWidget* parent, const QString& title, const QString& text);

  // A question with the buttons "是" and "否"; true for "是".
  static bool question(QWidget* parent, const QString& title, const QString& text);

  // Tests: boxes are recorded instead of shown (and answered with OK, a question with the next
  // answer set, else "是").
  static void setRecording(bool on);
  static void setNextAnswer(bool yes);
  static QList<Shown> shown();
  static void clearShown();
};

}  // namespace mirabex::app
