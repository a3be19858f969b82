#pragma once

#include <QLineEdit>
#include <QString>

#include <optional>

#include "itemlist/address_mode.h"

namespace mirabex::app {

// The address label and the placeholder of an address mode; empty texts for no mode.
QString addressLabelFor(std::optional<AddressMode> mode);
QString addressPlaceholderFor(std::optional<AddressMode> mode);

// "编辑框1": a press on a placeholder empties the box, and an empty box gets the placeholder of the
// current mode back when it loses the focus.
class AddressBox : public QLineEdit {
  Q_OBJECT

 public:
  // `mode` is read at each focus change; it must outlive the box.
  AddressBox(const std::optional<AddressMode>& mode, QWidget* parent);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  const std::optional<AddressMode>& m_mode;
};

}  // namespace mirabex::app
