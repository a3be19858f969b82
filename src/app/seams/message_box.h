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
    QString defaultButton;  // the caption Enter presses
  };

  // An OK box with an information icon; returns when it is closed.
  static void information(QWidget* parent, const QString& title, const QString& text);
  // An OK box with a warning icon: something failed and the user has to act.
  static void warning(QWidget* parent, const QString& title, const QString& text);

  // The program's "关于" box: `text` is rich text, shown with the program's icon.
  static void about(QWidget* parent, const QString& title, const QString& text);
  // A question with the buttons "是" and "否"; true for "是".
  static bool question(QWidget* parent, const QString& title, const QString& text);
  // An OK box ("确定") with one more button, `action`, which is the default; true when the user
  // chose the action.
  static bool offer(QWidget* parent, const QString& title, const QString& text, const QString& action);

  // Tests: boxes are recorded instead of shown (and answered with OK, a question with the next
  // answer set, else "是").
  static void setRecording(bool on);
  static void setNextAnswer(bool yes);
  // Tests: the answers of the next recorded offer boxes, in order (true: the action); none left
  // answers OK.
  static void answerNextOffers(const QList<bool>& chooseAction);
  static QList<Shown> shown();
  static void clearShown();
};

}  // namespace mirabex::app
