// Draws the program's pictures (toolbar, banners, splash, icons) into a folder:
//   mirabex_make_pictures <folder>
// The PNGs it writes are committed beside it; run it again only to change them.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QRadialGradient>
#include <QString>

namespace {

// Glyphs are designed on a 128 x 128 square; holes show what lies behind them.
using Glyph = std::function<QPainterPath()>;

// Colours shared by the pictures: kShadow tints each glyph's drop shadow, the two glyph colours
// are the ends of its vertical fill, kEdge is a half-transparent outline, and kRust also ends the
// icon tile's gradient and paints the banner's faint echo.
const QColor kShadow(58, 18, 4);
const QColor kGlyphTop(255, 255, 255);
const QColor kGlyphBottom(255, 226, 160);
const QColor kEdge(122, 46, 12, 110);
const QColor kRust(168, 60, 20);
const QColor kOrange(226, 120, 47);

// Turns a line path into the filled area its pen would cover, with round joins. simplified()
// merges the overlapping pieces, so later united() and subtracted() calls work on one outline that
// does not overlap itself.
QPainterPath stroke(const QPainterPath& path, qreal width, Qt::PenCapStyle cap = Qt::RoundCap) {
  QPainterPathStroker stroker;
  stroker.setWidth(width);
  stroker.setCapStyle(cap);
  stroker.setJoinStyle(Qt::RoundJoin);
  return stroker.createStroke(path).simplified();
}

QPainterPath line(QPointF from, QPointF to) {
  QPainterPath path(from);
  path.lineTo(to);
  return path;
}

// With the default radius of 0 this is a plain rectangle.
QPainterPath rect(qreal x, qreal y, qreal w, qreal h, qreal radius = 0) {
  QPainterPath path;
  path.addRoundedRect(QRectF(x, y, w, h), radius, radius);
  return path;
}

// A house on the 128 square: a 15-wide roof stroke from (16,64) up to (64,20) and down to
// (112,64), a chimney at x 86 to 99, and a body from x 30 to 98 with a door cut out so the
// background shows through.
QPainterPath house() {
  QPainterPath roof(QPointF(16, 64));
  roof.lineTo(64, 20);
  roof.lineTo(112, 64);
  QPainterPath shape = stroke(roof, 15);
  shape = shape.united(rect(86, 22, 13, 26, 2));
  shape = shape.united(rect(30, 56, 68, 58, 4));
  return shape.subtracted(rect(54, 78, 20, 36, 3));
}

// A box seen from a corner. The hexagon is the outline, and the fold lines meet at (64,60).
QPainterPath parcel() {
  QPolygonF outline{{64, 12}, {114, 36}, {114, 92}, {64, 116}, {14, 92}, {14, 36}};
  QPainterPath shape;
  shape.addPolygon(outline);
  shape.closeSubpath();
  QPainterPath folds(QPointF(14, 36));
  folds.lineTo(64, 60);
  folds.lineTo(114, 36);
  folds.moveTo(64, 60);
  folds.lineTo(64, 116);
  // Tape across the lid.
  folds.moveTo(39, 24);
  folds.lineTo(89, 48);
  // The folds and the tape are cut out as 6-wide strokes with flat caps. The tape runs from
  // (39,24) on the top edge to (89,48) on the lid's fold, so its ends stop on those lines instead
  // of notching past them.
  return shape.subtracted(stroke(folds, 6, Qt::FlatCap));
}

// A sheet with four rows at y 28, 50, 72 and 94, 22 units apart. Each row cuts an 11-unit tick box
// and a 38 × 8 bar out of the sheet.
QPainterPath listSheet() {
  QPainterPath shape = rect(24, 10, 80, 108, 9);
  for (int row = 0; row < 4; ++row) {
    const qreal y = 28 + row * 22;
    shape = shape.subtracted(rect(36, y, 11, 11, 2));
    shape = shape.subtracted(rect(54, y + 1.5, 38, 8, 3));
  }
  return shape;
}

QPainterPath storefront() {
  QPainterPath shape = rect(24, 6, 80, 13, 3);  // the shop sign
  QPainterPath awning = rect(10, 24, 108, 20, 4);
  for (int i = 0; i < 4; ++i) {
    QPainterPath scallop;
    // Four discs of radius 13.5 centred at x 23.5, 50.5, 77.5 and 104.5 make the scalloped edge.
    // Together they span x 10 to 118, the awning's own width.
    scallop.addEllipse(QPointF(23.5 + i * 27, 43), 13.5, 13.5);
    awning = awning.united(scallop);
  }
  shape = shape.united(awning);
  QPainterPath body = rect(20, 63, 88, 53, 3);
  // The door and the window are cut out of the body only, before it is joined to the awning and
  // the sign.
  body = body.subtracted(rect(31, 75, 25, 41, 3));
  body = body.subtracted(rect(65, 75, 32, 24, 3));
  return shape.united(body);
}

// Eight teeth at 45° steps around (64,64). Each tooth reaches from 56 to 30 units off the centre,
// so it sinks 8 units into the 38-radius disc and the union has no seam. A 16-radius hole is cut
// last.
QPainterPath gear() {
  QPainterPath shape;
  shape.addEllipse(QPointF(64, 64), 38, 38);
  for (int i = 0; i < 8; ++i) {
    QTransform turn;
    turn.translate(64, 64);
    turn.rotate(i * 45);
    shape = shape.united(turn.map(rect(-10, -56, 20, 26, 4)));
  }
  QPainterPath hole;
  hole.addEllipse(QPointF(64, 64), 16, 16);
  return shape.subtracted(hole);
}

// The question mark is laid out as a text path. Its bounding box centre is moved to (64,66),
// slightly below the disc centre, and the mark is cut out of the 52-radius disc.
QPainterPath help() {
  QPainterPath shape;
  shape.addEllipse(QPointF(64, 64), 52, 52);
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setBold(true);
  font.setPixelSize(84);
  QPainterPath mark;
  mark.addText(0, 0, font, QStringLiteral("?"));
  const QRectF box = mark.boundingRect();
  mark.translate(64 - box.center().x(), 66 - box.center().y());
  return shape.subtracted(mark);
}

// The arc starts at 125° and sweeps 290°, leaving a 70° gap centred at the top of the circle
// around (64,68). The 15-wide bar from y 14 to 62 drops through that gap.
QPainterPath power() {
  QPainterPath ring;
  ring.arcMoveTo(QRectF(22, 26, 84, 84), 125);
  ring.arcTo(QRectF(22, 26, 84, 84), 125, 290);
  return stroke(ring, 15).united(stroke(line({64, 14}, {64, 62}), 15));
}

// A soft shadow: the shape's coverage, blurred with three box passes.
QImage shadowOf(const QPainterPath& path, QSize size, qreal radius, const QColor& colour) {
  // Only the coverage of the filled path matters here; the black colour is replaced later by
  // `colour`.
  QImage mask(size, QImage::Format_ARGB32_Premultiplied);
  mask.fill(Qt::transparent);
  {
    QPainter painter(&mask);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(path, Qt::black);
  }
  const int w = size.width();
  const int h = size.height();
  std::vector<float> alpha(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) alpha[static_cast<size_t>(y) * w + x] = qAlpha(mask.pixel(x, y)) / 255.0F;
  // The box half-width is half the requested radius, at least 1. Radius 7 gives r = 3, a 7-pixel
  // box, and three passes each way widen the soft edge by about 3 × r = 9 pixels on each side.
  const int r = std::max(1, static_cast<int>(radius / 2));
  std::vector<float> tmp(alpha.size());
  // One pass averages 2r+1 samples along every row (horizontal) or every column, reading from
  // alpha and writing into tmp.
  auto pass = [&](bool horizontal) {
    const int n = horizontal ? w : h;
    const int lines = horizontal ? h : w;
    for (int l = 0; l < lines; ++l) {
      for (int i = 0; i < n; ++i) {
        float sum = 0;
        for (int k = -r; k <= r; ++k) {
          // Samples beyond the image repeat the border pixel, so coverage that touches the edge
          // does not fade out there.
          const int j = std::clamp(i + k, 0, n - 1);
          sum += horizontal ? alpha[static_cast<size_t>(l) * w + j] : alpha[static_cast<size_t>(j) * w + l];
        }
        (horizontal ? tmp[static_cast<size_t>(l) * w + i] : tmp[static_cast<size_t>(i) * w + l]) =
            sum / (2 * r + 1);
      }
    }
    // After the swap, alpha holds this pass's result for the next pass. tmp is overwritten in full
    // each time, so its old contents never leak through.
    alpha.swap(tmp);
  };
  for (int i = 0; i < 3; ++i) {
    pass(true);
    pass(false);
  }
  // The output is not premultiplied: each pixel keeps the plain colour, and the blurred coverage
  // is scaled by the colour's own alpha. For example, coverage 0.5 with alpha 150 gives alpha 75.
  QImage shadow(size, QImage::Format_ARGB32);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      shadow.setPixelColor(x, y,
                           QColor(colour.red(), colour.green(), colour.blue(),
                                  qRound(alpha[static_cast<size_t>(y) * w + x] * colour.alpha())));
  return shadow;
}

// Draws a light glyph with its shadow: `box` is where the 128-unit design square lands.
void drawGlyph(QPainter& painter, const QPainterPath& design, const QRectF& box, int shadowAlpha = 150) {
  // The 128-unit design is scaled to the box width and moved to its corner. A 26-pixel box gives a
  // scale of about 0.2.
  const qreal scale = box.width() / 128.0;
  QTransform place = QTransform::fromScale(scale, scale) * QTransform::fromTranslate(box.x(), box.y());
  const QPainterPath path = place.map(design);
  // The shadow image covers the whole device and is drawn at (0,0), so it lines up with the path
  // pixel for pixel. A device reporting width 0 falls back to 128 × 128.
  const QSize canvas = painter.device()->width() > 0 ? QSize(painter.device()->width(), painter.device()->height())
                                                     : QSize(128, 128);
  // Drop and blur scale with the glyph but have floors. At scale 0.2 the drop is 1 pixel (not 0.7)
  // and the blur radius is 2 (not 1.4).
  const qreal drop = std::max(1.0, 3.5 * scale);
  QPainterPath shadowPath = path;
  shadowPath.translate(0, drop);
  painter.drawImage(0, 0,
                    shadowOf(shadowPath, canvas, std::max(2.0, 7 * scale),
                             QColor(kShadow.red(), kShadow.green(), kShadow.blue(), shadowAlpha)));
  painter.setRenderHint(QPainter::Antialiasing);
  // The gradient spans the path's own bounding box, so every glyph runs from white at its top to
  // warm cream at its bottom, wherever it is placed.
  QLinearGradient fill(0, path.boundingRect().top(), 0, path.boundingRect().bottom());
  fill.setColorAt(0, kGlyphTop);
  fill.setColorAt(0.45, QColor(255, 248, 232));
  fill.setColorAt(1, kGlyphBottom);
  painter.fillPath(path, fill);
  painter.setPen(QPen(kEdge, std::max(0.8, 1.6 * scale)));
  painter.drawPath(path);
}

// Starts fully transparent, so anything not painted stays see-through in the saved PNG.
QImage blank(int w, int h) {
  QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  return image;
}

bool save(const QImage& image, const QString& folder, const QString& name) {
  const QString path = QDir(folder).filePath(name);
  // Converts to non-premultiplied ARGB32 before writing. On failure it prints the path and returns
  // false, leaving main to carry on with the rest.
  if (!image.convertToFormat(QImage::Format_ARGB32).save(path)) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return false;
  }
  return true;
}

