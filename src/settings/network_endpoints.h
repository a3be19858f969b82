#pragma once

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

  // "http://" + gateway + "/router/rest?"
  Text gatewayUrl() const;
  // "http://" + keyPool + "/qelt_api/"
  Text configServerBase() const;
  // key_pool names a local folder (an absolute path or a "file://" address) that holds app.xml,
  // for a seller with an app key pair of their own.
  bool keyPoolIsLocal() const;
  // That folder, without the "file://"; empty when key_pool names a server.
  Text keyPoolFolder() const;
};

// Reads <optionsFolder>/network.ini (optionsFolder is GBK text, no trailing separator).
NetworkEndpoints loadNetworkEndpoints(const Text& optionsFolder);

}  // namespace mirabex
