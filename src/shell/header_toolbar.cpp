#include "shell/header_toolbar.h"

// Placeholder so the window builds while the toolbar is written; replaced by the real widget.
namespace mirabex::shell {

struct HeaderToolbar::Private {};

HeaderToolbar::HeaderToolbar(QWidget* parent, int, int, QColor, QColor, bool) : QWidget(parent), d(new Private) {}
HeaderToolbar::~HeaderToolbar() { delete d; }
void HeaderToolbar::setClickHandler(std::function<void(int)>) {}
void HeaderToolbar::addItem(const QImage&, const QString&) {}
void HeaderToolbar::addSeparatorAfter(int) {}
void HeaderToolbar::requestRedraw() { update(); }
int HeaderToolbar::itemAt(const QPoint&) const { return 0; }
QRect HeaderToolbar::itemRect(int) const { return {}; }
int HeaderToolbar::itemCount() const { return 0; }
int HeaderToolbar::selectedItem() const { return 0; }
int HeaderToolbar::highlightedItem() const { return 0; }

}  // namespace mirabex::shell
