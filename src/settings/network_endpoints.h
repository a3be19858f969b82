#pragma once

#include <string_view>

#include "toolkit/gbk_text.h"

namespace mirabex {

// The hosts that options/network.ini names, with the built-in defaults used for
// a missing file or key. A host may carry a port.
struct NetworkEndpoints {
  Text gateway = "gw.api.taobao.com";
  // No server is assumed for the key pool and the web pages: with no key pool the seller sets up a
  // key pair of their own, with no web host the pages that ship with the program are shown.
  Text keyPool;
  Text item = "item.taobao.com";
  Text mall = "detail.tmall.com";
  Text web;
  Text sampleShop;  // none unless network.ini names one (the sandbox's is for trying the program out)
  // host:port; when set every connection goes there, URLs and Host headers unchanged.
  Text connectTo;
  // host:port; when set, connections to the https port go there instead of connectTo.
  Text httpsConnectTo;
  // A PEM file of authorities trusted besides the system's (a company proxy's, a test marketplace's).
  Text caFile;

  // A bare gateway host means "https://" + gateway + "/router/rest?"; a value that names its scheme
  // ("http://" or "https://") keeps it, and gets "/router/rest?" when it names no path.
  Text gatewayUrl() const;
  // The same rule for the key pool: "https://" + keyPool + "/qelt_api/" for a bare host.
  Text configServerBase() const;
  // A page of the web host, `path` starting with "/": the same rule, "https://" for a bare host.
  Text webPageUrl(std::string_view path) const;
  // key_pool names a local folder (an absolute path or a "file://" address) that holds app.xml,
  // for a seller with an app key pair of their own.
  bool keyPoolIsLocal() const;
  // That folder, without the "file://"; empty when key_pool names a server.
  Text keyPoolFolder() const;
};

// The base address of a server named in network.ini: a bare host (a port allowed) is reached over
// https; one that names "http://" or "https://" (any letter case) is used as written. Any trailing
// "/" is dropped.
Text serverBaseUrl(std::string_view configured);
// Whether the value names a path after its host ("https://host/router/rest?").
bool namesPath(std::string_view configured);

// Reads <optionsFolder>/network.ini (optionsFolder is GBK text, no trailing separator).
NetworkEndpoints loadNetworkEndpoints(const Text& optionsFolder);

}  // namespace mirabex
