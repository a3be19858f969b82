// Where an installed copy saves by default: a folder the seller sees, not the hidden one it runs from.

#include <unistd.h>

#include <QDir>
#include <QTest>

#include <filesystem>
#include <string>

#include "app/startup/save_folder.h"

namespace mirabex::app {

class InstalledCopyTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    // A fake home per process, holding an installed-style run folder and a portable one.
    m_home = std::filesystem::temp_directory_path() / ("mirabex-home-" + std::to_string(::getpid()));
    std::filesystem::remove_all(m_home);
    std::filesystem::create_directories(m_home / ".local" / "share" / "mirabex");
    std::filesystem::create_directories(m_home / "portable");
    // The real values are kept for cleanup to put back after each test.
    m_savedHome = qgetenv("HOME");
    m_savedDataHome = qgetenv("XDG_DATA_HOME");
    m_savedConfigHome = qgetenv("XDG_CONFIG_HOME");
    qputenv("HOME", QByteArray::fromStdString(m_home.string()));
    // Unset, so the data folder is derived from the fake HOME.
    qunsetenv("XDG_DATA_HOME");
    // No user-dirs.dirs: the documents folder is ~/Documents.
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString((m_home / ".config").string()));
  }
  void cleanup() {
    qputenv("HOME", m_savedHome);
    // qgetenv gives an empty array both when a variable was unset and when it was empty, and both
    // are restored as unset.
    if (m_savedDataHome.isEmpty())
      qunsetenv("XDG_DATA_HOME");
    else
      qputenv("XDG_DATA_HOME", m_savedDataHome);
    if (m_savedConfigHome.isEmpty())
      qunsetenv("XDG_CONFIG_HOME");
    else
      qputenv("XDG_CONFIG_HOME", m_savedConfigHome);
    std::filesystem::remove_all(m_home);
  }

  void defaultSaveFolder_data() {
    QTest::addColumn<QString>("runDirectory");
    QTest::addColumn<QString>("saveFolder");
    // A copy running from the data folder saves under Documents/Mirabex. A trailing separator must
    // not change that.
    QTest::newRow("installed copy") << "/.local/share/mirabex"
                                    << "/Documents/Mirabex";
    QTest::newRow("installed copy, trailing separator") << "/.local/share/mirabex/"
                                                        << "/Documents/Mirabex";
    // Any other folder is its own save folder.
    QTest::newRow("a copy in a folder of its own") << "/portable"
                                                   << "/portable";
  }
  void defaultSaveFolder() {
    QFETCH(QString, runDirectory);
    QFETCH(QString, saveFolder);
    const QString home = QString::fromStdString(m_home.string());
    // Both paths carry the fake home as prefix, so the row data stays independent of the machine.
    QCOMPARE(app::defaultSaveFolder(home + runDirectory), home + saveFolder);
  }

 private:
  std::filesystem::path m_home;
  QByteArray m_savedHome, m_savedDataHome, m_savedConfigHome;
};

}  // namespace mirabex::app

QTEST_MAIN(mirabex::app::InstalledCopyTest)
#include "installed_copy_test.moc"
