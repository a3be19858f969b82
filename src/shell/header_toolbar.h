#pragma once

#include <memory>
#include <vector>

#include <QColor>
#include <QImage>
#include <QRect>
#include <QString>
#include <QWidget>

namespace mirabex::shell {

// The row of large picture buttons across the top of the main window. It behaves like a row of
// tabs: one item selected, the item under the mouse highlighted, a pressed item sunken, and a
// click on an item that is not yet selected reported with its 1-based index. Draws into a cached
// off-screen ARGB picture and repaints a single item on hover and press.
class HeaderToolbar : public QWidget {
  Q_OBJECT

 public:
  explicit HeaderToolbar(QWidget* parent, int itemWidth = 65, int itemHeight = 58,
                         QColor textColour = QColor(255, 255, 255), QColor backgroundColour = QColor(179, 71, 24),
                         bool singleSelection = true);
  ~HeaderToolbar() override;

  // Appends an item; the first one added becomes the selected item without a click reported.
  void addItem(const QImage& picture, const QString& caption);
  // A separator line after item `index`; may name an item that does not exist yet.
  void addSeparatorAfter(int index);
  // Rebuilds the whole picture at the next paint (main window activated or lost the focus).
  void requestRedraw();

  // The item whose rectangle holds the point's x strictly inside (y is not tested); 0 for none.
  int itemAt(const QPoint& point) const;
  QRect itemRect(int index) const;  // 1-based
  int itemCount() const;
  int selectedItem() const;
  int highlightedItem() const;

 signals:
  // The 1-based index of a clicked item that was not selected.
  void itemClicked(int index);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void repaintItem(int index);
  void highlight(int hovered);

  struct Private;
  std::unique_ptr<Private> d;
};

}  // namespace mirabex::shell