QImage toolbarPicture(const QPainterPath& glyph, int side) {
  QImage image = blank(side, side);
  QPainter painter(&image);
  // For side 128 the margin is 5.12, giving a 117.76 square. It is raised to y 3.07 so the shadow
  // dropped below the glyph still fits in the picture.
  const qreal margin = side * 0.04;
  drawGlyph(painter, glyph, QRectF(margin, margin * 0.6, side - 2 * margin, side - 2 * margin));
  return image;
}

QFont cjkFont(int pixels, bool bold = false) {
  QFont font;
  // Families are tried in order, so the second is used only when the first is not installed.
  font.setFamilies({QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC")});
  font.setPixelSize(pixels);
  font.setBold(bold);
  return font;
}

QImage banner(const QPainterPath& glyph, const QString& name) {
  // A 695 × 38 strip. Its background is filled in full because the image starts uninitialised.
  QImage image(695, 38, QImage::Format_ARGB32_Premultiplied);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  QLinearGradient calm(0, 0, 0, 38);
  calm.setColorAt(0, QColor(255, 250, 243));
  calm.setColorAt(1, QColor(251, 236, 219));
  painter.fillRect(image.rect(), calm);
  // A faint echo of the page's glyph at the far right, below where the hint ends.
  painter.save();
  painter.setOpacity(0.07);
  const qreal scale = 52 / 128.0;
  // The glyph at 52/128 scale sits from x 640 to about 692, at 7% opacity. save and restore keep
  // that opacity from reaching the tab and text drawn next.
  painter.fillPath((QTransform::fromScale(scale, scale) * QTransform::fromTranslate(640, -5)).map(glyph), kRust);
  painter.restore();

  QPainterPath tab;
  // The tab's right edge slants from x 150 at the top to 138 at the bottom.
  tab.addPolygon(QPolygonF{{0, 0}, {150, 0}, {138, 38}, {0, 38}});
  tab.closeSubpath();
  QLinearGradient warm(0, 0, 150, 0);
  warm.setColorAt(0, QColor(170, 62, 20));
  warm.setColorAt(1, QColor(218, 108, 44));
  painter.fillPath(tab, warm);
  QLinearGradient gloss(0, 0, 0, 38);
  gloss.setColorAt(0, QColor(255, 255, 255, 60));
  gloss.setColorAt(0.5, QColor(255, 255, 255, 0));
  painter.fillPath(tab, gloss);
  // The glyph sits in a 26-pixel box inside the tab, with a lighter shadow (120) than the default.
  drawGlyph(painter, glyph, QRectF(12, 6, 26, 26), 120);
  painter.setFont(cjkFont(15, true));
  // The name is drawn twice: a dim copy 1 pixel right and down acts as its shadow, then the light
  // copy goes on top.
  painter.setPen(QColor(70, 20, 4, 110));
  painter.drawText(QRectF(45, 1, 100, 38), Qt::AlignVCenter | Qt::AlignLeft, name);
  painter.setPen(QColor(255, 249, 236));
  painter.drawText(QRectF(44, 0, 100, 38), Qt::AlignVCenter | Qt::AlignLeft, name);

  // Antialiasing is off for the bottom rule so it stays a single sharp pixel row at y 37.
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.setPen(QColor(231, 195, 160));
  painter.drawLine(0, 37, 694, 37);
  return image;
}

QImage splash() {
  // A 460 × 280 picture. Both gradients are drawn over every pixel, so the uninitialised image
  // never shows.
  QImage image(460, 280, QImage::Format_ARGB32_Premultiplied);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  QLinearGradient warm(0, 0, 460, 280);
  warm.setColorAt(0, QColor(150, 50, 16));
  warm.setColorAt(0.55, QColor(205, 92, 34));
  warm.setColorAt(1, QColor(236, 146, 64));
  painter.fillRect(image.rect(), warm);
  QRadialGradient light(QPointF(330, 40), 260);
  light.setColorAt(0, QColor(255, 220, 160, 90));
  light.setColorAt(1, QColor(255, 220, 160, 0));
  painter.fillRect(image.rect(), light);

  // Items travel from one shop to another along a dashed arc.
  drawGlyph(painter, storefront(), QRectF(46, 34, 84, 84));
  // The shop on the right is drawn larger than the one on the left, with the arc running between
  // them.
  drawGlyph(painter, storefront(), QRectF(326, 26, 96, 96));
  QPainterPath arc(QPointF(142, 64));
  arc.quadTo(QPointF(228, 8), QPointF(312, 60));
  painter.setPen(QPen(QColor(255, 240, 210, 170), 2.5, Qt::DashLine, Qt::RoundCap));
  painter.drawPath(arc);
  // The arrow head sits just past the arc's end at (312,60).
  QPolygonF head{{318, 64}, {303, 62}, {311, 50}};
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(255, 240, 210, 200));
  painter.drawPolygon(head);
  // Parcels at 25%, 50% and 75% along the arc grow from 22 to 26 to 30 units. Each is centred on
  // its arc point but moved 12 units down.
  for (int i = 0; i < 3; ++i) {
    const qreal t = 0.25 + i * 0.25;
    const QPointF at = arc.pointAtPercent(t);
    const qreal side = 22 + i * 4;
    drawGlyph(painter, parcel(), QRectF(at.x() - side / 2, at.y() - side / 2 + 12, side, side), 120);
  }

  QFont name(QStringLiteral("DejaVu Sans"));
  name.setBold(true);
  name.setPixelSize(56);
  name.setLetterSpacing(QFont::AbsoluteSpacing, 1);
  QPainterPath title;
  title.addText(0, 0, name, QStringLiteral("Mirabex"));
  // The title is centred on x 230, half the picture's width, with its baseline at y 196.
  title.translate(230 - title.boundingRect().center().x(), 196);
  QPainterPath titleShadow = title;
  titleShadow.translate(0, 3);
  // The title's shadow is the title moved down 3 and blurred with radius 8 over the whole picture.
  painter.drawImage(0, 0, shadowOf(titleShadow, image.size(), 8, QColor(60, 16, 2, 140)));
  QLinearGradient titleFill(0, 150, 0, 200);
  titleFill.setColorAt(0, QColor(255, 255, 255));
  titleFill.setColorAt(1, QColor(255, 228, 170));
  painter.fillPath(title, titleFill);

  painter.setFont(cjkFont(18));
  painter.setPen(QColor(255, 240, 214));
  painter.drawText(QRectF(0, 214, 460, 28), Qt::AlignCenter, QStringLiteral("复制宝贝，一键放进你的店铺"));
  painter.setPen(QColor(255, 255, 255, 60));
  painter.drawLine(QPointF(130, 252), QPointF(330, 252));
  return image;
}

// All sizes are in 1/256ths of the side, so appIcon(256) uses whole units. The tile leaves a
// 12-unit margin so its shadow fits.
QImage appIcon(int side) {
  QImage image = blank(side, side);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  const qreal unit = side / 256.0;
  const QRectF tile(12 * unit, 12 * unit, 232 * unit, 232 * unit);
  QPainterPath shape;
  shape.addRoundedRect(tile, 50 * unit, 50 * unit);
  painter.drawImage(0, 0,
                    shadowOf(shape.translated(0, 5 * unit), image.size(), 10 * unit, QColor(40, 10, 0, 110)));
  QLinearGradient warm(0, tile.top(), 0, tile.bottom());
  warm.setColorAt(0, QColor(238, 138, 62));
  warm.setColorAt(1, kRust);
  painter.fillPath(shape, warm);
  QLinearGradient gloss(0, tile.top(), 0, tile.center().y());
  gloss.setColorAt(0, QColor(255, 255, 255, 70));
  gloss.setColorAt(1, QColor(255, 255, 255, 0));
  painter.fillPath(shape, gloss);
  painter.setPen(QPen(QColor(120, 40, 10, 120), 2 * unit));
  painter.drawPath(shape);
  // The first painter is ended before a second one opens on the same image, since a QImage takes
  // only one active painter at a time. The glyph is drawn by the second painter.
  painter.end();
  QPainter glyph(&image);
  drawGlyph(glyph, parcel(), QRectF(48 * unit, 44 * unit, 160 * unit, 160 * unit));
  return image;
}

// A 48-pixel round button: a disc of radius 21 at (24,23.5) with its own shadow, then the power
// glyph in a 30-pixel box.
QImage exitIcon() {
  QImage image = blank(48, 48);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath disc;
  disc.addEllipse(QPointF(24, 23.5), 21, 21);
  painter.drawImage(0, 0, shadowOf(disc.translated(0, 1.5), image.size(), 3, QColor(40, 10, 0, 120)));
  QLinearGradient warm(0, 2, 0, 45);
  warm.setColorAt(0, QColor(240, 112, 52));
  warm.setColorAt(1, QColor(176, 52, 18));
  painter.fillPath(disc, warm);
  painter.setPen(QPen(QColor(120, 30, 6, 150), 1));
  painter.drawPath(disc);
  painter.end();
  QPainter glyph(&image);
  drawGlyph(glyph, power(), QRectF(9, 8, 30, 30), 120);
  return image;
}

}  // namespace

