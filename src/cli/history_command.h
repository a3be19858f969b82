#pragma once

#include "cli/command.h"

namespace mirabex::cli {

// mirabex-cli history [--id ID] [--options DIR]
// What this installation copied: per source the items and the last copy, or every copy of one item.
class HistoryCommand : public Command {
 public:
  std::string_view name() const override { return "history"; }
  std::string_view summary() const override;
  void printHelp(std::ostream& out) const override;
  int run(const std::vector<std::string>& arguments, CommandContext& context) override;
};

}  // namespace mirabex::cli
