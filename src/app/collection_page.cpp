#include "app/collection_page.h"

#include "app/app_context.h"

// Placeholder so the main window builds while the page is written; replaced by the real page.
namespace mirabex::app {

CollectionPage::CollectionPage(AppContext& context, QWidget* parent) : QWidget(parent), m_context(context) {}
CollectionPage::~CollectionPage() = default;
void CollectionPage::applyAddressMode(const Text&) {}
void CollectionPage::setSavePath(const QString&) {}
void CollectionPage::setStatusBar(QStatusBar*) {}
void CollectionPage::stopAll() {}

}  // namespace mirabex::app
