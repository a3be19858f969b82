#pragma once

#include <optional>
#include <string_view>

#include "toolkit/gbk_text.h"

namespace mirabex {

// What the typed address names: one item page ("单品"), one shop category ("列表") or a whole shop ("店铺").
enum class AddressMode { SingleItem, Category, Shop };

// The toolbar's GBK mode word of a mode.
const Text& addressModeWord(AddressMode mode);
// The mode a GBK mode word names; none for any other text, the empty one (no mode chosen yet) included.
std::optional<AddressMode> addressModeOfWord(std::string_view gbkWord);

// The command line's name of a mode: "item", "category", "shop".
std::string_view addressModeName(AddressMode mode);
// The mode a --mode value names: the English name in any letter case, or the mode word in UTF-8.
std::optional<AddressMode> addressModeOfName(std::string_view utf8Name);

// The three GBK mode words, as the window passes them.
inline const Text& singleItemModeWord() { return addressModeWord(AddressMode::SingleItem); }
inline const Text& categoryModeWord() { return addressModeWord(AddressMode::Category); }
inline const Text& shopModeWord() { return addressModeWord(AddressMode::Shop); }

}  // namespace mirabex
