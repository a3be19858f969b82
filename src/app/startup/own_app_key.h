#pragma once

#include <stop_token>

#include "toolkit/clock.h"
#include "toolkit/file_system.h"
#include "toolkit/gbk_text.h"
#include "topapi/app_key_pool.h"

namespace mirabex {
class HttpClient;
}

namespace mirabex::app {

// A seller's own app key pair, for when no key pool server can be reached: checked against the
// gateway once, then kept as app.xml in the seller's own folder, which network.ini's key_pool then
// names, so the next start loads it from there.

enum class AppKeyCheckOutcome {
  Accepted,  // the gateway took the pair (the probe item itself may not exist: that is the item's error)
  Refused,   // the gateway answered with an error about the key, the secret or the app
  NoAnswer,  // nothing usable came back: the gateway could not be reached
  Cancelled,
};

struct AppKeyCheck {
  AppKeyCheckOutcome outcome = AppKeyCheckOutcome::NoAnswer;
  Text platformCode;     // the gateway's "code" when it refused the pair
  Text platformMessage;  // GBK: the gateway's "msg" when it refused the pair
  // GBK: with NoAnswer, the line naming the gateway and the reason when its certificate was refused.
  Text certificateFailure;
};

// Letters, digits and the few marks keys and secrets are made of; anything else (blanks, quotes,
// "<", "&") would not survive app.xml, whose reader leaves entities as written.
bool isUsableKeyText(const Text& text);

// One signed taobao.item.get with the pair, judged the way a collection run judges it. Blocks for
// the request: call it off the GUI thread.
AppKeyCheck checkAppKeyPair(const AppKeyPair& pair, const HttpClient& http, const Text& gatewayUrl,
                            const Clock& clock, std::stop_token stop);

struct OwnKeySave {
  bool saved = false;
  Text failedPath;  // GBK: the file that could not be written
};

// Writes <folder>/app.xml with the one pair and sets key_pool=<folder> in
// <folder>/options/network.ini, keeping every other line of it. `folder` is the run directory.
OwnKeySave saveOwnAppKey(const Text& folder, const AppKeyPair& pair,
                         const FileWriter& writer = defaultFileWriter());

}  // namespace mirabex::app
