/*
 * Asks for a file name to open or to save through Qt's own dialog, set to Chinese with Chinese
 * dates in the detail view. Names queued by setNextFileName are handed out in order instead of
 * showing a dialog. The counter counts every request either way. The start folder is shared by all
 * requests and falls back to its nearest existing parent.
 */
#include "app/seams/file_dialog.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QLocale>
#include <QStyledItemDelegate>
#include <QTreeView>

namespace mirabex::app {
namespace {

// The file list's date column formats dates by the desktop's own locale; a seller reads them the
// Chinese way whatever that is.
class ChineseDateDelegate : public QStyledItemDelegate {
 public:
  ChineseDateDelegate(const QFileSystemModel* model, QObject* parent)
      : QStyledItemDelegate(parent), m_model(model) {}

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    // Only cells backed by the dialog's file model get the new date text; any other model is left
    // as the base delegate formatted it.
    if (index.model() == m_model) {
      option->text = QLocale(QLocale::Chinese, QLocale::China)
                         .toString(m_model->lastModified(index), QStringLiteral("yyyy/M/d HH:mm"));
    }
  }

 private:
  const QFileSystemModel* m_model;
};

void showChineseDates(QFileDialog& dialog) {
  const auto* model = dialog.findChild<QFileSystemModel*>();
  auto* details = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
  if (model == nullptr || details == nullptr) return;
  // Column 3 of QFileSystemModel is the last-modified date, after name, size and type.
  constexpr int kDateColumn = 3;
  // The delegate is parented to the tree view, so it lives as long as the dialog.
  details->setItemDelegateForColumn(kDateColumn, new ChineseDateDelegate(model, details));
}

QStringList g_nextNames;  // GUI thread only
int g_asked = 0;
QString g_startFolder;

// The start folder, or its nearest parent that exists.
QString existingStartFolder() {
  if (g_startFolder.isEmpty()) return {};
  QDir folder(g_startFolder);
  // Climbs one folder at a time until a folder exists or cdUp fails at the root. If still nothing
  // exists, the dialog keeps its own default folder.
  while (!folder.exists() && folder.cdUp()) {
  }
  return folder.exists() ? folder.absolutePath() : QString();
}

QString ask(QWidget* parent, const QString& filter, const QString& defaultSuffix, QFileDialog::AcceptMode mode,
            QFileDialog::FileMode fileMode) {
  // The count goes up before the queue is checked, so queued answers count as requests too.
  ++g_asked;
  // Queued names come back in the order they were added, and each one is used once.
  if (!g_nextNames.isEmpty()) return g_nextNames.takeFirst();
  QFileDialog dialog(parent);
  // Qt's own dialog, in Chinese like the rest of the window (a desktop's dialog follows its locale).
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setLocale(QLocale(QLocale::Chinese, QLocale::China));
  showChineseDates(dialog);
  if (const QString folder = existingStartFolder(); !folder.isEmpty()) dialog.setDirectory(folder);
  dialog.setAcceptMode(mode);
  dialog.setFileMode(fileMode);
  dialog.setNameFilter(filter);
  // A suffix given with a dot is passed without it: ".csv" becomes "csv".
  dialog.setDefaultSuffix(defaultSuffix.startsWith(QLatin1Char('.')) ? defaultSuffix.mid(1) : defaultSuffix);
  // Cancel, or accept with no selection, returns an empty string.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().constFirst();
}

}  // namespace

QString FileDialog::openFileName(QWidget* parent, const QString& filter, const QString& defaultSuffix) {
  return ask(parent, filter, defaultSuffix, QFileDialog::AcceptOpen, QFileDialog::ExistingFile);
}

QString FileDialog::saveFileName(QWidget* parent, const QString& filter, const QString& defaultSuffix) {
  return ask(parent, filter, defaultSuffix, QFileDialog::AcceptSave, QFileDialog::AnyFile);
}

void FileDialog::setStartFolder(const QString& folder) { g_startFolder = folder; }
QString FileDialog::startFolder() { return g_startFolder; }

void FileDialog::setNextFileName(const QString& name) { g_nextNames.append(name); }
void FileDialog::clearNextFileNames() { g_nextNames.clear(); }
int FileDialog::askedCount() { return g_asked; }

}  // namespace mirabex::app
