#pragma once

#include <QWidget>

#include "settings/options.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace mirabex::app {

struct AppContext;

// The "配置" page: the collection settings, loaded from options.ini at start-up and written back
// by "保存配置". Every change is handed to the running collection at once; the failure policy
// and the output layout only change on load and save.
class SettingsPage : public QWidget {
  Q_OBJECT

 public:
  SettingsPage(AppContext& context, QWidget* parent);

  // Reads options.ini into the controls (a missing file reads as every key absent).
  void loadOptionsFile();
  // "保存配置": writes the controls into options.ini and says how it went.
  void saveOptionsFile();
  // The controls as they stand, with the failure policy and layout of the last load or save.
  Options current() const;

 private:
  void showOptions(const Options& options);
  void publish();

  AppContext& m_context;
  Options m_kept;  // the numbers kept beside the controls (failurePolicy, outputLayout)
  bool m_showing = false;

  QCheckBox* m_downloadDescriptionPictures = nullptr;
  QCheckBox* m_taobaoOnly = nullptr;
  QCheckBox* m_priceAdjust = nullptr;
  QCheckBox* m_uniformStock = nullptr;
  QComboBox* m_failedPictureHandling = nullptr;
  QLineEdit* m_pricePercent = nullptr;
  QLineEdit* m_priceDecimals = nullptr;
  QLineEdit* m_stockFigure = nullptr;
  QLineEdit* m_replaceFrom[3] = {};
  QLineEdit* m_replaceTo[3] = {};
  QRadioButton* m_layout4 = nullptr;
  QRadioButton* m_layout5 = nullptr;
};

}  // namespace mirabex::app
