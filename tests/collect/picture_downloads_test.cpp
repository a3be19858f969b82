#include "collect/picture_downloads.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/run_fixture.h"
#include "toolkit/file_system.h"
#include "toolkit/http_client.h"

namespace mirabex {
namespace {

using namespace std::chrono_literals;
using testing::sharedSandbox;

const Text kPicture = "http://img01.taobaocdn.com/imgextra/cache/p.jpg";

class PictureDownloadsTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::resetSandbox(); }
  void TearDown() override { testing::resetSandbox(); }

  Text pathOf(const std::string& name) const { return joinPath(m_folder.path(), name); }

  testing::ScratchFolder m_folder;
  HttpClient m_http{testing::sandboxClientSettings()};
  PictureDownloads m_downloads{m_folder.path()};
};

TEST_F(PictureDownloadsTest, WorkersAskingAtOnceShareOneDownload) {
  sharedSandbox().setLatencyMs("picture", 150);  // the others ask while the first is under way
  constexpr int kWorkers = 6;
  {
    std::vector<std::jthread> workers;
    for (int i = 0; i < kWorkers; ++i) {
      workers.emplace_back([this, i] {
        PictureDownloads::Fetch fetched = m_downloads.fetch(m_http, kPicture, {});
        ASSERT_TRUE(fetched.ok());
        const Text path = pathOf(std::to_string(i) + ".tbi");
        ASSERT_TRUE(writeWholeFile(path, fetched.bytes()));
        fetched.stored(path);
      });
    }
  }
  EXPECT_EQ(sharedSandbox().servedCount("picture"), 1);
  const Bytes expected = m_http.downloadFile(kPicture);
  for (int i = 0; i < kWorkers; ++i) {
    Bytes bytes;
    ASSERT_TRUE(readWholeFile(pathOf(std::to_string(i) + ".tbi"), bytes));
    EXPECT_EQ(bytes, expected);
  }
}

TEST_F(PictureDownloadsTest, OnlyAStoredFileAnswersAFetch) {
  const Text missing = "http://img01.taobaocdn.com/missing/m.jpg";
  EXPECT_FALSE(m_downloads.fetch(m_http, missing, {}).ok());
  EXPECT_FALSE(m_downloads.fetch(m_http, missing, {}).ok());
  EXPECT_EQ(sharedSandbox().servedCount("picture", "/missing/m.jpg"), 2);  // a failure is not kept

  const Text path = pathOf("p.jpg");
  {
    PictureDownloads::Fetch first = m_downloads.fetch(m_http, kPicture, {});
    ASSERT_TRUE(first.ok());
    ASSERT_TRUE(writeWholeFile(path, first.bytes()));
    first.stored(path);
  }
  {
    const PictureDownloads::Fetch again = m_downloads.fetch(m_http, kPicture, {});
    EXPECT_TRUE(again.ok());
    EXPECT_EQ(again.storedPath(), path);
  }
  {
    // A picture fetched but never stored leaves nothing behind for the next fetch.
    const PictureDownloads::Fetch unstored = m_downloads.fetch(m_http, kPicture + "?v=2", {});
    EXPECT_TRUE(unstored.ok());
  }
  EXPECT_TRUE(m_downloads.fetch(m_http, kPicture + "?v=2", {}).ok());
  EXPECT_EQ(sharedSandbox().servedCount("picture", "/imgextra/cache/p.jpg?v=2"), 2);

  // The file went away: the picture is downloaded again.
  std::filesystem::remove(fileSystemPath(path));
  const PictureDownloads::Fetch refetched = m_downloads.fetch(m_http, kPicture, {});
  EXPECT_TRUE(refetched.ok());
  EXPECT_TRUE(refetched.storedPath().empty());
  EXPECT_EQ(sharedSandbox().servedCount("picture", "/imgextra/cache/p.jpg"), 2 + 2);
}

TEST_F(PictureDownloadsTest, StopReleasesTheDownloaderAndEveryoneWaitingForIt) {
  sharedSandbox().setFault("picture", sandbox::Fault::Hang);
  std::stop_source stop;
  std::vector<int> stopped(3, 0);
  {
    std::vector<std::jthread> workers;
    for (int i = 0; i < 3; ++i) {
      workers.emplace_back(
          [&, i] { stopped[i] = m_downloads.fetch(m_http, kPicture, stop.get_token()).stopped(); });
    }
    std::this_thread::sleep_for(200ms);
    stop.request_stop();
  }
  EXPECT_EQ(stopped, std::vector<int>(3, 1));
  EXPECT_EQ(sharedSandbox().servedCount("picture"), 1);
}

// What a prefetch hands the first fetch of an address, counted in requests to the sandbox: the
// same number as without it, whatever the server answers.
struct PrefetchCase {
  const char* name;
  sandbox::Fault fault;
  bool firstFetchOk;
  bool firstFetchAsks;   // only when the prefetch got no answer
  bool secondFetchAsks;  // a stored picture is read from its file; after a failure the server is asked
};

