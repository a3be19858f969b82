#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirabex {

// A strict RFC 4180 reader: a quote inside a bare field, anything after a closing
// quote but a separator, or an open quote at the end is an error (nullopt).
std::optional<std::vector<std::vector<std::string>>> readCsv(std::string_view text);

}  // namespace mirabex