int main(int argc, char** argv) {
  // Without an explicit platform the tool uses Qt's offscreen one, so it runs with no display.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication application(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
    return 2;
  }
  const QString folder = QString::fromLocal8Bit(argv[1]);
  // The folder is created with any missing parents. If that fails, the failure shows up as save
  // errors.
  QDir().mkpath(folder);
  const std::vector<Glyph> toolbar = {house, parcel, listSheet, storefront, gear, help, power};
  const QStringList pages = {QStringLiteral("开始页面"), QStringLiteral("单个采集"), QStringLiteral("列表采集"),
                             QStringLiteral("店铺采集"), QStringLiteral("下载配置"), QStringLiteral("使用帮助")};
  bool ok = true;
  // Seven toolbar pictures in the order of `toolbar`. The first is drawn at 256 pixels and the
  // rest at 128.
  for (int i = 0; i < 7; ++i)
    ok &= save(toolbarPicture(toolbar[i](), i == 0 ? 256 : 128), folder,
               QStringLiteral("toolbar_%1.png").arg(i + 1));
  // The six banners reuse the first six glyphs with the matching page names, so the power glyph
  // appears only on the toolbar.
  for (int i = 0; i < 6; ++i)
    ok &= save(banner(toolbar[i](), pages[i]), folder, QStringLiteral("banner_%1.png").arg(i + 1));
  ok &= save(splash(), folder, QStringLiteral("splash.png"));
  ok &= save(appIcon(256), folder, QStringLiteral("icon.png"));
  ok &= save(exitIcon(), folder, QStringLiteral("exit.png"));
  // ok &= lets every picture be attempted even after one fails. The exit code is 0 when all were
  // written, 1 when any write failed, and 2 for wrong usage.
  return ok ? 0 : 1;
}
