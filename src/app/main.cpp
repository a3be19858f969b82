/*
 * Starts the program: it sets up the application, its font and the Chinese Qt translations, then
 * starts the startup sequence with the executable's folder and the system clock. The event loop is
 * left when the sequence emits ended.
 */
#include <QApplication>

#include "app/app_font.h"
#include "app/gbk_qstring.h"
#include "app/qt_translations.h"
#include "app/startup_sequence.h"

int main(int argc, char** argv) {
  mirabex::ignoreFileSizeLimitSignal();
  QApplication application(argc, argv);
  mirabex::app::useCjkFont();
  mirabex::app::useChineseQtTranslations();
  // The program reads its options folder beside itself.
  mirabex::app::StartupSequence program(mirabex::app::toGbk(QCoreApplication::applicationDirPath()),
                                        mirabex::systemClock());
  QObject::connect(&program, &mirabex::app::StartupSequence::ended, &application, &QCoreApplication::exit);
  program.start();
  return QApplication::exec();
}