class PrefetchAnswerTest : public PictureDownloadsTest, public ::testing::WithParamInterface<PrefetchCase> {};

TEST_P(PrefetchAnswerTest, TheFirstFetchTakesWhatTheServerAnswered) {
  const PrefetchCase& c = GetParam();
  sharedSandbox().setFault("picture", c.fault);
  // A reset kept connection is retried once by the client itself, so the count starts from here.
  int requests = 0;
  {
    const PictureDownloads::Prefetched prefetched = m_downloads.prefetch(m_http, {kPicture}, {});
    EXPECT_EQ(prefetched.fetched(), 1u);
    requests = sharedSandbox().servedCount("picture");
    EXPECT_GE(requests, 1);
    sharedSandbox().setFault("picture", sandbox::Fault::None);
    PictureDownloads::Fetch first = m_downloads.fetch(m_http, kPicture, {});
    EXPECT_EQ(first.ok(), c.firstFetchOk);
    requests += c.firstFetchAsks ? 1 : 0;
    EXPECT_EQ(sharedSandbox().servedCount("picture"), requests);
    if (first.ok()) {
      ASSERT_TRUE(writeWholeFile(pathOf("first.jpg"), first.bytes()));
      first.stored(pathOf("first.jpg"));
    }
  }
  EXPECT_TRUE(m_downloads.fetch(m_http, kPicture, {}).ok());
  EXPECT_EQ(sharedSandbox().servedCount("picture"), requests + (c.secondFetchAsks ? 1 : 0));
}

INSTANTIATE_TEST_SUITE_P(
    Answers, PrefetchAnswerTest,
    ::testing::Values(PrefetchCase{"Picture", sandbox::Fault::None, true, false, false},
                      // A server error is no answer to keep: the fetch asks again (and a run waits for the host).
                      PrefetchCase{"ServerError", sandbox::Fault::Status500, true, true, false},
                      PrefetchCase{"BrokenOff", sandbox::Fault::Truncated, false, false, true},
                      PrefetchCase{"NoAnswer", sandbox::Fault::Reset, true, true, false}),
    [](const ::testing::TestParamInfo<PrefetchCase>& caseInfo) { return std::string(caseInfo.param.name); });

TEST_F(PictureDownloadsTest, APrefetchLeavesOutWhatIsStoredOrUnderWayAndIsSharedWithOtherWorkers) {
  const Text stored = "http://img01.taobaocdn.com/imgextra/cache/stored.jpg";
  {
    PictureDownloads::Fetch first = m_downloads.fetch(m_http, stored, {});
    ASSERT_TRUE(writeWholeFile(pathOf("stored.jpg"), first.bytes()));
    first.stored(pathOf("stored.jpg"));
  }
  sharedSandbox().setLatencyMs("picture", 150);  // the other worker asks while the prefetch is under way
  const Text other = "http://img02.taobaocdn.com/imgextra/cache/other.jpg";
  bool otherOk = false;
  std::optional<PictureDownloads::Prefetched> prefetched;
  {
    std::jthread otherWorker([&] {
      // Asks once the prefetch's request is out.
      for (int i = 0; i < 1000 && sharedSandbox().servedCount("picture", "/imgextra/cache/other.jpg") == 0; ++i) {
        std::this_thread::sleep_for(5ms);
      }
      otherOk = m_downloads.fetch(m_http, other, {}).ok();
    });
    prefetched.emplace(m_downloads.prefetch(m_http, {stored, kPicture, other, kPicture}, {}));
  }
  EXPECT_EQ(prefetched->fetched(), 2u);
  prefetched.reset();
  EXPECT_TRUE(otherOk);
  EXPECT_EQ(sharedSandbox().servedCount("picture", "/imgextra/cache/stored.jpg"), 1);
  EXPECT_EQ(sharedSandbox().servedCount("picture", "/imgextra/cache/other.jpg"), 1);
  // The answer for kPicture was never taken: it went with the prefetch, and the next fetch asks again.
  EXPECT_TRUE(m_downloads.fetch(m_http, kPicture, {}).ok());
  EXPECT_EQ(sharedSandbox().servedCount("picture", "/imgextra/cache/p.jpg"), 2);
}

TEST_F(PictureDownloadsTest, AStoppedPrefetchLeavesTheAddressesToTheFetches) {
  sharedSandbox().setFault("picture", sandbox::Fault::Hang);
  std::stop_source stop;
  std::jthread stopper([&stop] {
    std::this_thread::sleep_for(200ms);
    stop.request_stop();
  });
  const PictureDownloads::Prefetched prefetched = m_downloads.prefetch(m_http, {kPicture}, stop.get_token());
  sharedSandbox().setFault("picture", sandbox::Fault::None);
  EXPECT_TRUE(m_downloads.fetch(m_http, kPicture, {}).ok());
  EXPECT_EQ(sharedSandbox().servedCount("picture"), 2);
}

}  // namespace
}  // namespace mirabex
