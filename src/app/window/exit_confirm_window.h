#pragma once

#include <QDialog>

namespace mirabex::app {

// "退出程序？": "确 定" accepts (the program then ends), "取 消" only closes it.
class ExitConfirmWindow : public QDialog {
  Q_OBJECT

 public:
  explicit ExitConfirmWindow(QWidget* parent);
};

}  // namespace mirabex::app
