#pragma once

#include <string_view>

namespace mirabex {

// What an error answer of the open platform means for the call that got it.
enum class PlatformErrorKind {
  KeyOrApp,  // about the pair or the app (call limits, permissions, key, signature): the next pair may pass
  Request,   // about this request or its item: any pair would get the same answer, so only the row fails
  Outage,    // the platform is not serving at the moment: nothing is wrong with the pair or the row
};

// By the answer's `code`. A code nobody has listed fails the row alone: rotating on it could cost a
// worker every pair because of one odd row.
PlatformErrorKind classifyPlatformError(std::string_view code);

// Whether an item id can be sent at all: a whole number (digits only) that fits the platform's
// 64-bit num_iid.
bool isItemIdNumber(std::string_view itemId);

}  // namespace mirabex
