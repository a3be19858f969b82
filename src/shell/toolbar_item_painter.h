#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QRect>
#include <QString>

class QPainter;
class QPainterPath;

namespace mirabex::shell {

// The four ways a header toolbar item can look.
enum class ToolbarLook { Plain, Hover, Selected, Pressed };

// Draws one toolbar item (its look, picture and caption) into the toolbar's off-screen picture.
class ToolbarItemPainter {
 public:
  explicit ToolbarItemPainter(QColor textColour);

  // The side of the square a picture is drawn in, for items `itemHeight` high.
  static int pictureSide(int itemHeight);
  // Scales once what every paint would otherwise scale again; `pixelRatio` is the screen's density.
  static QImage scaledPicture(const QImage& picture, int itemHeight, qreal pixelRatio);

  // A closed path of four 5 px corner arcs (the lower right one 6 px).
  static QPainterPath roundedRect(qreal x, qreal y, qreal w, qreal h);
  // Rounded at the top only; filling closes it along the bottom.
  static QPainterPath topRoundedRect(qreal x, qreal y, qreal w, qreal h);

  // `item` is the item's rectangle; the area is expected to hold the background already.
  void paint(QPainter& painter, const QRect& item, const QImage& scaledPicture, const QString& caption,
             ToolbarLook look) const;

  const QFont& font() const { return m_font; }

 private:
  void paintLook(QPainter& painter, const QRect& item, ToolbarLook look) const;

  QColor m_textColour;
  QFont m_font;
};

}  // namespace mirabex::shell
