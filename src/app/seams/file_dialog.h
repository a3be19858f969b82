#pragma once

#include <QString>
#include <QStringList>

class QWidget;

namespace mirabex::app {

// Every file dialog of the window goes through here, so that tests can answer it. Dates in the
// dialog are shown the Chinese way whatever the desktop's locale.
// An empty result means the user cancelled.
class FileDialog {
 public:
  // An existing file to read. `filter` as Qt writes it: "宝贝列表文件(*.txt)".
  static QString openFileName(QWidget* parent, const QString& filter, const QString& defaultSuffix);
  // A file to write; it need not exist. The suffix is added when the typed name has none.
  static QString saveFileName(QWidget* parent, const QString& filter, const QString& defaultSuffix);

  // Where every dialog opens: the folder of the save path, where the seller's CSVs go. Empty: the
  // dialog's own choice. A folder that does not exist (yet) is passed over for its nearest parent.
  static void setStartFolder(const QString& folder);
  static QString startFolder();

  // Tests: the next dialog is not shown and returns `name` ("" = cancelled). Several answers queue.
  static void setNextFileName(const QString& name);
  // Tests: drops answers a test left unused, so they cannot answer the next test's dialogs.
  static void clearNextFileNames();
  // Tests: how many dialogs were asked for so far.
  static int askedCount();
};

}  // namespace mirabex::app
