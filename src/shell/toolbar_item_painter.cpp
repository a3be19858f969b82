/*
 * Paints one toolbar item in three layers: the look's gloss and outlines, then the picture, then
 * the caption under it. paint does them in that order inside one save/restore, so the look lies
 * beneath the picture and text and no painter state outlasts the call. Every shape comes from
 * roundedRect or topRoundedRect, whose corners go through the arc helper that turns clockwise,
 * y-down angles into QPainterPath's counter-clockwise ones. paint places the picture by
 * pictureSide without scaling it, so the picture must come from scaledPicture for the same item
 * height.
 */
#include "shell/toolbar_item_painter.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QStringList>

namespace mirabex::shell {

namespace {

// Side of the square each corner arc is drawn in, so the corner radius is half of it; the lower
// right corner gets the larger square.
constexpr qreal kCorner = 5;
constexpr qreal kLowerRightCorner = 6;

QColor white(int alpha) { return QColor(255, 255, 255, alpha); }
QColor black(int alpha) { return QColor(0, 0, 0, alpha); }

// Arc angles are given clockwise from three o'clock with y pointing down; QPainterPath counts
// them the other way round.
void arc(QPainterPath& path, qreal x, qreal y, qreal side, qreal start, qreal sweep) {
  // For example, start 270 and sweep 90 (twelve o'clock round to three o'clock, an upper right
  // corner) becomes Qt's start -270, which is twelve o'clock, swept -90, clockwise on screen.
  path.arcTo(QRectF(x, y, side, side), -start, -sweep);
}

// A 1 px line on whole coordinates covers one pixel column or row only when drawn through the
// pixel centres.
void outline(QPainter& painter, const QPainterPath& path, const QColor& colour) {
  // The half-pixel shift and the pen stay inside this save/restore, so the caller's later fills
  // are not moved.
  painter.save();
  painter.translate(0.5, 0.5);
  painter.setPen(QPen(colour, 1));
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(path);
  painter.restore();
}

void fillVertical(QPainter& painter, const QPainterPath& path, qreal fromY, const QColor& from, qreal toY,
                  const QColor& to) {
  // The gradient runs along y in painter coordinates, so it lines up with the item however tall
  // the filled path is.
  QLinearGradient gradient(0, fromY, 0, toY);
  gradient.setColorAt(0, from);
  gradient.setColorAt(1, to);
  painter.fillPath(path, gradient);
}

}  // namespace

ToolbarItemPainter::ToolbarItemPainter(QColor textColour) : m_textColour(textColour) {
  // The caption font is named first; where it is missing, a CJK face that is installed instead.
  m_font.setFamilies({QStringLiteral("宋体"), QStringLiteral("SimSun"), QStringLiteral("WenQuanYi Micro Hei"),
                      QStringLiteral("Noto Sans CJK SC")});
  m_font.setPixelSize(12);
  m_font.setWeight(QFont::Normal);
}

// For example, a 60 px item gives (60 - 13) * 0.8 = 37.6, truncated to 37.
int ToolbarItemPainter::pictureSide(int itemHeight) { return static_cast<int>((itemHeight - 13) * 0.8); }

QImage ToolbarItemPainter::scaledPicture(const QImage& picture, int itemHeight, qreal pixelRatio) {
  if (picture.isNull()) return {};
  // The side is in device pixels: at ratio 2 a 60 px item gets 74 pixels, which the device pixel
  // ratio set below draws in 37 logical ones.
  const int side = qRound(pictureSide(itemHeight) * pixelRatio);
  // Premultiplied alpha lets smooth scaling blend transparent edges without dark fringes.
  QImage scaled = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied)
                      .scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  scaled.setDevicePixelRatio(pixelRatio);
  return scaled;
}

QPainterPath ToolbarItemPainter::roundedRect(qreal x, qreal y, qreal w, qreal h) {
  QPainterPath path;
  // Puts the current point where the first arc begins, at the top of the upper right corner's
  // square.
  path.arcMoveTo(QRectF(x + w - kCorner, y, kCorner, kCorner), 90);
  arc(path, x + w - kCorner, y, kCorner, 270, 90);
  // The 6 px square is anchored at the lower right, so this corner ends exactly at the path's
  // right and bottom edges.
  arc(path, x + w - kLowerRightCorner, y + h - kLowerRightCorner, kLowerRightCorner, 0, 90);
  arc(path, x, y + h - kCorner, kCorner, 90, 90);
  arc(path, x, y, kCorner, 180, 90);
  path.closeSubpath();
  return path;
}

