#pragma once

#include <QString>
#include <QWidget>

#include "toolkit/gbk_text.h"

class QStatusBar;

namespace mirabex::app {

struct AppContext;

// The "采集" page: address box and "添加到列表", the item list and its buttons, the run buttons,
// the save path and its browse button, and the operation log.
class CollectionPage : public QWidget {
  Q_OBJECT

 public:
  CollectionPage(AppContext& context, QWidget* parent);
  ~CollectionPage() override;

  // The toolbar chose address mode `mode` ("单品", "列表", "店铺", GBK): sets the address label and,
  // only when `mode` differs from the context's current mode, the address box's placeholder.
  // The caller then stores the mode in the context.
  void applyAddressMode(const Text& mode);
  // Start-up's default save path; also derives the context's saveDirectory and saveBaseName.
  void setSavePath(const QString& path);
  // Where run and crawl progress are shown ("状态条1" of the main window).
  void setStatusBar(QStatusBar* statusBar);
  // The program ends: stop any run and crawl at once (their transfers are cancelled).
  void stopAll();

 private:
  AppContext& m_context;
};

}  // namespace mirabex::app
