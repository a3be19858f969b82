#pragma once

// One picture download of HttpClient, the same whether it runs alone or beside others. For the
// client's own files only.

#include "toolkit/gbk_text.h"
#include "toolkit/http_transfer.h"
#include "toolkit/http_types.h"

namespace mirabex::curl_detail {

// Sets up the download's request; false when a header line could not be made.
bool prepareDownload(Transfer& transfer, const HttpClientSettings& settings, const Text& url);
// What a finished download brought, for the caller to judge whether it is the whole file. A body
// cut at the size limit is dropped here: nothing of it may be stored.
DownloadResult judgeDownload(Transfer& transfer, const TransferResult& result);
DownloadResult cancelledDownload();

}  // namespace mirabex::curl_detail
