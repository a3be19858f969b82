#pragma once

#include <string_view>

#include "toolkit/gbk_text.h"

namespace mirabex {

// Every sentence a seller reads from building the item list: the log lines of adding an address
// and of reading a shop's pages (without the time, which the log adds), and why an export failed.
// All GBK.

Text alreadyListedMessage(const Text& itemId);
Text crawlBusyLine();

// Probing an address.
Text itemAddressNotFoundLine();
Text shopAddressNotFoundLine();
Text categoryAddressNotFoundLine();
Text categoryPageEmptyLine();
Text itemCountLine(const Text& count);
Text noPagesLine();
Text pageRangeLine(const Text& lastPage, const Text& pageCount);
Text tooManyPagesLine(int pagesRead);

// Reading pages.
Text pageReadingLine(int thread, int page, int pageTotal);
Text pageReadLine(int thread, int listRows);
Text crawlFinishedLine(int listRows);

// The transport's own sentence for a refused server certificate, as a line of the log.
Text pageCertificateRefusedLine(const Text& refused);

// Why the spreadsheet could not be written; `cause` is the library's or the system's words (UTF-8).
Text tooManyRowsForSheetReason();
Text sheetNotCreatedReason();
Text sheetNotWrittenReason(std::string_view cause);

}  // namespace mirabex
