/*
 * Starts the program: the Qt application, a CJK font and Qt's Chinese translations, then a
 * `StartupSequence` for the run directory, whose `ended` code ends the event loop.
 */
#include <QApplication>

#include "app/bridge/gbk_qstring.h"
#include "app/startup/app_font.h"
#include "app/startup/qt_translations.h"
#include "app/startup/startup_sequence.h"

int main(int argc, char** argv) {
  mirabex::ignoreFileSizeLimitSignal();
  QApplication application(argc, argv);
  mirabex::app::useCjkFont();
  mirabex::app::useChineseQtTranslations();
  // The program reads its options folder beside itself.
  mirabex::app::StartupSequence program(mirabex::app::toGbk(QCoreApplication::applicationDirPath()),
                                        mirabex::systemClock());
  // `ended(0)` makes `exec` return 0, which becomes the process's exit code.
  QObject::connect(&program, &mirabex::app::StartupSequence::ended, &application, &QCoreApplication::exit);
  // `start` only queues background work and timers; they run once `exec` starts the event loop.
  program.start();
  return QApplication::exec();
}
