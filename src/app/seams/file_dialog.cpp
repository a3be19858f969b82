#include "app/seams/file_dialog.h"

#include <QFileDialog>

namespace mirabex::app {
namespace {

QStringList g_nextNames;  // GUI thread only
int g_asked = 0;

QString ask(QWidget* parent, const QString& filter, const QString& defaultSuffix, QFileDialog::AcceptMode mode,
            QFileDialog::FileMode fileMode) {
  ++g_asked;
  if (!g_nextNames.isEmpty()) return g_nextNames.takeFirst();
  QFileDialog dialog(parent);
  dialog.setAcceptMode(mode);
  dialog.setFileMode(fileMode);
  dialog.setNameFilter(filter);
  dialog.setDefaultSuffix(defaultSuffix.startsWith(QLatin1Char('.')) ? defaultSuffix.mid(1) : defaultSuffix);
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

void FileDialog::setNextFileName(const QString& name) { g_nextNames.append(name); }
void FileDialog::clearNextFileNames() { g_nextNames.clear(); }
int FileDialog::askedCount() { return g_asked; }

}  // namespace mirabex::app
