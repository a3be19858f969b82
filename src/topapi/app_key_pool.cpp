#include "topapi/app_key_pool.h"

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <string>
#include <utility>

#include "toolkit/http_client.h"
#include "toolkit/operation_log.h"
#include "toolkit/xml_document.h"
#include "topapi/key_pool_messages.h"
#include "topapi/platform_error.h"
#include "topapi/top_request.h"

namespace mirabex {

namespace {

// A gateway that came back and still fails the same call this often fails it for good.
constexpr int kComebacksPerCall = 3;

// How often a call answered with a fault on the platform's side is sent again.
constexpr int kPlatformRetries = 3;
// A call that fails on its own (not because the gateway is down) is sent once more, then the row fails.
constexpr int kOwnFailuresPerCall = 2;
// A call-limit answer that names no time: rest the pair this long, then try it again.
constexpr auto kShortBan = std::chrono::seconds(5);

// The platform's "service unavailable": the gateway itself is down, whichever pair asks.
bool isServiceUnavailable(const XmlDocument& document) {
  return classifyPlatformError(document.text("@1/code")) == PlatformErrorKind::Outage;
}

// The status of the final response in a raw header block; 0 when none arrived.
long statusOf(const Text& headers) {
  if (!headers.starts_with("HTTP/")) return 0;
  const std::size_t blank = headers.find(' ');
  if (blank == Text::npos) return 0;
  long status = 0;
  const char* begin = headers.data() + blank + 1;
  std::from_chars(begin, headers.data() + headers.size(), status);
  return status;
}

bool startsWithAscii(std::string_view text, std::string_view prefix) { return text.starts_with(prefix); }

// Sleeps `pause` unless `stop` fires first; false when it did.
bool pauseFor(std::chrono::milliseconds pause, const std::stop_token& stop) {
  std::mutex mutex;
  std::condition_variable_any never;
  std::unique_lock lock(mutex);
  never.wait_for(lock, stop, pause, [] { return false; });
  return !stop.stop_requested();
}

}  // namespace

AppKeyPool::AppKeyPool(std::vector<AppKeyPair> pairs) : m_pairs(std::move(pairs)), m_states(m_pairs.size()) {}

bool AppKeyPool::load(const HttpClient& http, const Text& configServerBase) {
  const Bytes body = http.fetchViaRequestObject(configServerBase + "/app.xml");
  return loadDocument(body);
}

bool AppKeyPool::loadDocument(std::string_view body) {
  std::vector<AppKeyPair> pairs;
  XmlDocument document;
  // A page served in the document's place (an error or login page) is no pool, whatever its
  // elements: only children that carry both a key and a secret are pairs.
  if (document.load(body)) {
    const int count = document.countChildren("@1");
    for (int i = 1; i <= count; ++i) {
      const std::string path = "@1/@" + std::to_string(i);
      AppKeyPair pair;
      document.attribute(path, "appkey", pair.appKey);
      document.attribute(path, "appsecret", pair.appSecret);
      if (!pair.appKey.empty() && !pair.appSecret.empty()) pairs.push_back(std::move(pair));
    }
  }
  m_pairs = std::move(pairs);
  {
    std::lock_guard lock(m_indexMutex);
    m_states.assign(m_pairs.size(), PairState{});
  }
  setCurrentIndex(1);
  return !m_pairs.empty();
}

AppKeyPair AppKeyPool::pair(int index) const {
  if (index < 1 || index > pairCount()) {
    return {};
  }
  return m_pairs[static_cast<std::size_t>(index - 1)];
}

int AppKeyPool::currentIndex() const {
  std::lock_guard lock(m_indexMutex);
  return m_currentIndex;
}

void AppKeyPool::setCurrentIndex(int index) {
  std::lock_guard lock(m_indexMutex);
  m_currentIndex = index;
}

void AppKeyPool::markBad(int index) {
  std::lock_guard lock(m_indexMutex);
  if (index >= 1 && index <= static_cast<int>(m_states.size()))
    m_states[static_cast<std::size_t>(index - 1)].bad = true;
}

bool AppKeyPool::bad(int index) const {
  std::lock_guard lock(m_indexMutex);
  return index >= 1 && index <= static_cast<int>(m_states.size()) &&
         m_states[static_cast<std::size_t>(index - 1)].bad;
}

void AppKeyPool::rest(int index, Clock::time_point until) {
  std::lock_guard lock(m_indexMutex);
  if (index < 1 || index > static_cast<int>(m_states.size())) return;
  Clock::time_point& restUntil = m_states[static_cast<std::size_t>(index - 1)].restUntil;
  restUntil = std::max(restUntil, until);
}

int AppKeyPool::usablePair(int from, Clock::time_point now, Clock::time_point& firstFree, bool avoidTrials) const {
  std::lock_guard lock(m_indexMutex);
  firstFree = Clock::time_point::max();
  const int count = static_cast<int>(m_states.size());
  if (from < 1 || from > count) from = 1;
  int onTrial = 0;  // the first usable pair that another worker is trying
  for (int step = 0; step < count; ++step) {
    const int index = (from - 1 + step) % count + 1;
    const PairState& state = m_states[static_cast<std::size_t>(index - 1)];
    if (state.bad) continue;
    if (state.restUntil > now) {
      firstFree = std::min(firstFree, state.restUntil);
      continue;
    }
    if (!avoidTrials || state.trials == 0) return index;
    if (onTrial == 0) onTrial = index;
  }
  return onTrial;
}

void AppKeyPool::beginTrial(int index) {
  std::lock_guard lock(m_indexMutex);
  if (index >= 1 && index <= static_cast<int>(m_states.size()))
    ++m_states[static_cast<std::size_t>(index - 1)].trials;
}

void AppKeyPool::endTrial(int index) {
  std::lock_guard lock(m_indexMutex);
  if (index >= 1 && index <= static_cast<int>(m_states.size()))
    --m_states[static_cast<std::size_t>(index - 1)].trials;
}

long long banSeconds(std::string_view subMessage) {
  constexpr std::string_view kBefore = "will last for ";
  const std::size_t at = subMessage.find(kBefore);
  if (at == std::string_view::npos) return -1;
  const char* begin = subMessage.data() + at + kBefore.size();
  const char* end = subMessage.data() + subMessage.size();
  long long seconds = -1;
  const auto [next, error] = std::from_chars(begin, end, seconds);
  if (error != std::errc() || next == begin || seconds < 0) return -1;
  return seconds;
}

Text haltMessageForCode(std::string_view code, const Text& platformWords) {
  if (code == "31") return clockSkewHaltLine(Text(code));
  if (code == "22") return itemApiNotAllowedHaltLine(Text(code));
  if (code == "21" || code == "23" || code == "30" || code == "32" || code == "33" || code == "34" ||
      code == "47") {
    return requestFormatRefusedHaltLine(platformWords, Text(code));
  }
  return {};
}

ItemFetchOutcome fetchItemResponse(AppKeyPool& pool, int& keyIndex, const Text& itemId, XmlDocument& document,
                                   const ItemFetchContext& context, ItemFetchNote* note) {
  ItemFetchNote ignored;
  ItemFetchNote& told = note != nullptr ? *note : ignored;
  told = {};
  auto log = [&](std::string_view message) {
    context.log.appendLogLine(operationLogLine(context.clock.localNow(), message));
  };
  auto logItemFailed = [&](const Text& reason) { log(itemFailedLine(itemId, reason)); };
  // One signed call with pair `index`; `url` receives the address sent (empty for a pair without
  // key or secret: fetching nothing gives nothing) and `status` the answer's HTTP status.
  auto call = [&](int index, Text& url, long& status) -> Bytes {
    status = 0;
    const AppKeyPair pair = pool.pair(index);
    const SignedTopRequest request =
        buildItemGetRequest(pair.appKey, pair.appSecret, itemId, context.clock, context.gatewayUrl);
    url = request.wireUrl;
    if (url.empty()) return {};
    Text headers;
    HttpRequestOptions options;
    options.cancel = context.stop;
    options.followRedirects = false;  // a signed query must not travel to another host
    options.returnHeaders = &headers;
    Bytes body = context.http.fetch(url, options);
    status = statusOf(headers);
    return body;
  };
  // Whether the gateway serves at all, asked with a call that names no item and no key: the call
  // that failed may itself be the culprit (one item whose answer never comes), so it cannot be
  // what finds the gateway back.
  auto gatewayServes = [&] {
    Text headers;
    HttpRequestOptions options;
    options.cancel = context.stop;
    options.followRedirects = false;
    options.returnHeaders = &headers;
    options.timeoutSeconds =
        static_cast<int>(std::max<long long>(1, context.http.settings().probeTimeout.count() / 1000));
    const Bytes answer = context.http.fetch(context.gatewayUrl, options);
    const long status = statusOf(headers);
    if (status == 0 || status >= 500) return false;
    XmlDocument probed;
    return !probed.load(answer) || !isServiceUnavailable(probed);
  };

  enum class Call { Answered, Failed, Stopped };
  Text failure;  // Failed: the words for the row's line
  // Sends the call with pair `index` until it brings an answer of the platform's (an item or an
  // error), waiting for a gateway that is down and sending a call that failed on its own once more.
  auto fetchWithPair = [&](int index) -> Call {
    int ownFailures = 0;
    int comebacks = 0;
    int platformRetries = 0;
    for (;;) {
      if (context.checkpoint && !context.checkpoint()) return Call::Stopped;
      Text url;
      long status = 0;
      const auto sentAt = std::chrono::steady_clock::now();
      const Bytes body = call(index, url, status);
      if (context.stop.stop_requested()) return Call::Stopped;
      if (body.empty() && context.certificateRefused && !url.empty()) {
        // Waiting will not mend a refused certificate, and no pair or row is at fault.
        if (const Text refused = context.http.certificateFailureMessage(url); !refused.empty()) {
          context.certificateRefused(refused);
          return Call::Stopped;
        }
      }
      const bool parsed = document.load(body);
      if (url.empty()) return Call::Answered;  // nothing sent: the pair is no pair (see below)
      const Text root = parsed ? document.rootElementName() : Text();
      const bool platformAnswer = status < 300 && (root == "item_get_response" || root == "error_response");
      if (platformAnswer && !isServiceUnavailable(document)) {
        // A fault on the platform's side passes: the same call a little later.
        const Text subCode = document.text("@1/sub_code");
        if (root == "error_response" && startsWithAscii(subCode, "isp.") && platformRetries < kPlatformRetries) {
          const auto pause = context.platformRetryPause * (1 << platformRetries);
          ++platformRetries;
          if (!pauseFor(pause, context.stop)) return Call::Stopped;
          continue;
        }
        return Call::Answered;
      }
      const bool outage = status >= 500 || (platformAnswer && isServiceUnavailable(document)) ||
                          (body.empty() && status == 0 && context.http.hostDown(url));
      if (outage && context.awaitGateway && comebacks < kComebacksPerCall) {
        if (!context.http.hostDown(url)) context.http.markHostDown(url, sentAt);
        bool probed = false;
        bool probeFailed = false;
        const auto probe = [&] {
          probed = true;
          const bool serves = gatewayServes();
          if (!serves) probeFailed = true;
          return serves;
        };
        if (!context.awaitGateway(url, probe)) return Call::Stopped;
        ++comebacks;
        // The gateway served this worker's probe at once: it was never down, this call failed on
        // its own. (A wait that ended without a probe of its own proves nothing either way.)
        if (probed && !probeFailed && ++ownFailures >= kOwnFailuresPerCall) {
          failure = platformAnswer ? Text() : callFailureReason(status, !body.empty());
          return platformAnswer ? Call::Answered : Call::Failed;
        }
        continue;
      }
      if (platformAnswer) return Call::Answered;  // "unavailable" that outlasted the waits
      if (++ownFailures < kOwnFailuresPerCall && context.awaitGateway) continue;
      failure = callFailureReason(status, !body.empty());
      return Call::Failed;
    }
  };
  auto isError = [&] { return document.rootElementName() == "error_response"; };
  // The platform's own words for an error that the next pair would not change, with its code.
  auto refusalWords = [&] {
    const Text subCode = document.text("@1/sub_code");
    Text reason = document.text("@1/sub_msg");
    if (reason.empty()) reason = document.text("@1/msg");
    return platformRefusalReason(reason, subCode.empty() ? document.text("@1/code") : subCode);
  };

  // Nothing to ask the platform about: such a row would only cost requests (and, answered with an
  // error, keys).
  if (!isItemIdNumber(itemId)) {
    logItemFailed(itemIdNotNumberReason());
    return ItemFetchOutcome::ItemError;
  }
  const int pairCount = pool.pairCount();
  if (pairCount == 0) {
    log(noUsablePairLine());
    return ItemFetchOutcome::Exhausted;
  }
  if (keyIndex < 1 || keyIndex > pairCount) keyIndex = 1;

  // Rotation goes forward from the worker's pair and comes round to the earlier ones; each pair is
  // tried at most once per fetch, and pairs found bad by anyone are passed over.
  std::vector<bool> tried(static_cast<std::size_t>(pairCount) + 1, false);
  bool rotated = false;
  for (;;) {
    AppKeyPool::Clock::time_point firstFree;
    // Workers rotating at once each try a different pair, so that a long run of bad pairs costs
    // one call each rather than one per worker.
    int next = pool.usablePair(keyIndex, AppKeyPool::Clock::now(), firstFree, rotated);
    if (next != 0 && tried[static_cast<std::size_t>(next)]) {
      // Every usable pair was tried in this fetch, and one came back from a rest meanwhile: a
      // short pause before trying them again.
      if (!context.awaitPairs) {
        log(noUsablePairLine());
        return ItemFetchOutcome::Exhausted;
      }
      if (!context.awaitPairs(AppKeyPool::Clock::now() + kShortBan)) return ItemFetchOutcome::Stopped;
      std::fill(tried.begin(), tried.end(), false);
      continue;
    }
    if (next == 0) {
      if (firstFree == AppKeyPool::Clock::time_point::max() || !context.awaitPairs) {
        log(noUsablePairLine());
        return ItemFetchOutcome::Exhausted;
      }
      if (!context.awaitPairs(firstFree)) return ItemFetchOutcome::Stopped;
      std::fill(tried.begin(), tried.end(), false);
      continue;
    }
    keyIndex = next;
    tried[static_cast<std::size_t>(next)] = true;
    if (rotated) pool.beginTrial(keyIndex);
    const Call sent = fetchWithPair(keyIndex);
    if (rotated) pool.endTrial(keyIndex);
    if (sent == Call::Stopped) return ItemFetchOutcome::Stopped;
    if (rotated) log(tryNextPairLine());
    if (sent == Call::Failed) {
      logItemFailed(failure);
      return ItemFetchOutcome::ItemError;
    }
    if (pool.pair(keyIndex).appKey.empty() || pool.pair(keyIndex).appSecret.empty()) {
      pool.markBad(keyIndex);  // nothing can be signed with it
      rotated = true;
      continue;
    }
    if (!isError()) {
      pool.setCurrentIndex(keyIndex);
      return ItemFetchOutcome::Loaded;
    }
    const Text code = document.text("@1/code");
    const PlatformErrorKind kind = classifyPlatformError(code);
    if (kind == PlatformErrorKind::KeyOrApp) {
      if (code == "7") {
        const long long seconds = banSeconds(document.text("@1/sub_msg"));
        const auto ban = seconds > 0 ? std::chrono::seconds(seconds) : std::chrono::seconds(kShortBan);
        pool.rest(keyIndex, AppKeyPool::Clock::now() + ban);
      } else {
        pool.markBad(keyIndex);
      }
      rotated = true;
      continue;
    }
    told.code = code;
    told.subCode = document.text("@1/sub_code");
    if (const Text halt = haltMessageForCode(code, document.text("@1/msg")); !halt.empty()) {
      told.haltMessage = halt;
      return ItemFetchOutcome::Halt;
    }
    logItemFailed(refusalWords());
    return kind == PlatformErrorKind::Outage ? ItemFetchOutcome::Outage : ItemFetchOutcome::ItemError;
  }
}

}  // namespace mirabex
