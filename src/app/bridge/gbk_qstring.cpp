/*
 * Converts between GBK text and Qt strings, passing through UTF-8 in both directions.
 */
#include "app/bridge/gbk_qstring.h"

#include <QByteArray>

#include "toolkit/gbk_codec.h"

namespace mirabex::app {

QString fromGbk(const Text& text) {
  const Text utf8 = gbkToUtf8(text);
  // Passing the size keeps embedded zero bytes rather than stopping at the first one.
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

Text toGbk(const QString& text) {
  const QByteArray utf8 = text.toUtf8();
  return utf8ToGbk(Text(utf8.constData(), static_cast<std::size_t>(utf8.size())));
}

}  // namespace mirabex::app
