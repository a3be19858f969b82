/*
 * Checks how endpoint settings are read from network.ini in the options folder and how URLs are
 * built from them. A missing file gives the defaults. Each key overrides on its own, while an
 * empty value keeps the default, and section and key names ignore case. ca_file is resolved
 * against the options folder unless it is absolute, and the parameterised cases pin how a scheme,
 * a port or a trailing slash on an address carries into the gateway, key pool and web URLs.
 */
#include "settings/network_endpoints.h"

#include <gtest/gtest.h>

#include "support/temp_folder.h"

namespace mirabex {
namespace {

using NetworkEndpointsTest = TempFolderTest;

// m_optionsFolder is never created here, so this is the no-file path. Every host field must equal
// a default-constructed struct, and the route fields stay empty.
TEST_F(NetworkEndpointsTest, MissingFileGivesTheDefaults) {
  const NetworkEndpoints defaults;
  const NetworkEndpoints loaded = loadNetworkEndpoints(m_optionsFolder);
  EXPECT_EQ(loaded.gateway, defaults.gateway);
  EXPECT_EQ(loaded.keyPool, defaults.keyPool);
  EXPECT_EQ(loaded.item, defaults.item);
  EXPECT_EQ(loaded.mall, defaults.mall);
  EXPECT_EQ(loaded.web, defaults.web);
  EXPECT_EQ(loaded.sampleShop, defaults.sampleShop);
  EXPECT_EQ(loaded.connectTo, "");
  EXPECT_EQ(loaded.caFile, "");
  EXPECT_EQ(loaded.gatewayUrl(), "https://gw.api.taobao.com/router/rest?");
}

// "KEY_POOL" and "[Route]" show that names match regardless of case. item= with no value keeps the
// default rather than clearing it. The gateway's port carries into gatewayUrl, and
// configServerBase appends /qelt_api/ to the key pool host.
TEST_F(NetworkEndpointsTest, KeysOverrideAndEmptyValuesKeepTheDefault) {
  writeOptionsFile("network.ini",
                   "[hosts]\r\ngateway=gw.sandbox.test:8080\r\nKEY_POOL=cfg.sandbox.test\r\nitem=\r\n"
                   "mall=mall.sandbox.test\r\nweb=web.sandbox.test\r\nsample_shop=http://s.sandbox.test/\r\n"
                   "[Route]\r\nconnect_to=127.0.0.1:40001\r\n");
  const NetworkEndpoints loaded = loadNetworkEndpoints(m_optionsFolder);
  EXPECT_EQ(loaded.gateway, "gw.sandbox.test:8080");
  EXPECT_EQ(loaded.keyPool, "cfg.sandbox.test");
  EXPECT_EQ(loaded.item, NetworkEndpoints().item);
  EXPECT_EQ(loaded.mall, "mall.sandbox.test");
  EXPECT_EQ(loaded.web, "web.sandbox.test");
  EXPECT_EQ(loaded.sampleShop, "http://s.sandbox.test/");
  EXPECT_EQ(loaded.connectTo, "127.0.0.1:40001");
  EXPECT_EQ(loaded.gatewayUrl(), "https://gw.sandbox.test:8080/router/rest?");
  EXPECT_EQ(loaded.configServerBase(), "https://cfg.sandbox.test/qelt_api/");
}

// A relative ca_file is joined to the options folder with '/', while an absolute one is kept as
// written. https_connect_to fills its own field, apart from connect_to.
TEST_F(NetworkEndpointsTest, CaFileIsReadBesideNetworkIniUnlessAbsolute) {
  writeOptionsFile("network.ini", "[route]\r\nca_file=company-ca.pem\r\nhttps_connect_to=127.0.0.1:40002\r\n");
  NetworkEndpoints loaded = loadNetworkEndpoints(m_optionsFolder);
  EXPECT_EQ(loaded.caFile, m_optionsFolder + "/company-ca.pem");
  EXPECT_EQ(loaded.httpsConnectTo, "127.0.0.1:40002");
  writeOptionsFile("network.ini", "[route]\r\nca_file=/etc/company/ca.pem\r\n");
  loaded = loadNetworkEndpoints(m_optionsFolder);
  EXPECT_EQ(loaded.caFile, "/etc/company/ca.pem");
}

// A bare host is reached over https; a value naming its scheme keeps it, so an http server can
// still be named.
struct ServerCase {
  const char* configured;
  const char* gateway;
  const char* keyPool;
  const char* newsPage;
};

class ServerAddressTest : public ::testing::TestWithParam<ServerCase> {};

// One value goes into all three fields to show that they share the rule. A trailing slash on the
// value is not doubled, and a named scheme keeps its original case.
TEST_P(ServerAddressTest, BareHostsAreHttpsAndNamedSchemesStay) {
  const ServerCase c = GetParam();
  NetworkEndpoints endpoints;
  endpoints.gateway = c.configured;
  endpoints.keyPool = c.configured;
  endpoints.web = c.configured;
  EXPECT_EQ(endpoints.gatewayUrl(), c.gateway);
  EXPECT_EQ(endpoints.configServerBase(), c.keyPool);
  EXPECT_EQ(endpoints.webPageUrl("/news.html"), c.newsPage);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, ServerAddressTest,
    ::testing::Values(ServerCase{"gw.example.com", "https://gw.example.com/router/rest?",
                                 "https://gw.example.com/qelt_api/", "https://gw.example.com/news.html"},
                      ServerCase{"gw.example.com:8443", "https://gw.example.com:8443/router/rest?",
                                 "https://gw.example.com:8443/qelt_api/", "https://gw.example.com:8443/news.html"},
                      ServerCase{"http://gw.example.com", "http://gw.example.com/router/rest?",
                                 "http://gw.example.com/qelt_api/", "http://gw.example.com/news.html"},
                      ServerCase{"HTTPS://gw.example.com/", "HTTPS://gw.example.com/router/rest?",
                                 "HTTPS://gw.example.com/qelt_api/", "HTTPS://gw.example.com/news.html"}));

// A gateway value that already carries a path is returned unchanged, with no /router/rest? added.
TEST(GatewayAddressTest, AGatewayNamedWithItsPathIsTheWholeAddress) {
  NetworkEndpoints endpoints;
  endpoints.gateway = "http://10.0.0.5:8080/top/router?";
  EXPECT_EQ(endpoints.gatewayUrl(), "http://10.0.0.5:8080/top/router?");
}

}  // namespace
}  // namespace mirabex
