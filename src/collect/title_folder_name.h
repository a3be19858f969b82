#pragma once

#include "toolkit/gbk_text.h"

namespace mirabex {

// Longest title folder name in GBK bytes: well inside every file system's limit, and
// short enough that the folder still copies into deep paths on the seller's Windows machine.
inline constexpr std::size_t kTitleFolderNameMaxBytes = 100;

// The folder of an item's description pictures, made from its title so that it can be
// created here and copied to Windows as it is: no "/", "\" or "." (as the description has
// always been pointed at), none of the other characters Windows refuses in a name
// (: * ? " < > | and control bytes), no "#" or "%" (they end or escape a file:/// address),
// no trailing blanks, at most kTitleFolderNameMaxBytes bytes cut on whole characters, and
// never a device name such as "CON". A title with nothing left gives `fallback` (the item id).
Text titleFolderName(const Text& title, const Text& fallback);

}  // namespace mirabex
