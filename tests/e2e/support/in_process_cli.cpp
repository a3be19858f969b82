/*
 * Runs the command-line app in this process with the caller's streams and run directory, so a test
 * reads its output and exit code directly.
 */
#include "e2e/support/in_process_cli.h"

#include "cli/cli_app.h"
#include "cli/command.h"

namespace mirabex::testing {

int runCliInProcess(const std::vector<std::string>& arguments, const Text& runDirectory, std::ostringstream& out,
                    std::ostringstream& err, const std::atomic<bool>* interrupted) {
  out.str({});
  err.str({});
  cli::CommandContext context{
      .out = out, .err = err, .errIsTerminal = false, .runDirectory = runDirectory, .interrupted = interrupted};
  return cli::CliApp().run(arguments, context);
}

}  // namespace mirabex::testing
