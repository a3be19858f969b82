/*
 * Maps each address mode to its toolbar word and its command-line name through one table,
 * kModeTexts, which every lookup here walks in order. The toolbar words are converted to GBK once,
 * on first use, and kept in a static array whose order follows the table's.
 */
#include "itemlist/address_mode.h"

#include <array>

#include "toolkit/gbk_codec.h"

namespace mirabex {
namespace {

struct ModeTexts {
  AddressMode mode;
  std::string_view utf8Word;
  std::string_view name;
};

constexpr std::array<ModeTexts, 3> kModeTexts{{
    {AddressMode::SingleItem, "单品", "item"},
    {AddressMode::Category, "列表", "category"},
    {AddressMode::Shop, "店铺", "shop"},
}};

const ModeTexts& textsOf(AddressMode mode) {
  for (const ModeTexts& texts : kModeTexts) {
    if (texts.mode == mode) return texts;
  }
  // A mode missing from the table falls back to the first entry rather than failing.
  return kModeTexts.front();
}

}  // namespace

const Text& addressModeWord(AddressMode mode) {
  // words[i] is paired with kModeTexts[i] by index in the loop below, so both arrays must keep the
  // same order and length.
  static const std::array<Text, 3> words{utf8ToGbk(kModeTexts[0].utf8Word), utf8ToGbk(kModeTexts[1].utf8Word),
                                         utf8ToGbk(kModeTexts[2].utf8Word)};
  for (std::size_t i = 0; i < kModeTexts.size(); ++i) {
    if (kModeTexts[i].mode == mode) return words[i];
  }
  return words.front();
}

std::optional<AddressMode> addressModeOfWord(std::string_view gbkWord) {
  for (const ModeTexts& texts : kModeTexts) {
    if (gbkWord == addressModeWord(texts.mode)) return texts.mode;
  }
  return std::nullopt;
}

std::string_view addressModeName(AddressMode mode) { return textsOf(mode).name; }

std::optional<AddressMode> addressModeOfName(std::string_view utf8Name) {
  const Text lower = toLowerAscii(utf8Name);
  for (const ModeTexts& texts : kModeTexts) {
    // Only the English name is compared in lower case; the mode word must match the UTF-8 text
    // byte for byte.
    if (lower == texts.name || utf8Name == texts.utf8Word) return texts.mode;
  }
  return std::nullopt;
}

}  // namespace mirabex
