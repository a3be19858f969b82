#include "topapi/platform_error.h"

#include <array>
#include <charconv>
#include <cstdint>

namespace mirabex {
namespace {

struct CodeClass {
  std::string_view code;
  PlatformErrorKind kind;
};

using enum PlatformErrorKind;

// The platform's numbered errors. Codes about the app or its key name something a different pair
// can change; the rest describe the call or the item, which another pair would send the same.
constexpr std::array kCodeClasses{
    CodeClass{"7", KeyOrApp},   // App Call Limited
    CodeClass{"9", Request},    // Http Action Not Allowed
    CodeClass{"10", Outage},    // Service Currently Unavailable
    CodeClass{"11", KeyOrApp},  // Insufficient ISV Permissions
    CodeClass{"12", KeyOrApp},  // Insufficient User Permissions
    CodeClass{"13", KeyOrApp},  // Insufficient Partner Permissions
    CodeClass{"15", Request},   // Remote service error: the item's own answer (gone, deleted, ...)
    CodeClass{"21", Request},   // Missing Method
    CodeClass{"22", Request},   // Invalid Method
    CodeClass{"23", Request},   // Invalid Format
    CodeClass{"24", KeyOrApp},  // Missing Signature
    CodeClass{"25", KeyOrApp},  // Invalid Signature
    CodeClass{"26", KeyOrApp},  // Missing Session
    CodeClass{"27", KeyOrApp},  // Invalid Session
    CodeClass{"28", KeyOrApp},  // Missing App Key
    CodeClass{"29", KeyOrApp},  // Invalid App Key
    CodeClass{"30", Request},   // Missing Timestamp
    CodeClass{"31", Request},   // Invalid Timestamp
    CodeClass{"32", Request},   // Missing Version
    CodeClass{"33", Request},   // Invalid Version
    CodeClass{"34", Request},   // Unsupported Version
    CodeClass{"40", Request},   // Missing Required Arguments
    CodeClass{"41", Request},   // Invalid Arguments
    CodeClass{"43", Request},   // Parameter Error
    CodeClass{"47", Request},   // Invalid Encoding
};

}  // namespace

PlatformErrorKind classifyPlatformError(std::string_view code) {
  for (const CodeClass& entry : kCodeClasses) {
    if (entry.code == code) return entry.kind;
  }
  return Request;
}

bool isItemIdNumber(std::string_view itemId) {
  if (itemId.empty()) return false;
  for (const char c : itemId) {
    if (c < '0' || c > '9') return false;
  }
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(itemId.data(), itemId.data() + itemId.size(), value);
  return error == std::errc() && end == itemId.data() + itemId.size();
}

}  // namespace mirabex
