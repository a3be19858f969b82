#pragma once

#include <functional>

#include "collect/collection_run.h"
#include "itemlist/address_probe.h"
#include "settings/network_endpoints.h"
#include "settings/options.h"
#include "toolkit/clock.h"
#include "toolkit/gbk_text.h"
#include "toolkit/http_client.h"
#include "topapi/app_key_pool.h"

namespace mirabex {

// What both front ends build before anything else, the same way: the options folder with its
// options.ini and network.ini, an HTTP client routed as network.ini says, and the key pool.
class EngineContext {
 public:
  // Reads options.ini and network.ini from `optionsFolder` (GBK); missing files give the defaults.
  // `adjustHttp` changes the client's settings before it is made (tests shorten time limits).
  explicit EngineContext(Text optionsFolder, const std::function<void(HttpClientSettings&)>& adjustHttp = {});
  EngineContext(const EngineContext&) = delete;
  EngineContext& operator=(const EngineContext&) = delete;

  // Loads the key pool from the configured server, or from app.xml in a local folder when
  // network.ini's key_pool names one (a path or a file:// address); false when it holds no pair.
  bool loadKeyPool();
  // Why the last loadKeyPool failed when the key pool's certificate was refused: the line naming its
  // host and the reason (GBK); empty otherwise.
  const Text& keyPoolCertificateFailure() const { return m_keyPoolCertificateFailure; }

  const Text& optionsFolder() const { return m_optionsFolder; }
  const Options& options() const { return m_options; }
  const NetworkEndpoints& endpoints() const { return m_endpoints; }
  const HttpClient& http() const { return m_http; }
  AppKeyPool& pool() { return m_pool; }

  // What a run and an address probe take from here, with the front end's list, host and clock.
  CollectionServices collectionServices(ItemList& list, CollectionHost& host, const Clock& clock);
  AddressProbeServices addressProbeServices(ItemList& list, CrawlHost& host, const Clock& clock) const;

 private:
  Text m_optionsFolder;
  Options m_options;
  NetworkEndpoints m_endpoints;
  HttpClient m_http;
  AppKeyPool m_pool;
  Text m_keyPoolCertificateFailure;
};

// <runDirectory>/options
Text defaultOptionsFolder(const Text& runDirectory);

}  // namespace mirabex
