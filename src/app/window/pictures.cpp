#include "app/window/pictures.h"

#include <QtGlobal>

// Outside any namespace: the macro names the registration function of pictures.qrc.
static void registerPictures() { Q_INIT_RESOURCE(pictures); }

namespace mirabex::app {

void usePictures() {
  static const bool registered = (registerPictures(), true);
  (void)registered;
}

}  // namespace mirabex::app
