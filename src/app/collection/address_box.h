#pragma once

#include <QLineEdit>
#include <QString>

#include "toolkit/gbk_text.h"

namespace mirabex::app {

// The address label and the placeholder of an address mode ("单品", "列表", "店铺", GBK); empty
// texts for no mode.
QString addressLabelFor(const Text& mode);
QString addressPlaceholderFor(const Text& mode);

// "编辑框1": a press on a placeholder empties the box, and an empty box gets the placeholder of the
// current mode back when it loses the focus.
class AddressBox : public QLineEdit {
  Q_OBJECT

 public:
  // `mode` is read at each focus change; it must outlive the box.
  AddressBox(const Text& mode, QWidget* parent);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  const Text& m_mode;
};

}  // namespace mirabex::app
