// One `mirabex-cli collect` over a list that mixes ordinary items with rows the platform or its
// servers answer badly: ids that are no number, an item the platform does not know, gateway
// replies that are giant, trickle or redirect to another host, and pictures that are giant,
// trickle, turn out to be a page or are redirected. Every ordinary item must be copied, every
// bad row must fail alone, and nothing false may be stored.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli_app.h"
#include "cli/exit_codes.h"
#include "collect/csv_layout.h"
#include "collect/picture_downloads.h"
#include "sandbox/catalogue.h"
#include "support/csv_reader.h"
#include "support/run_directory.h"
#include "support/sandbox_environment.h"
#include "support/test_text.h"
#include "toolkit/http_client.h"

namespace mirabex {
namespace {

namespace fs = std::filesystem;
using mirabex::testing::sharedSandbox;
using sandbox::Catalogue;
using sandbox::Fault;

struct HostileRow {
  const char* name;
  std::string id;
  const char* kind;  // the sandbox request kind the fault is set on; null for none
  Fault fault;
  std::string target;  // the part of the request target the fault is set for
  bool copied;         // the row ends up in the CSV
};

std::string generated(int index) { return Catalogue::generatedItemId(index); }
// The first main picture of a generated item, which is always a JPEG.
std::string firstPicture(int index) { return "/" + generated(index) + "_1.jpg"; }
std::string itemCall(int index) { return "num_iid=" + generated(index); }

// Bad rows first, one for each of the five workers: each once cost its worker every key pair, so
// that no ordinary item after them was ever asked for.
std::vector<HostileRow> hostileRows() {
  std::vector<HostileRow> rows{
      {"EmptyId", "", nullptr, Fault::None, "", false},
      {"LettersForAnId", "abc", nullptr, Fault::None, "", false},
      {"IdWithALetter", "3000000000x", nullptr, Fault::None, "", false},
      {"IdWithAFraction", "30000000001.5", nullptr, Fault::None, "", false},
      {"UnknownItem", "39999999999", nullptr, Fault::None, "", false},
      {"GiantGatewayReply", generated(13), "gateway", Fault::GiantBody, itemCall(13), false},
      {"TrickleGatewayReply", generated(14), "gateway", Fault::Trickle, itemCall(14), false},
      {"GatewayRedirectsAway", generated(15), "gateway", Fault::RedirectAway, itemCall(15), false},
      {"GiantPicture", generated(16), "picture", Fault::GiantBody, firstPicture(16), true},
      {"TricklePicture", generated(17), "picture", Fault::Trickle, firstPicture(17), true},
      {"PageAsPicture", generated(18), "picture", Fault::PageAsPicture, firstPicture(18), true},
      {"PictureRedirectsAway", generated(19), "picture", Fault::RedirectAway, firstPicture(19), true},
  };
  for (int i = 1; i <= 12; ++i) rows.push_back({"Ordinary", generated(i), nullptr, Fault::None, "", true});
  return rows;
}

long peakResidentKilobytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

TEST(HostileAnswers, OrdinaryItemsAreCopiedAndEachBadRowFailsAlone) {
  mirabex::testing::resetSandbox();
  const std::vector<HostileRow> rows = hostileRows();
  std::vector<std::string> ids;
  for (const HostileRow& row : rows) {
    ids.push_back(row.id);
    if (row.kind != nullptr) sharedSandbox().setFaultFor(row.kind, row.target, row.fault);
  }
  const mirabex::testing::RunDirectory run;
  const fs::path csvPath = run.path() / "out" / "items.csv";
  const fs::path pictureFolder = run.path() / "out" / "items";
  std::ostringstream out;
  std::ostringstream err;
  cli::CommandContext context{.out = out, .err = err, .errIsTerminal = false, .runDirectory = run.gbkPath()};
  const int code = cli::CliApp().run(
      {"collect", "--list", run.writeItemList(ids).string(), "--save", csvPath.string()}, context);

  const int copied = static_cast<int>(std::count_if(rows.begin(), rows.end(), [](auto& r) { return r.copied; }));
  const int failed = static_cast<int>(rows.size()) - copied;
  EXPECT_EQ(code, cli::kExitSomeFailed) << err.str();
  EXPECT_NE(out.str().find("下载总数： " + std::to_string(rows.size()) + "\n"), std::string::npos) << out.str();
  EXPECT_NE(out.str().find("成功下载： " + std::to_string(copied) + "\n"), std::string::npos) << out.str();
  EXPECT_NE(out.str().find("下载失败： " + std::to_string(failed) + "\n"), std::string::npos) << out.str();

  // Exactly the rows meant to be copied are in the CSV, by their num_id.
  const std::string csv = mirabex::testing::readBytes(csvPath);
  const auto records = mirabex::testing::readCsvStrict(csv);
  ASSERT_TRUE(records.has_value());
  const auto header = mirabex::testing::parseCsv(csvHeader(kCsvLayout5));
  ASSERT_FALSE(header.empty());
  std::size_t numIdColumn = 0;
  for (const auto& names : header) {
    const auto found = std::find(names.begin(), names.end(), "num_id");
    if (found != names.end()) numIdColumn = static_cast<std::size_t>(found - names.begin());
  }
  ASSERT_GT(numIdColumn, 0u);
  std::set<std::string> inCsv;
  for (std::size_t i = header.size(); i < records->size(); ++i) inCsv.insert((*records)[i].at(numIdColumn));
  for (const HostileRow& row : rows) {
    EXPECT_EQ(inCsv.count(row.id) == 1, row.copied) << row.name << " " << row.id;
  }
  EXPECT_LT(csv.size(), std::size_t{1} << 20) << "a giant reply became a row";

  // Nothing signed reached the other host; the picture redirect was followed.
  EXPECT_EQ(sharedSandbox().servedCountOnHost("gateway", sandbox::kRedirectHost), 0);
  EXPECT_EQ(sharedSandbox().servedCountOnHost("picture", sandbox::kRedirectHost), 1);
  // The ids that are no number cost no request: every call names an id of the list that is one.
  for (const auto& request : sharedSandbox().requests()) {
    if (request.kind != "gateway") continue;
    const std::size_t at = request.target.find("num_iid=");
    EXPECT_NE(at, std::string::npos) << request.target;
    if (at == std::string::npos) continue;
    const std::string id = request.target.substr(at + 8, request.target.find('&', at) - at - 8);
    EXPECT_EQ(id.find_first_not_of("0123456789"), std::string::npos) << request.target;
  }

  // Every stored file is a whole picture within the limit; none is a page.
  int files = 0;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(pictureFolder)) {
    if (!entry.is_regular_file()) continue;
    ++files;
    EXPECT_LE(entry.file_size(), kMaxPictureBytes) << entry.path();
    const std::string bytes = mirabex::testing::readBytes(entry.path());
    EXPECT_TRUE(isPictureType(bytes)) << entry.path();
    EXPECT_EQ(bytes.find("<!DOCTYPE"), std::string::npos) << entry.path();
  }
  EXPECT_GT(files, 0);
  std::cout << "[ peak RSS ] " << peakResidentKilobytes() / 1024 << " MB\n";
}

}  // namespace
}  // namespace mirabex
