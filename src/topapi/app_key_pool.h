#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string_view>
#include <vector>

#include "toolkit/checkpoint.h"
#include "toolkit/clock.h"
#include "toolkit/gbk_text.h"

namespace mirabex {

class HttpClient;
class OperationLogSink;
class XmlDocument;

struct AppKeyPair {
  Text appKey;
  Text appSecret;
};

// The application keys the program signs with, downloaded once at start-up, and the index of the
// pair that made the most recent successful call. Pairs are read-only after loading; the index is
// shared by every worker.
class AppKeyPool {
 public:
  AppKeyPool() = default;
  explicit AppKeyPool(std::vector<AppKeyPair> pairs);
  AppKeyPool(const AppKeyPool&) = delete;
  AppKeyPool& operator=(const AppKeyPool&) = delete;

  // Fetches configServerBase + "/app.xml" and parses it; true when the pool holds at least one pair.
  // Call before any worker exists.
  bool load(const HttpClient& http, const Text& configServerBase);
  // The parse alone: every child element of the root is one pair, attributes appkey and appsecret
  // (a missing one stays empty). Replaces the pairs and resets the current index to 1.
  bool loadDocument(std::string_view body);

  int pairCount() const { return static_cast<int>(m_pairs.size()); }
  bool empty() const { return m_pairs.empty(); }
  // Pair `index`, counted from 1; an empty pair when out of range.
  AppKeyPair pair(int index) const;

  int currentIndex() const;
  void setCurrentIndex(int index);

  using Clock = std::chrono::steady_clock;
  // A pair the platform refused for its key or app is refused for every worker of the process:
  // nobody sends with it again.
  void markBad(int index);
  bool bad(int index) const;
  // A pair under a call limit rests until `until`; it is not sent with before then.
  void rest(int index, Clock::time_point until);
  // The first pair from `from` onward (then from the first) that is neither bad nor resting at
  // `now`; 0 when there is none. `firstFree` then receives when the first resting pair is free
  // again (Clock::time_point::max() when every pair is bad).
  // With `avoidTrials`, a pair that another worker is trying (beginTrial) is passed over while
  // another is usable.
  int usablePair(int from, Clock::time_point now, Clock::time_point& firstFree, bool avoidTrials = false) const;
  void beginTrial(int index);
  void endTrial(int index);

 private:
  struct PairState {
    bool bad = false;
    Clock::time_point restUntil{};
    int trials = 0;  // workers trying it while rotating
  };

  std::vector<AppKeyPair> m_pairs;
  mutable std::mutex m_indexMutex;  // guards m_currentIndex and m_states
  int m_currentIndex = 1;
  std::vector<PairState> m_states;
};

// What a worker needs to fetch one item through the pool.
struct ItemFetchContext {
  const HttpClient& http;
  const Clock& clock;  // request timestamps (in GMT+8) and log times (local)
  Text gatewayUrl;     // scheme, host and "/router/rest?"
  OperationLogSink& log;
  std::stop_token stop;  // Stop of the run: ends a transfer in flight
  // Passed before every request, the next pair's too, so that a paused run sends nothing; false
  // ends the fetch. Empty: no gate.
  Checkpoint checkpoint = {};
  // Called when the gateway is down (no answer, or "service unavailable") with the call's URL and a
  // probe that sends the call again and says whether the gateway served it; waits for the gateway,
  // false when the run ended meanwhile. Empty: the answer stands (none fails the row, "service
  // unavailable" rotates like any other error).
  std::function<bool(const Text& url, const std::function<bool()>& probe)> awaitGateway = {};
  // Called with the line naming the gateway and the reason when its certificate was refused: no
  // pair and no row is at fault, and waiting will not mend it. The fetch then ends as Stopped.
  // Empty: the call failed like any other.
  std::function<void(const Text& line)> certificateRefused = {};
  // Called when every pair that is not bad rests under a call limit; waits until `until` (shown
  // like a wait for a host), false when the run ended meanwhile. Empty: the fetch ends Exhausted.
  std::function<bool(AppKeyPool::Clock::time_point until)> awaitPairs = {};
  // The first pause before a call answered with a fault on the platform's side ("isp." sub-code)
  // is sent again; each further one doubles it.
  std::chrono::milliseconds platformRetryPause{1'000};
};

// What a fetch that did not load learnt, for the run to judge whether the trouble is the row's or
// every row's.
struct ItemFetchNote {
  Text code;         // the platform's code of the answer that failed the row; empty for other failures
  Text subCode;      // its sub_code
  Text haltMessage;  // Halt: the one line that says what is wrong and what to do (GBK)
};

enum class ItemFetchOutcome {
  Loaded,     // `document` holds a response that is not an error (or nothing, when the fetch failed)
  Exhausted,  // every pair from the worker's index onward answered with an error
  Stopped,    // the run was stopped during a fetch
  ItemError,  // the id is no number, or the platform refused the request or the item: only this row fails
  Outage,     // the platform said it is not serving at the moment; neither the pair nor the row is at fault
  Halt,       // the platform refused the call in a way every row would meet (see ItemFetchNote::haltMessage)
};

// Fetches taobao.item.get for `itemId` with pair `keyIndex` and, while the gateway answers with an
// error ("@1/msg" not empty) about the key or the app (see classifyPlatformError), moves on to the
// next pair, one log line per further pair tried. Any other error ends the fetch as ItemError, or
// Outage for the platform's "service unavailable" that outlasted the waits, with a log line carrying
// the platform's sub_msg (or msg) and sub_code (or code), and leaves the pool's current index as it
// was. An id that is not a whole number is an ItemError without a request. A gateway that is down
// (or says its service is unavailable) is waited for (awaitGateway) and the call sent again with the
// same pair. On success the pool's current index takes the pair used. `keyIndex` is the worker's own
// and is left on the last pair tried; `document` holds the last response.
//
// A call that fails without an error answer (no answer, a redirect, a page that is no reply, a
// reply cut short) is sent once more; failing again, the row fails with a line naming why. A call
// answered with "isp." (the platform's own fault) is sent again after growing pauses a few times.
// A pair refused for its key or app is marked bad for the whole pool; one under a call limit rests
// for the time the answer names. Errors that every call of this program would meet (method,
// format, timestamp, version, encoding) end the fetch as Halt without a log line.
ItemFetchOutcome fetchItemResponse(AppKeyPool& pool, int& keyIndex, const Text& itemId, XmlDocument& document,
                                   const ItemFetchContext& context, ItemFetchNote* note = nullptr);

// The seconds a call-limit answer's sub_msg names ("This ban will last for 71 more seconds"); -1
// when it names none.
long long banSeconds(std::string_view subMessage);

// The one line for an error answer that every row would get, or empty when the code is not one.
Text haltMessageForCode(std::string_view code, const Text& platformWords);

}  // namespace mirabex
