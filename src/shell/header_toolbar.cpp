/*
 * A Qt widget that draws a row of picture buttons into one cached image. Items are stored 0-based
 * in Private::items but addressed 1-based everywhere else, with 0 meaning no item. fullPaint
 * rebuilds the whole image when requestRedraw, a resize, or a change of size or pixel ratio marks
 * it stale, while repaintItem redraws a single item's rectangle into the existing image.
 * paintEvent copies the exposed area of that image to the screen. Mouse events go through
 * highlight, which moves the hover highlight and drops a press that loses it, and then through
 * mouseReleaseEvent, which updates the selection and emits itemClicked.
 */
#include "shell/header_toolbar.h"

#include <utility>

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

#include "shell/toolbar_item_painter.h"

namespace mirabex::shell {

namespace {

// Horizontal space before each item, in device-independent pixels; it also places the separators.
constexpr int kGap = 5;
constexpr int kSeparatorTop = 4;
constexpr int kSeparatorAlpha = 80;

struct ToolbarItem {
  QImage original;
  QImage picture;  // `original` scaled to the size it is drawn at
  QString caption;
  bool selected = false;
  QRect rect;
};

// A press dragged off the toolbar keeps sending its moves and its release here: outside the
// toolbar nothing is under the pointer. Inside it the height is not tested.
int itemUnderPointer(const HeaderToolbar& toolbar, const QPoint& point) {
  return toolbar.rect().contains(point) ? toolbar.itemAt(point) : 0;
}

}  // namespace

struct HeaderToolbar::Private {
  Private(int width, int height, QColor text, QColor background, bool single)
      : itemWidth(width),
        itemHeight(height),
        backgroundColour(background),
        singleSelection(single),
        painter(text) {}

  ToolbarLook restingLook(int index) const {
    // Without hover or press, an item looks Selected or Plain according to its own flag.
    return items[index - 1].selected ? ToolbarLook::Selected : ToolbarLook::Plain;
  }

  // The look an item has now, so that a full paint does not wipe a hover or a press.
  ToolbarLook currentLook(int index) const {
    if (index == pressedItem) return ToolbarLook::Pressed;
    // A selected item keeps its selected look under the pointer; only a press overrides it.
    if (index == highlightedItem && !items[index - 1].selected) return ToolbarLook::Hover;
    return restingLook(index);
  }

  void drawItem(QPainter& target, int index, ToolbarLook look) const {
    const ToolbarItem& item = items[index - 1];
    painter.paint(target, item.rect, item.picture, item.caption, look);
  }

  void fullPaint(const QSize& size, qreal pixelRatio) {
    // Drawn at the screen's pixel density, so that a scaled desktop does not blur it.
    picture = QImage(size * pixelRatio, QImage::Format_ARGB32_Premultiplied);
    picture.setDevicePixelRatio(pixelRatio);
    // Item pictures are rescaled from the originals only when the ratio changes, so repeated full
    // paints reuse them.
    if (pixelRatio != pictureRatio) {
      for (ToolbarItem& item : items)
        item.picture = ToolbarItemPainter::scaledPicture(item.original, itemHeight, pixelRatio);
      pictureRatio = pixelRatio;
    }
    // The colour's alpha is dropped, so the image is fully opaque, as the widget's opaque-paint
    // attribute requires.
    picture.fill(QColor(backgroundColour.red(), backgroundColour.green(), backgroundColour.blue()));
    QPainter target(&picture);
    target.setPen(QPen(QColor(0, 0, 0, kSeparatorAlpha), 1));
    for (int after : separators) {
      // A separator after item n sits 2 pixels into the gap before item n+1: with width 65, "after
      // 1" gives x = 72, while item 1 ends at 70 and item 2 starts at 75.
      const int x = after * (itemWidth + kGap) + 2;
      target.drawLine(x, kSeparatorTop, x, itemHeight);
    }
    for (int i = 1; i <= static_cast<int>(items.size()); ++i) drawItem(target, i, currentLook(i));
    needsFullPaint = false;
  }

