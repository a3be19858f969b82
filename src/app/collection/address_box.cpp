#include "app/collection/address_box.h"

#include <QMouseEvent>

#include "app/bridge/gbk_qstring.h"

namespace mirabex::app {
namespace {

struct ModeTexts {
  QString mode;
  QString label;
  QString placeholder;
};

const QList<ModeTexts>& modeTexts() {
  static const QList<ModeTexts> texts = {
      {QStringLiteral("单品"), QStringLiteral("宝贝地址："), QStringLiteral("请输入宝贝地址")},
      {QStringLiteral("列表"), QStringLiteral("列表地址："), QStringLiteral("请输入列表地址")},
      {QStringLiteral("店铺"), QStringLiteral("店铺地址："), QStringLiteral("请输入店铺地址")},
  };
  return texts;
}

}  // namespace

QString addressLabelFor(const Text& mode) {
  const QString name = fromGbk(mode);
  for (const ModeTexts& texts : modeTexts()) {
    if (texts.mode == name) return texts.label;
  }
  return {};
}

QString addressPlaceholderFor(const Text& mode) {
  const QString name = fromGbk(mode);
  for (const ModeTexts& texts : modeTexts()) {
    if (texts.mode == name) return texts.placeholder;
  }
  return {};
}

AddressBox::AddressBox(const Text& mode, QWidget* parent) : QLineEdit(parent), m_mode(mode) {}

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
  QLineEdit::mousePressEvent(event);
}

void AddressBox::focusOutEvent(QFocusEvent* event) {
  QLineEdit::focusOutEvent(event);
  if (text().isEmpty()) setText(addressPlaceholderFor(m_mode));
}

}  // namespace mirabex::app
