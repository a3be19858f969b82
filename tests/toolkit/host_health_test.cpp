/*
 * Tests HostHealth, which decides per host whether a request goes, probes, or is skipped after
 * failures. Stories of admit and report steps are replayed against time points computed from one
 * start, so the probe schedule can be checked without waiting. The other tests cover the silence
 * notice given once per spell, separate records per host, and the blocking await path with real
 * threads and a stop token.
 */
#include "toolkit/host_health.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace mirabex {
namespace {

using namespace std::chrono_literals;
using Clock = HostHealth::Clock;

// As the stories show, the first probe comes 5s after the host goes down, and each failed probe
// doubles the delay up to 60s. The last test shows the third value bounds how long await waits
// before giving up.
const ProbeSchedule kSchedule{5s, 60s, 600s};
const std::string kHost = "gw.example.com:80";

// One step of a story about a host: at `at` seconds, ask admission, or report the outcome of a
// request admitted at `started` with `admission`.
struct Step {
  int at;
  enum { Admit, Report } what;
  // For a Report step, the admission tells HostHealth whether the outcome belongs to a probe or to
  // an ordinary request.
  HostAdmission admission = HostAdmission::Go;  // expected for Admit; the request's own for Report
  HostOutcome outcome = HostOutcome::Answered;
  int started = 0;
};

// outcome and started keep their defaults, which Admit steps don't read.
Step admit(int at, HostAdmission expected) { return {at, Step::Admit, expected}; }
Step report(int at, HostOutcome outcome, int started, HostAdmission admission = HostAdmission::Go) {
  return {at, Step::Report, admission, outcome, started};
}

struct Story {
  const char* name;
  std::vector<Step> steps;
};

class HostHealthStory : public testing::TestWithParam<Story> {};

TEST_P(HostHealthStory, AdmitsAsTheHostBehaved) {
  HostHealth health;
  const Clock::time_point start = Clock::now();
  for (std::size_t i = 0; i < GetParam().steps.size(); ++i) {
    const Step& step = GetParam().steps[i];
    // Every call gets an explicit time point of start plus the step's seconds, so a story of
    // hundreds of seconds runs at once.
    const auto at = start + std::chrono::seconds(step.at);
    if (step.what == Step::Admit) {
      // The step is numbered from 1 to match its place in the story.
      EXPECT_EQ(health.admit(kHost, kSchedule, at), step.admission) << "step " << i + 1;
    } else {
      health.report(kHost, step.outcome, step.admission, start + std::chrono::seconds(step.started), kSchedule,
                    at);
    }
  }
}

using enum HostAdmission;
using enum HostOutcome;

// Traces with kSchedule: a time out reported at 90 makes admit return Skip until 95, then Probe.
// Failed probes at 5, 15, 35 and 75 move the next probe 10, 20, 40 and then 60s out (80 capped),
// hence Skip at 134 and Probe at 135. An answer at 80 to a request started at 79 excuses a time
// out started at 0. An answer at 1 to a request started at 0 does not. An answer at 2 to a request
// started at 0 ends an outage begun at 0.
INSTANTIATE_TEST_SUITE_P(
    Stories, HostHealthStory,
    testing::Values(
        Story{"ATimeOutPutsTheHostDownUntilItsFirstProbe",
              {report(90, TimedOut, 0), admit(90, Skip), admit(94, Skip), admit(95, Probe)}},
        Story{"ARefusedConnectionPutsTheHostDown", {report(1, Refused, 1), admit(1, Skip)}},
        Story{"ATimeOutWhileOthersGotAnswersIsTheAddresssOwn",
              {report(80, Answered, 79), report(90, TimedOut, 0), admit(90, Go)}},
        Story{"AnAnswerLongBeforeTheTimeOutDoesNotExcuseIt",
              {report(1, Answered, 0), report(90, TimedOut, 0), admit(90, Skip)}},
        Story{"AProbeThatAnswersBringsTheHostBack",
              {report(0, Refused, 0), admit(5, Probe), report(6, Answered, 5, Probe), admit(6, Go), admit(6, Go)}},
        Story{"EachFailedProbeDoublesTheDelayUpToTheLongest",
              {report(0, Refused, 0), admit(5, Probe), report(5, Refused, 5, Probe), admit(14, Skip),
               admit(15, Probe), report(15, Refused, 15, Probe), admit(35, Probe), report(35, Refused, 35, Probe),
               admit(75, Probe), report(75, Refused, 75, Probe), admit(134, Skip), admit(135, Probe)}},
        Story{"ACancelledProbeLeavesTheNextRequestToProbe",
              {report(0, TimedOut, 0), admit(5, Probe), report(6, Unknown, 5, Probe), admit(6, Probe)}},
        Story{"AnAnswerToARequestSentBeforeTheOutageEndsIt",
              {report(0, Refused, 0), admit(1, Skip), report(2, Answered, 0), admit(2, Go)}}),
    [](const testing::TestParamInfo<Story>& story) { return std::string(story.param.name); });

TEST(HostHealth, TellsOfASilentHostOncePerSpellAndKeepsHostsApart) {
  HostHealth health;
  const Clock::time_point start = Clock::now();
  // Before any report there is no spell to tell of.
  EXPECT_FALSE(health.takeSilenceNotice(kHost));
  // report returns true here, where the time out puts the host down.
  EXPECT_TRUE(health.report(kHost, TimedOut, Go, start, kSchedule, start + 90s));
  EXPECT_TRUE(health.down(kHost));
  // Another host string has its own record, so it stays up and is admitted with Go.
  EXPECT_FALSE(health.down("img.example.com:80"));
  EXPECT_EQ(health.admit("img.example.com:80", kSchedule, start), Go);
  EXPECT_TRUE(health.takeSilenceNotice(kHost));
  EXPECT_FALSE(health.takeSilenceNotice(kHost));

  // A failed probe continues the same spell; an answer ends it, and the next spell is told again.
  ASSERT_EQ(health.admit(kHost, kSchedule, start + 95s), Probe);
  // A failed probe continues the same spell, so no second notice is given.
  health.report(kHost, TimedOut, Probe, start + 95s, kSchedule, start + 100s);
  EXPECT_FALSE(health.takeSilenceNotice(kHost));
  // The answer returns false, clears down, and ends the spell. markDown at 200 then starts a new
  // spell, whose notice is given again.
  EXPECT_FALSE(health.report(kHost, Answered, Go, start + 101s, kSchedule, start + 101s));
  EXPECT_FALSE(health.down(kHost));
  health.markDown(kHost, kSchedule, start + 200s);
  EXPECT_TRUE(health.takeSilenceNotice(kHost));
}

// Waiters on a down host: exactly one of them probes at a time, the others wait for its outcome.
TEST(HostHealth, WaitersTakeTurnsToProbeAndAllGoOnWhenOneFindsTheHostAnswering) {
  HostHealth health;
  const ProbeSchedule schedule{20ms, 40ms, 10s};
  // The host starts down. Each waiter loops on await until it gets something other than Probe, and
  // reports each of its probes through probed().
  health.markDown(kHost, schedule);
  std::atomic<int> probes{0};
  std::atomic<int> probingNow{0};
  std::atomic<int> mostAtOnce{0};
  std::vector<std::future<HostWait>> waiters;
  for (int i = 0; i < 5; ++i) {
    waiters.push_back(std::async(std::launch::async, [&] {
      for (;;) {
        const HostWait wait = health.await(kHost, schedule, {});
        if (wait != HostWait::Probe) return wait;
        // probingNow counts probes in progress, and mostAtOnce keeps its peak. The 5ms sleep
        // widens the window in which a second prober would show. ++probes == 3 makes the third
        // probe report Answered, which releases every waiter.
        const int now = ++probingNow;
        mostAtOnce = std::max(mostAtOnce.load(), now);
        std::this_thread::sleep_for(5ms);
        --probingNow;
        // The third probe finds the host answering.
        health.probed(kHost, ++probes == 3 ? Answered : TimedOut, schedule);
      }
    }));
  }
  for (auto& waiter : waiters) EXPECT_EQ(waiter.get(), HostWait::Answering);
  // Three probes: two timed out and one answered. No waiter probes after the answer.
  EXPECT_EQ(probes.load(), 3);
  EXPECT_EQ(mostAtOnce.load(), 1);
  EXPECT_FALSE(health.down(kHost));
}

TEST(HostHealth, AWaitEndsWhenStoppedOrWhenTheHostStaysDownTooLong) {
  HostHealth health;
  // The 10s give-up and first probe both lie beyond the test, so only the stop can end this wait.
  const ProbeSchedule schedule{10s, 60s, 10s};
  health.markDown(kHost, schedule);
  std::stop_source stop;
  auto stopped = std::async(std::launch::async, [&] { return health.await(kHost, schedule, stop.get_token()); });
  // Gives the waiter time to be inside await before the stop is requested.
  std::this_thread::sleep_for(20ms);
  stop.request_stop();
  EXPECT_EQ(stopped.get(), HostWait::Stopped);

  // A 50ms give-up makes await return GaveUp long before the 10s first probe. The 5s bound checks
  // that it didn't wait for that probe.
  const ProbeSchedule shortGiveUp{10s, 60s, 50ms};
  const auto started = Clock::now();
  EXPECT_EQ(health.await(kHost, shortGiveUp, {}), HostWait::GaveUp);
  EXPECT_LT(Clock::now() - started, 5s);
  // A host with no record returns Answering at once, without waiting.
  EXPECT_EQ(health.await("up.example.com:80", shortGiveUp, {}), HostWait::Answering);
}

}  // namespace
}  // namespace mirabex