QPainterPath ToolbarItemPainter::topRoundedRect(qreal x, qreal y, qreal w, qreal h) {
  QPainterPath path;
  // Starts at the lower left and goes clockwise; closeSubpath adds the bottom edge.
  path.moveTo(x, y + h);
  path.lineTo(x, y + kCorner);
  arc(path, x, y, kCorner, 180, 90);
  path.lineTo(x + w - kCorner, y);
  arc(path, x + w - kCorner, y, kCorner, 270, 90);
  path.lineTo(x + w, y + h);
  path.closeSubpath();
  return path;
}

void ToolbarItemPainter::paint(QPainter& painter, const QRect& item, const QImage& picture, const QString& caption,
                               ToolbarLook look) const {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  // The look goes first so the picture and caption are drawn over it.
  paintLook(painter, item, look);

  const int x = item.x();
  const int w = item.width();
  const int h = item.height();
  const int side = pictureSide(h);
  // For a 60 px item: the picture top is at 3, its side 37, and the caption box starts at 3 + 37 +
  // 2 = 42 and is 23 high.
  const qreal top = 0.05 * h;
  // Whole-pixel placement keeps the already scaled picture sharp.
  if (!picture.isNull()) painter.drawImage(QPoint(x + (w - side) / 2, qRound(top)), picture);

  painter.setFont(m_font);
  // Only the colour's red, green and blue are taken, so the caption is always opaque.
  painter.setPen(QColor(m_textColour.red(), m_textColour.green(), m_textColour.blue()));
  painter.drawText(QRectF(x, top + side + 2, w, h - side), Qt::AlignHCenter | Qt::AlignTop, caption);
  painter.restore();
}

void ToolbarItemPainter::paintLook(QPainter& painter, const QRect& item, ToolbarLook look) const {
  if (look == ToolbarLook::Plain) return;
  const qreal x = item.x();
  const qreal w = item.width();
  const qreal h = item.height();
  // Shapes are built from y 0, not item.y(), so the item is taken to fill the picture's height; w
  // - 1 and h - 1 keep the shifted 1 px outline inside the item, and the inner path sits one pixel
  // within it.
  const QPainterPath outer = roundedRect(x, 0, w - 1, h - 1);
  const QPainterPath inner = roundedRect(x + 1, 1, w - 3, h - 3);

  switch (look) {
    case ToolbarLook::Hover: {
      // A gloss over the upper half, white 120 fading to 40; for h 60 it covers y 1 to 30.
      fillVertical(painter, topRoundedRect(x + 1, 1, w - 3, (item.height() - 2) / 2), 1, white(120),
                   item.height() / 2, white(40));
      // A glow rising from the bottom edge, kept to the upper half of a flat ellipse.
      const QRectF box(x + 1, 0.65 * h, w - 3, 0.65 * h);
      // For h 60 the ellipse box spans y 39 to 78, so its upper half reaches from 39 to 58.5,
      // inside the item.
      QPainterPath upperHalf;
      upperHalf.arcMoveTo(box, 0);
      upperHalf.arcTo(box, 0, 180);
      upperHalf.closeSubpath();
      const QPointF centre(x + w / 2, h);
      // A unit gradient at the origin; the brush transform scales it to the box's half-axes first
      // and then moves it to the bottom centre, so the glow is brightest at the bottom edge and
      // clear at the ellipse's edge.
      QRadialGradient glow(QPointF(0, 0), 1);
      glow.setColorAt(0, white(150));
      glow.setColorAt(1, white(0));
      QBrush brush(glow);
      brush.setTransform(QTransform::fromScale(box.width() / 2, box.height() / 2) *
                         QTransform::fromTranslate(centre.x(), centre.y()));
      painter.fillPath(upperHalf, brush);
      // Outlines after the fills, so they stay on top.
      outline(painter, outer, black(60));
      outline(painter, inner, white(170));
      break;
    }
    case ToolbarLook::Selected:
      // Here the outlines come first and the gloss is laid over them.
      outline(painter, outer, black(60));
      outline(painter, inner, white(80));
      fillVertical(painter, topRoundedRect(x + 1, 1, w - 3, item.height() / 2), 1, white(100), item.height() / 2,
                   white(0));
      break;
    case ToolbarLook::Pressed:
      outline(painter, outer, black(60));
      outline(painter, inner, white(80));
      // The reverse of the gloss: clear at the top, brightening to the bottom, across the whole
      // inner height.
      fillVertical(painter, topRoundedRect(x + 1, 1, w - 3, h - 2), 1, white(0), h - 2, white(100));
      break;
    case ToolbarLook::Plain:
      break;
  }
}

}  // namespace mirabex::shell
