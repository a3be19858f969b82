#include "settings/network_endpoints.h"

#include <array>

#include "toolkit/file_system.h"
#include "toolkit/ini_file.h"
#include "toolkit/text_helpers.h"

namespace mirabex {

namespace {
constexpr std::string_view kFileScheme = "file://";

std::size_t schemeLength(std::string_view value) {
  for (const std::string_view scheme : {std::string_view("http://"), std::string_view("https://")}) {
    if (value.size() >= scheme.size() && toLowerAscii(value.substr(0, scheme.size())) == scheme)
      return scheme.size();
  }
  return 0;
}

// A path named after the host is kept as written; a bare base gets the service's own path.
Text withServicePath(std::string_view configured, std::string_view servicePath) {
  if (schemeLength(configured) > 0 && namesPath(configured)) return Text(configured);
  return serverBaseUrl(configured) + Text(servicePath);
}

}  // namespace

Text serverBaseUrl(std::string_view configured) {
  std::string_view value = configured;
  while (!value.empty() && value.back() == '/') value.remove_suffix(1);
  if (schemeLength(value) > 0) return Text(value);
  return "https://" + Text(value);
}

bool namesPath(std::string_view configured) {
  const std::size_t scheme = schemeLength(configured);
  const std::size_t slash = configured.find('/', scheme);
  return slash != std::string_view::npos && slash + 1 < configured.size();
}

Text NetworkEndpoints::gatewayUrl() const { return withServicePath(gateway, "/router/rest?"); }

Text NetworkEndpoints::configServerBase() const { return withServicePath(keyPool, "/qelt_api/"); }

Text NetworkEndpoints::webPageUrl(std::string_view path) const { return serverBaseUrl(web) + Text(path); }

bool NetworkEndpoints::keyPoolIsLocal() const { return keyPool.starts_with(kFileScheme) || keyPool.starts_with("/"); }

Text NetworkEndpoints::keyPoolFolder() const {
  if (keyPool.starts_with(kFileScheme)) return keyPool.substr(kFileScheme.size());
  return keyPoolIsLocal() ? keyPool : Text();
}

NetworkEndpoints loadNetworkEndpoints(const Text& optionsFolder) {
  struct Key {
    std::string_view section;
    std::string_view key;
    // The member this key fills, so one loop serves every key in the table.
    Text NetworkEndpoints::*field;
  };
  static constexpr std::array<Key, 9> kKeys{{
      {"hosts", "gateway", &NetworkEndpoints::gateway},
      {"hosts", "key_pool", &NetworkEndpoints::keyPool},
      {"hosts", "item", &NetworkEndpoints::item},
      {"hosts", "mall", &NetworkEndpoints::mall},
      {"hosts", "web", &NetworkEndpoints::web},
      {"hosts", "sample_shop", &NetworkEndpoints::sampleShop},
      {"route", "connect_to", &NetworkEndpoints::connectTo},
      {"route", "https_connect_to", &NetworkEndpoints::httpsConnectTo},
      {"route", "ca_file", &NetworkEndpoints::caFile},
  }};
  NetworkEndpoints endpoints;
  const IniFile file = IniFile::load(joinPath(optionsFolder, "network.ini"));
  // An empty value counts as absent, so a half-filled file never blanks a host.
  for (const Key& key : kKeys) {
    Text value = file.value(key.section, key.key);
    if (!value.empty()) endpoints.*key.field = std::move(value);
  }
  // A relative ca_file is read beside network.ini, wherever the program was started from.
  if (!endpoints.caFile.empty() && endpoints.caFile.front() != '/') {
    endpoints.caFile = joinPath(optionsFolder, endpoints.caFile);
  }
  return endpoints;
}

}  // namespace mirabex
