/*
 * Splits a command's arguments into options with values, stand-alone flags, a help request and
 * bare words, and turns typed paths into absolute GBK paths. Parsing stops at the first error and
 * leaves the error text in the returned CommandLine for the caller to report.
 */
#include "cli/command_line.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "toolkit/gbk_codec.h"

namespace mirabex::cli {

std::string CommandLine::value(const std::string& option) const {
  const auto found = values.find(option);
  // An absent option gives an empty string, and so does a flag, so callers use has() to tell them
  // apart.
  return found == values.end() ? std::string() : found->second;
}

CommandLine parseCommandLine(const std::vector<std::string>& arguments,
                             const std::vector<std::string>& valueOptions,
                             const std::vector<std::string>& flagOptions) {
  CommandLine line;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // Help is only noted and parsing goes on, so a later bad option still sets error; every
    // command checks help first.
    if (argument == "--help" || argument == "-h") {
      line.help = true;
    } else if (std::find(flagOptions.begin(), flagOptions.end(), argument) != flagOptions.end()) {
      if (!line.values.emplace(argument, std::string()).second) {
        line.error = argument + " given twice";
        return line;
      }
    } else if (argument.rfind("--", 0) == 0) {
      if (std::find(valueOptions.begin(), valueOptions.end(), argument) == valueOptions.end()) {
        line.error = "unknown option " + argument;
        return line;
      }
      if (i + 1 >= arguments.size()) {
        line.error = argument + " needs a value";
        return line;
      }
      // The value is the next argument whatever it looks like, so "--save --fresh" takes "--fresh"
      // as the path.
      if (!line.values.emplace(argument, arguments[++i]).second) {
        line.error = argument + " given twice";
        return line;
      }
    } else {
      line.words.push_back(argument);
    }
  }
  return line;
}

Text commandLinePath(const std::string& utf8Path) {
  std::error_code error;
  std::filesystem::path path(utf8Path);
  const std::filesystem::path absolute = std::filesystem::absolute(path, error);
  // If the working folder cannot be found, the path is kept as typed and only normalised.
  return utf8ToGbk((error ? path : absolute).lexically_normal().string());
}

}  // namespace mirabex::cli