  int itemWidth;
  int itemHeight;
  QColor backgroundColour;
  bool singleSelection;
  ToolbarItemPainter painter;
  std::vector<ToolbarItem> items;
  std::vector<int> separators;
  int hoveredItem = 0;
  int highlightedItem = 0;
  // The item under a left press; 0 once the pointer leaves it or the button is released.
  int pressedItem = 0;
  int selectedItem = 0;
  // Starts true so the first paint builds the image.
  bool needsFullPaint = true;
  qreal pictureRatio = 1;
  QImage picture;
};

HeaderToolbar::HeaderToolbar(QWidget* parent, int itemWidth, int itemHeight, QColor textColour,
                             QColor backgroundColour, bool singleSelection)
    : QWidget(parent),
      d(std::make_unique<Private>(itemWidth, itemHeight, textColour, backgroundColour, singleSelection)) {
  // Tracking delivers moves with no button held, which the hover highlight needs.
  setMouseTracking(true);
  // Each paint covers its whole exposed area from the opaque image, so Qt need not clear the
  // background first.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

HeaderToolbar::~HeaderToolbar() = default;

void HeaderToolbar::addItem(const QImage& picture, const QString& caption) {
  const int i = static_cast<int>(d->items.size()) + 1;
  ToolbarItem item;
  item.original = picture;
  // Scaled at the last painted ratio; a later fullPaint at another ratio rescales it from the
  // original.
  item.picture = ToolbarItemPainter::scaledPicture(picture, d->itemHeight, d->pictureRatio);
  item.caption = caption;
  // Item i starts at (i-1)*itemWidth + i*kGap: with width 65, item 1 is at x = 5 and item 2 at x =
  // 75.
  item.rect = QRect((i - 1) * d->itemWidth + i * kGap, 0, d->itemWidth, d->itemHeight);
  if (d->singleSelection && i == 1) {
    item.selected = true;
    d->selectedItem = 1;
  }
  d->items.push_back(std::move(item));
  requestRedraw();
}

void HeaderToolbar::addSeparatorAfter(int index) {
  d->separators.push_back(index);
  requestRedraw();
}

void HeaderToolbar::requestRedraw() {
  d->needsFullPaint = true;
  update();
}

int HeaderToolbar::itemAt(const QPoint& point) const {
  for (int i = 1; i <= itemCount(); ++i) {
    const QRect& rect = d->items[i - 1].rect;
    // Both edges are excluded, so a point on an item's border or in a gap finds no item.
    if (rect.x() < point.x() && point.x() < rect.x() + rect.width()) return i;
  }
  return 0;
}

QRect HeaderToolbar::itemRect(int index) const {
  if (index < 1 || index > itemCount()) return {};
  return d->items[index - 1].rect;
}

int HeaderToolbar::itemCount() const { return static_cast<int>(d->items.size()); }
int HeaderToolbar::selectedItem() const { return d->selectedItem; }
int HeaderToolbar::highlightedItem() const { return d->highlightedItem; }

void HeaderToolbar::paintEvent(QPaintEvent* event) {
  const qreal ratio = devicePixelRatioF();
  // A stale flag, a change of widget size or a new screen ratio each rebuild the image before
  // anything is copied.
  if (d->needsFullPaint || d->picture.deviceIndependentSize() != QSizeF(size()) ||
      d->picture.devicePixelRatio() != ratio)
    d->fullPaint(size(), ratio);
  const QRect area = event->rect();
  QPainter window(this);
  // The exposed area is in device-independent pixels; the source rectangle multiplies it by the
  // ratio to address the image's device pixels, so an area at x = 10 with ratio 2 reads from x =
  // 20.
  window.drawImage(area, d->picture, QRectF(QPointF(area.topLeft()) * ratio, QSizeF(area.size()) * ratio));
}

void HeaderToolbar::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // paintEvent would also catch a size mismatch; the flag makes the rebuild unconditional.
  d->needsFullPaint = true;
}

void HeaderToolbar::repaintItem(int index) {
  if (index < 1 || index > itemCount()) return;
  const QRect& rect = d->items[index - 1].rect;
  // Before the first full paint there is no picture to draw into; that paint draws the item's look.
  if (!d->needsFullPaint && !d->picture.isNull()) {
    QPainter target(&d->picture);
    // The rectangle is cleared first so nothing of the previous look remains under the new one.
    target.fillRect(rect,
                    QColor(d->backgroundColour.red(), d->backgroundColour.green(), d->backgroundColour.blue()));
    d->drawItem(target, index, d->currentLook(index));
  }
  // update runs even when nothing was drawn, so a pending full paint still reaches the screen.
  update(rect);
}

void HeaderToolbar::highlight(int hovered) {
  d->hoveredItem = hovered;
  // Repeated moves over the same item change nothing.
  if (d->hoveredItem == d->highlightedItem) return;
  const int previous = d->highlightedItem;
  // Moving off the pressed item drops its pressed look; moving back onto it does not restore the
  // press.
  if (d->pressedItem == previous) d->pressedItem = 0;
  // Cleared before the old item repaints, so it is drawn in its resting look.
  d->highlightedItem = 0;
  repaintItem(previous);
  if (d->hoveredItem != 0) {
    d->highlightedItem = d->hoveredItem;
    repaintItem(d->highlightedItem);
  }
}

void HeaderToolbar::mouseMoveEvent(QMouseEvent* event) {
  highlight(itemUnderPointer(*this, event->position().toPoint()));
  QWidget::mouseMoveEvent(event);
}

void HeaderToolbar::leaveEvent(QEvent* event) {
  highlight(0);
  QWidget::leaveEvent(event);
}

void HeaderToolbar::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    // A press without a move before it (a touch, a window raised under the mouse) still finds its item.
    highlight(itemAt(event->position().toPoint()));
    if (d->hoveredItem >= 1) {
      d->pressedItem = d->hoveredItem;
      repaintItem(d->pressedItem);
    }
  }
  QWidget::mousePressEvent(event);
}

void HeaderToolbar::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    QWidget::mouseReleaseEvent(event);
    return;
  }
  // The press ends here whatever follows; pressed is 0 if the pointer left the item while the
  // button was down.
  const int pressed = std::exchange(d->pressedItem, 0);
  const int b = itemUnderPointer(*this, event->position().toPoint());
  // A release outside the toolbar changes no selection and emits nothing; it only restores the
  // look of the item that was pressed.
  if (b == 0) {
    repaintItem(pressed);
    return;
  }
  bool wasSelected = false;
  if (d->singleSelection) {
    // Read before the loop overwrites the flags, so a click on the item already selected emits
    // nothing.
    wasSelected = d->items[b - 1].selected;
    for (int i = 1; i <= itemCount(); ++i) d->items[i - 1].selected = (i == b);
    const int previous = d->selectedItem;
    d->selectedItem = b;
    // previous may be 0 before any selection, which repaintItem ignores.
    if (previous != b) repaintItem(previous);
  }
  if (pressed != b) repaintItem(pressed);
  repaintItem(b);
  // With singleSelection off, wasSelected stays false, so every release over an item emits.
  if (!wasSelected) emit itemClicked(b);
}

}  // namespace mirabex::shell
