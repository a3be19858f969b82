#pragma once

#include <string_view>
#include <vector>

#include "itemlist/item_list.h"
#include "toolkit/gbk_text.h"

namespace mirabex {

// The item list file: GBK lines ended by CR LF, each "title||itemId||price||itemUrl".

// The text export writes: every row followed by "\r\n", then the leading ASCII and full-width
// spaces of the whole text removed. A cell is written so that its line reads back as the same four
// fields: line breaks become blanks, a run of "|" becomes one "|", and a "|" or a lone lead byte
// ending a cell before a separator goes.
Text itemListFileText(const std::vector<ItemRow>& rows);
// `existing` (the bytes of a list file) with a line for each of `rows` added at its end; every
// line already there, understood or not, is kept as it is.
Text itemListFileTextWithRows(std::string_view existing, const std::vector<ItemRow>& rows);
// The rows of every line that splits into exactly four fields; other lines are skipped. Lines may
// end in CR LF or LF alone.
std::vector<ItemRow> parseItemListFileText(std::string_view text);

// Replaces the list's rows by the file's rows and returns how many were taken. A row whose item id
// came earlier in the file is left out and its id added to `skippedIds` when given. When the file
// cannot be read the list is left alone and -1 is returned. `path` is GBK.
int importItemListFile(const Text& path, ItemList& list, std::vector<Text>* skippedIds = nullptr);

enum class ItemListExportOutcome { Written, EmptyList, WriteFailed };
// Writes the list to `path` (GBK), replacing the file; an empty list writes nothing.
ItemListExportOutcome exportItemListFile(const Text& path, const ItemList& list);

// Reading and writing an item list file hold a lock on it (a hidden file beside it while held), so
// that two programs adding to one list at once each see the other's rows instead of writing over them.
Text itemListLockPath(const Text& path);

struct ItemListAppendResult {
  bool written = false;
  int rowCount = 0;  // rows in the file afterwards
};
// Appends `rows` to the file as it is now (created when missing), in one read-modify-write under
// the file's lock; its other lines stay as they are. Nothing is written when the file exists but
// cannot be read.
ItemListAppendResult appendToItemListFile(const Text& path, const std::vector<ItemRow>& rows);

}  // namespace mirabex
