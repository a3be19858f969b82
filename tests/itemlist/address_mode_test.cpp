#include "itemlist/address_mode.h"

#include <gtest/gtest.h>

#include <optional>

#include "toolkit/gbk_codec.h"

namespace mirabex {
namespace {

// The window passes GBK mode words, the command line English names or the words in UTF-8.
TEST(AddressMode, WordsAndNamesNameTheirModes) {
  const struct {
    const char* text;
    std::optional<AddressMode> fromName;  // as a --mode value (UTF-8)
    std::optional<AddressMode> fromWord;  // as the toolbar's GBK word
  } cases[] = {
      {"单品", AddressMode::SingleItem, AddressMode::SingleItem},
      {"列表", AddressMode::Category, AddressMode::Category},
      {"店铺", AddressMode::Shop, AddressMode::Shop},
      {"item", AddressMode::SingleItem, std::nullopt},
      {"Category", AddressMode::Category, std::nullopt},
      {"SHOP", AddressMode::Shop, std::nullopt},
      {"", std::nullopt, std::nullopt},
      {"宝贝", std::nullopt, std::nullopt},
      {"all", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(addressModeOfName(c.text), c.fromName);
    EXPECT_EQ(addressModeOfWord(utf8ToGbk(c.text)), c.fromWord);
  }
  for (const AddressMode mode : {AddressMode::SingleItem, AddressMode::Category, AddressMode::Shop}) {
    EXPECT_EQ(addressModeOfWord(addressModeWord(mode)), mode);
    EXPECT_EQ(addressModeOfName(addressModeName(mode)), mode);
  }
}

}  // namespace
}  // namespace mirabex
