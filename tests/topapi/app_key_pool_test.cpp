/*
 * Checks how AppKeyPool reads its pool document and answers lookups. The Shapes table feeds each
 * body to loadDocument and compares the pairs read back through pairsOf. The other tests cover a
 * reload over a filled pool and lookups outside the pool. Pairs are numbered from 1, so index 1 is
 * the first pair in document order.
 */
#include "topapi/app_key_pool.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mirabex {
namespace {

// Reads the pool back through its 1-based pair(i), from 1 up to and including pairCount(), so the
// result compares in order with a case's expected list.
std::vector<std::pair<Text, Text>> pairsOf(const AppKeyPool& pool) {
  std::vector<std::pair<Text, Text>> pairs;
  for (int i = 1; i <= pool.pairCount(); ++i) {
    pairs.emplace_back(pool.pair(i).appKey, pool.pair(i).appSecret);
  }
  return pairs;
}

TEST(AppKeyPoolDocument, Shapes) {
  using Pairs = std::vector<std::pair<Text, Text>>;
  struct Case {
    const char* what;
    const char* body;
    Pairs pairs;
  };
  const Case cases[] = {
      {"pairs in document order, element names not looked at",
       "<?xml version=\"1.0\" encoding=\"utf-8\"?><apps><app appkey=\"k1\" appsecret=\"s1\"/>"
       "<key appsecret=\"s2\" appkey=\"k2\"></key><app appkey=\"k3\" appsecret=\"s3\" note=\"x\"/></apps>",
       {{"k1", "s1"}, {"k2", "s2"}, {"k3", "s3"}}},
      {"an entry without a key or a secret is no pair (a page served in the pool's place has none)",
       "<apps><app appkey=\"k1\"/><app appsecret=\"s2\"/><app/><app appkey=\"k4\" appsecret=\"s4\"/></apps>",
       {{"k4", "s4"}}},
      {"an HTML page", "<html><head><title>502</title></head><body><p>Bad Gateway</p></body></html>", {}},
      {"grandchildren are not pairs",
       "<apps><app appkey=\"k1\" appsecret=\"s1\"><app appkey=\"x\"/></app></apps>",
       {{"k1", "s1"}}},
      {"root without children", "<apps></apps>", {}},
      {"not XML", "Service Unavailable", {}},
      {"nothing fetched", "", {}},
  };
  for (const Case& c : cases) {
    AppKeyPool pool;
    // loadDocument returns true exactly when at least one pair was read, so every case expecting
    // no pairs also expects false.
    EXPECT_EQ(pool.loadDocument(c.body), !c.pairs.empty()) << c.what;
    EXPECT_EQ(pairsOf(pool), c.pairs) << c.what;
    // Every load, whatever it finds, leaves the current index at 1.
    EXPECT_EQ(pool.currentIndex(), 1) << c.what;
  }
}

TEST(AppKeyPoolDocument, ReloadReplacesThePairsAndResetsTheIndex) {
  AppKeyPool pool;
  ASSERT_TRUE(pool.loadDocument("<a><b appkey=\"1\" appsecret=\"1\"/><b appkey=\"2\" appsecret=\"2\"/></a>"));
  pool.setCurrentIndex(2);
  // A load that finds no pairs still drops the two earlier pairs and moves the index from 2 back
  // to 1.
  EXPECT_FALSE(pool.loadDocument("<a/>"));
  EXPECT_TRUE(pool.empty());
  EXPECT_EQ(pool.currentIndex(), 1);
}

TEST(AppKeyPoolDocument, PairOutOfRangeIsEmpty) {
  AppKeyPool pool(std::vector<AppKeyPair>{{"k", "s"}});
  // 0 and -1 lie below the 1-based range and 2 lies past the single pair; each gives an empty key
  // and secret instead of failing.
  for (int index : {0, 2, -1}) {
    EXPECT_EQ(pool.pair(index).appKey, "") << index;
    EXPECT_EQ(pool.pair(index).appSecret, "") << index;
  }
  EXPECT_EQ(pool.pair(1).appKey, "k");
}

}  // namespace
}  // namespace mirabex
