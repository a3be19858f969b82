#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirabex::testing {

using CsvRecords = std::vector<std::vector<std::string>>;

// A strict RFC 4180 reader: a quote inside a bare field, anything after a closing quote but a
// separator or a line end, or a quote still open at the end is an error (nullopt). Records end
// at CR LF, CR or LF outside quotes.
std::optional<CsvRecords> readCsvStrict(std::string_view text);

// The same reader for texts known to be well formed: an empty list where it is not.
CsvRecords parseCsv(std::string_view text);

// Field counts of every record as Python's csv module reads the GBK file; empty when python3 is
// not there, {-1} when Python failed to read it.
std::vector<int> pythonFieldCounts(const std::filesystem::path& csvFile);

}  // namespace mirabex::testing
