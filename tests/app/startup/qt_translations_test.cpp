// Qt's own dialogs speak the window's language whatever the system's.

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include "app/startup/qt_translations.h"

using namespace mirabex::app;

class QtTranslationsTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void fileDialogAndMessageBoxAreChinese();
};

// Installs the translations once for the whole test and fails it if they could not be loaded.
void QtTranslationsTest::initTestCase() { QVERIFY(useChineseQtTranslations()); }

void QtTranslationsTest::fileDialogAndMessageBoxAreChinese() {
  QFileDialog dialog;
  // The native dialog would not be made of Qt widgets, so its buttons and labels could not be
  // found and read.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.show();
  QStringList texts;
  // Reads the buttons of the first button box only, which holds the dialog's own action buttons.
  for (const QPushButton* button : dialog.findChildren<QDialogButtonBox*>().value(0)->findChildren<QPushButton*>())
    texts << button->text();
  for (const QLabel* label : dialog.findChildren<QLabel*>()) texts << label->text();
  // Joined with | so one string can be searched and shown whole when a check fails.
  const QString all = texts.join(QLatin1Char('|'));
  QVERIFY2(all.contains(QStringLiteral("保存")) && all.contains(QStringLiteral("取消")) &&
               all.contains(QStringLiteral("文件名")),
           qPrintable(all));
  // English must be absent too, because a partly translated dialog would still contain the Chinese
  // words.
  QVERIFY2(!all.contains(QStringLiteral("Save")) && !all.contains(QStringLiteral("Cancel")), qPrintable(all));
  QVERIFY2(!dialog.windowTitle().contains(QStringLiteral("Save")), qPrintable(dialog.windowTitle()));

  QMessageBox box(QMessageBox::Information, QStringLiteral("提示"), QStringLiteral("x"), QMessageBox::Ok);
  // The standard Ok button is labelled by the translations as well, not only the file dialog.
  QVERIFY2(box.button(QMessageBox::Ok)->text().contains(QStringLiteral("确定")),
           qPrintable(box.button(QMessageBox::Ok)->text()));
}

QTEST_MAIN(QtTranslationsTest)
#include "qt_translations_test.moc"
