/*
 * Holds the label and placeholder texts for each address mode, and an edit box that treats its
 * placeholder as text. A press on any placeholder clears the box, and an empty box is refilled on
 * focus-out. The refill reads the page's mode through a reference, so it uses the mode current at
 * that moment.
 */
#include "app/collection/address_box.h"

#include <QMouseEvent>

namespace mirabex::app {
namespace {

struct ModeTexts {
  AddressMode mode;
  QString label;
  QString placeholder;
};

const QList<ModeTexts>& modeTexts() {
  static const QList<ModeTexts> texts = {
      {AddressMode::SingleItem, QStringLiteral("宝贝地址："), QStringLiteral("请输入宝贝地址")},
      {AddressMode::Category, QStringLiteral("列表地址："), QStringLiteral("请输入列表地址")},
      {AddressMode::Shop, QStringLiteral("店铺地址："), QStringLiteral("请输入店铺地址")},
  };
  return texts;
}

}  // namespace

QString addressLabelFor(std::optional<AddressMode> mode) {
  for (const ModeTexts& texts : modeTexts()) {
    // An empty optional never equals a mode, so no mode falls through to an empty string.
    if (texts.mode == mode) return texts.label;
  }
  return {};
}

QString addressPlaceholderFor(std::optional<AddressMode> mode) {
  for (const ModeTexts& texts : modeTexts()) {
    if (texts.mode == mode) return texts.placeholder;
  }
  return {};
}

AddressBox::AddressBox(const std::optional<AddressMode>& mode, QWidget* parent)
    : QLineEdit(parent), m_mode(mode) {}

void AddressBox::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    // Any of the three placeholders, whatever the current mode: the user wants to type.
    for (const ModeTexts& texts : modeTexts()) {
      if (text() == texts.placeholder) {
        clear();
        break;
      }
    }
  }
  // The base press handling runs for every button, whether or not the box was cleared.
  QLineEdit::mousePressEvent(event);
}

void AddressBox::focusOutEvent(QFocusEvent* event) {
  QLineEdit::focusOutEvent(event);
  // Only a truly empty box is refilled; a box holding just spaces keeps them.
  if (text().isEmpty()) setText(addressPlaceholderFor(m_mode));
}

}  // namespace mirabex::app
