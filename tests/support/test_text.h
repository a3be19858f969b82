#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "toolkit/gbk_text.h"

namespace mirabex::testing {

// GBK of a UTF-8 literal, and back, for readable tests of GBK texts.
Text gbk(std::string_view utf8);
std::string utf8(std::string_view gbkText);

std::string readBytes(const std::filesystem::path& path);
void writeBytes(const std::filesystem::path& path, std::string_view bytes);

}  // namespace mirabex::testing
