#include "toolkit/host_health.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace mirabex {
namespace {

using namespace std::chrono_literals;
using Clock = HostHealth::Clock;

constexpr auto kCoolDown = 60s;
const std::string kHost = "gw.example.com:80";

// One step of a story about a host: at `at` seconds, either ask admission or report an outcome.
struct Step {
  int at;
  enum { Admit, Report } what;
  HostAdmission expected = HostAdmission::Go;   // for Admit
  HostOutcome outcome = HostOutcome::Answered;  // for Report
};

Step admit(int at, HostAdmission expected) { return {at, Step::Admit, expected}; }
Step report(int at, HostOutcome outcome) { return {at, Step::Report, HostAdmission::Go, outcome}; }

struct Story {
  const char* name;
  std::vector<Step> steps;
};

class HostHealthStory : public testing::TestWithParam<Story> {};

TEST_P(HostHealthStory, AdmitsAsTheHostBehaved) {
  HostHealth health;
  const Clock::time_point start{};
  for (std::size_t i = 0; i < GetParam().steps.size(); ++i) {
    const Step& step = GetParam().steps[i];
    const auto now = start + std::chrono::seconds(step.at);
    if (step.what == Step::Admit) {
      EXPECT_EQ(health.admit(kHost, now), step.expected) << "step " << i + 1;
    } else {
      health.report(kHost, step.outcome, kCoolDown, now);
    }
  }
}

using enum HostAdmission;
using enum HostOutcome;

INSTANTIATE_TEST_SUITE_P(
    Stories, HostHealthStory,
    testing::Values(
        Story{"OneTimeOutIsForgiven",
              {admit(0, Go), report(90, TimedOut), admit(90, Go), report(91, Answered), admit(91, Go)}},
        Story{"AnAnswerBetweenTimeOutsStartsTheCountAgain",
              {report(90, TimedOut), report(91, Answered), report(181, TimedOut), admit(181, Go)}},
        Story{"RepeatedTimeOutsSkipTheHostForTheCoolDown",
              {report(90, TimedOut), report(90, TimedOut), admit(90, Skip), admit(149, Skip)}},
        Story{"AfterTheCoolDownOneProbeGoesWhileTheOthersAreSkipped",
              {report(0, TimedOut), report(0, TimedOut), admit(60, Probe), admit(61, Skip), report(62, Answered),
               admit(62, Go), admit(62, Go)}},
        Story{"AProbeThatTimesOutStartsTheNextCoolDown",
              {report(0, TimedOut), report(0, TimedOut), admit(60, Probe), report(150, TimedOut), admit(150, Skip),
               admit(209, Skip), admit(210, Probe)}},
        Story{"ACancelledProbeLeavesTheNextRequestToProbe",
              {report(0, TimedOut), report(0, TimedOut), admit(60, Probe), report(61, Unknown), admit(61, Probe)}},
        Story{
            "LateTimeOutsOfEarlierRequestsExtendTheCoolDown",
            {report(0, TimedOut), report(0, TimedOut), report(30, TimedOut), admit(60, Skip), admit(90, Probe)}}),
    [](const testing::TestParamInfo<Story>& story) { return std::string(story.param.name); });

TEST(HostHealth, TellsOfASilentHostOncePerSpellAndKeepsHostsApart) {
  HostHealth health;
  const Clock::time_point start{};
  EXPECT_FALSE(health.takeSilenceNotice(kHost));
  health.report(kHost, TimedOut, kCoolDown, start);
  EXPECT_FALSE(health.takeSilenceNotice(kHost)) << "one time-out is not silence yet";
  health.report(kHost, TimedOut, kCoolDown, start);
  EXPECT_TRUE(health.coolingDown(kHost, start));
  EXPECT_FALSE(health.coolingDown("img.example.com:80", start));
  EXPECT_EQ(health.admit("img.example.com:80", start), Go);
  EXPECT_TRUE(health.takeSilenceNotice(kHost));
  EXPECT_FALSE(health.takeSilenceNotice(kHost));

  // A failed probe continues the same spell; an answer ends it, and the next spell is told again.
  ASSERT_EQ(health.admit(kHost, start + kCoolDown), Probe);
  health.report(kHost, TimedOut, kCoolDown, start + kCoolDown);
  EXPECT_FALSE(health.takeSilenceNotice(kHost));
  health.report(kHost, Answered, kCoolDown, start + 2 * kCoolDown);
  EXPECT_FALSE(health.coolingDown(kHost, start + 2 * kCoolDown));
  health.report(kHost, TimedOut, kCoolDown, start + 3 * kCoolDown);
  health.report(kHost, TimedOut, kCoolDown, start + 3 * kCoolDown);
  EXPECT_TRUE(health.takeSilenceNotice(kHost));
}

}  // namespace
}  // namespace mirabex
