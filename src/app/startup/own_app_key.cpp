#include "app/startup/own_app_key.h"

#include <algorithm>

#include "collect/engine_context.h"
#include "toolkit/file_system.h"
#include "toolkit/ini_file.h"
#include "toolkit/operation_log.h"
#include "toolkit/xml_document.h"

namespace mirabex::app {
namespace {

// Any numeric id serves: an item the platform does not know is refused as the item's fault, which
// already tells that the pair itself was accepted.
constexpr std::string_view kProbeItemId = "20000000001";

class DiscardedLog : public OperationLogSink {
 public:
  void appendLogLine(const Text&) override {}
};

}  // namespace

bool isUsableKeyText(const Text& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '_' ||
           c == '.';
  });
}

AppKeyCheck checkAppKeyPair(const AppKeyPair& pair, const HttpClient& http, const Text& gatewayUrl,
                            const Clock& clock, std::stop_token stop) {
  AppKeyPool pool({pair});
  int keyIndex = 1;
  XmlDocument document;
  DiscardedLog log;
  const ItemFetchContext context{.http = http, .clock = clock, .gatewayUrl = gatewayUrl, .log = log, .stop = stop};
  AppKeyCheck check;
  ItemFetchNote note;
  switch (fetchItemResponse(pool, keyIndex, Text(kProbeItemId), document, context, &note)) {
    case ItemFetchOutcome::ItemError:
      // The platform's own refusal of the item means it took the pair; a call that brought no
      // answer of the platform's says nothing of it.
      check.outcome = note.code.empty() ? AppKeyCheckOutcome::NoAnswer : AppKeyCheckOutcome::Accepted;
      break;
    case ItemFetchOutcome::Halt:
      // A refusal every call would meet (this app may not call the item interface, the clock).
      check.outcome = AppKeyCheckOutcome::Refused;
      check.platformMessage = document.text("@1/msg");
      break;
    case ItemFetchOutcome::Loaded:
      // A failed transfer also ends as Loaded, with nothing in the document.
      check.outcome =
          document.rootElementName().empty() ? AppKeyCheckOutcome::NoAnswer : AppKeyCheckOutcome::Accepted;
      break;
    case ItemFetchOutcome::Exhausted:
      check.outcome = AppKeyCheckOutcome::Refused;
      check.platformCode = document.text("@1/code");
      check.platformMessage = document.text("@1/msg");
      break;
    case ItemFetchOutcome::Outage:
      // The platform is not serving at the moment: nothing is known of the pair yet.
      check.outcome = AppKeyCheckOutcome::NoAnswer;
      break;
    case ItemFetchOutcome::Stopped:
      check.outcome = AppKeyCheckOutcome::Cancelled;
      break;
  }
  if (check.outcome == AppKeyCheckOutcome::NoAnswer)
    check.certificateFailure = http.certificateFailureMessage(gatewayUrl);
  return check;
}

OwnKeySave saveOwnAppKey(const Text& folder, const AppKeyPair& pair, const FileWriter& writer) {
  OwnKeySave result;
  const Text document = "<?xml version=\"1.0\" encoding=\"gbk\"?>\r\n<apps>\r\n  <app appkey=\"" + pair.appKey +
                        "\" appsecret=\"" + pair.appSecret + "\" />\r\n</apps>\r\n";
  const Text keyFile = joinPath(folder, "app.xml");
  // It holds the app secret.
  if (!writer.createFolder(folder) || !writer.writePrivateFile(keyFile, document)) {
    result.failedPath = keyFile;
    return result;
  }
  const Text optionsFolder = defaultOptionsFolder(folder);
  const Text networkFile = joinPath(optionsFolder, "network.ini");
  IniFile network;
  // A file that is there but cannot be read is not replaced: its other hosts would be lost.
  if (!writer.createFolder(optionsFolder) || !IniFile::tryLoad(networkFile, network) ||
      !network.setValue("hosts", "key_pool", folder) || !network.save(networkFile, writer)) {
    result.failedPath = networkFile;
    return result;
  }
  result.saved = true;
  return result;
}

}  // namespace mirabex::app
