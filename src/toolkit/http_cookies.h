#pragma once

// The program's cookie store behind HttpClient. For the client's own files only.

#include <string_view>

#include <curl/curl.h>

#include "toolkit/gbk_text.h"

namespace mirabex::curl_detail {

// The system cookie store of the program: cookies and DNS answers shared by every client.
CURLSH* systemCookieStore();

// The automatic handling already keeps what a response sets for the host that answered; this files
// the final answer's cookies under the host that was asked, which differs after a redirect.
void storeResponseCookies(CURL* easy, std::string_view headerText, const Text& host);

}  // namespace mirabex::curl_detail
