#include "itemlist/spreadsheet_file.h"

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <system_error>

#include <xlsxwriter.h>

#include "itemlist/list_messages.h"
#include "toolkit/file_system.h"
#include "toolkit/gbk_codec.h"

namespace mirabex {
namespace {

// A name of its own for every write, so that two writes at once never share a temporary file.
std::filesystem::path temporaryPathBeside(const std::filesystem::path& target) {
  static std::atomic<int> sequence{0};
  std::filesystem::path temporary = target;
  temporary += ".part-" + std::to_string(::getpid()) + "-" + std::to_string(++sequence);
  return temporary;
}

// A cell holds at most 32,767 characters; a longer text is cut rather than failing the whole file.
std::string cellText(const Text& gbk) {
  constexpr std::size_t kMaxCellBytes = 32767;
  std::string utf8 = gbkToUtf8(gbk);
  if (utf8.size() <= kMaxCellBytes) return utf8;
  std::size_t end = kMaxCellBytes;
  while (end > 0 && (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80) --end;
  utf8.resize(end);
  return utf8;
}

SpreadsheetWriteResult failure(const Text& reason) { return {false, reason}; }

}  // namespace

SpreadsheetWriteResult writeSpreadsheetFile(const Text& path, const std::vector<ItemRow>& rows) {
  if (rows.size() + 1 > LXW_ROW_MAX) return failure(tooManyRowsForSheetReason());
  const std::filesystem::path target = fileSystemPath(path);
  const std::filesystem::path temporary = temporaryPathBeside(target);
  const std::string temporaryName = temporary.string();

  // Constant-memory mode streams each row to disk as it is written, so a long list costs no more
  // memory than a short one.
  lxw_workbook_options options{};
  options.constant_memory = LXW_TRUE;
  lxw_workbook* workbook = workbook_new_opt(temporaryName.c_str(), &options);
  if (workbook == nullptr) return failure(sheetNotCreatedReason());
  lxw_worksheet* sheet = workbook_add_worksheet(workbook, nullptr);
  lxw_format* text = workbook_add_format(workbook);
  format_set_num_format(text, "@");

  lxw_error error = LXW_NO_ERROR;
  const char* const headers[] = {"宝贝名称", "宝贝价格", "宝贝地址"};
  for (lxw_col_t column = 0; column < 3 && error == LXW_NO_ERROR; ++column) {
    error = worksheet_write_string(sheet, 0, column, headers[column], text);
  }
  lxw_row_t row = 1;
  for (const ItemRow& item : rows) {
    if (error != LXW_NO_ERROR) break;
    const Text* const cells[] = {&item.title, &item.price, &item.itemUrl};
    for (lxw_col_t column = 0; column < 3 && error == LXW_NO_ERROR; ++column) {
      error = worksheet_write_string(sheet, row, column, cellText(*cells[column]).c_str(), text);
    }
    ++row;
  }
  const lxw_error closeError = workbook_close(workbook);
  if (error == LXW_NO_ERROR) error = closeError;

  std::error_code ignored;
  if (error != LXW_NO_ERROR) {
    std::filesystem::remove(temporary, ignored);
    return failure(sheetNotWrittenReason(lxw_strerror(error)));
  }
  std::error_code renameError;
  std::filesystem::rename(temporary, target, renameError);
  if (renameError) {
    std::filesystem::remove(temporary, ignored);
    return failure(sheetNotWrittenReason(renameError.message()));
  }
  return {true, {}};
}

}  // namespace mirabex
