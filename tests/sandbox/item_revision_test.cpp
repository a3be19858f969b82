#include <gtest/gtest.h>

#include <string>

#include "sandbox/catalogue.h"

namespace mirabex::sandbox {
namespace {

// A supplier editing items between two copies: only the revised item changes, and each revision
// moves its modified time on.
TEST(ItemRevision, ChangesOnlyTheRevisedItemAndMovesItsModifiedTime) {
  Catalogue catalogue(1);
  for (const char* id : {"30000001200", "20000000005"}) {
    const SandboxItem before = *catalogue.item(id);
    const SandboxItem neighbour = *catalogue.item("30000001201");
    catalogue.reviseItem(id);
    const SandboxItem first = *catalogue.item(id);
    EXPECT_EQ(first.modified, "2013-06-01 08:01:00");
    EXPECT_EQ(first.titleUtf8, before.titleUtf8 + " 第1版");
    EXPECT_NE(first.descUtf8, before.descUtf8);
    EXPECT_EQ(first.itemImgUrls, before.itemImgUrls);
    catalogue.reviseItem(id);
    EXPECT_EQ(catalogue.item(id)->modified, "2013-06-01 08:02:00");
    EXPECT_EQ(catalogue.revisionOf(id), 2);
    EXPECT_EQ(catalogue.item("30000001201")->modified, neighbour.modified);
    EXPECT_EQ(catalogue.item("30000001201")->titleUtf8, neighbour.titleUtf8);
  }
  EXPECT_EQ(catalogue.revisionOf("30000001201"), 0);
}

}  // namespace
}  // namespace mirabex::sandbox
