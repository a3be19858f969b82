/*
 * Dispatches the first command-line argument to one of the registered sub-commands and prints the
 * top-level help. builtInCommands builds the default set, and CliApp keeps it in that order. It is
 * the order run searches by name and the order printHelp lists them. run hands the remaining
 * arguments and the shared CommandContext to the matched command and returns that command's exit
 * status unchanged. executableDirectory gives the folder of the running program as GBK text,
 * falling back to the working folder.
 */
#include "cli/cli_app.h"

#include <filesystem>
#include <system_error>
#include <utility>

#include "cli/add_command.h"
#include "cli/collect_command.h"
#include "cli/copy_command.h"
#include "cli/exit_codes.h"
#include "cli/history_command.h"
#include "toolkit/gbk_codec.h"

namespace mirabex::cli {

// The push order is the order of the help listing and of the name search; if two commands shared a
// name, only the earlier would ever run, since run returns on the first match.
std::vector<std::unique_ptr<Command>> builtInCommands() {
  std::vector<std::unique_ptr<Command>> commands;
  commands.push_back(std::make_unique<AddCommand>());
  commands.push_back(std::make_unique<CollectCommand>());
  commands.push_back(std::make_unique<CopyCommand>());
  commands.push_back(std::make_unique<HistoryCommand>());
  return commands;
}

CliApp::CliApp() : CliApp(builtInCommands()) {}

CliApp::CliApp(std::vector<std::unique_ptr<Command>> commands) : m_commands(std::move(commands)) {}

int CliApp::run(const std::vector<std::string>& arguments, CommandContext& context) const {
  // No command at all is a usage error, so the help goes to err rather than out and the status is
  // 2.
  if (arguments.empty()) {
    printHelp(context.err);
    return kExitUsage;
  }
  const std::string& name = arguments.front();
  if (name == "--help" || name == "-h" || name == "help") {
    printHelp(context.out);
    return kExitOk;
  }
  for (const std::unique_ptr<Command>& command : m_commands) {
    if (command->name() == name) {
      // Only the arguments after the command name are passed on: {"collect", "--list", "a.txt"}
      // gives the command {"--list", "a.txt"}.
      return command->run(std::vector<std::string>(arguments.begin() + 1, arguments.end()), context);
    }
  }
  context.err << "mirabex-cli: unknown command '" << name << "'\nTry 'mirabex-cli --help'.\n";
  return kExitUsage;
}

void CliApp::printHelp(std::ostream& out) const {
  out << "usage: mirabex-cli COMMAND [OPTIONS]\n"
         "\n"
         "Copies Taobao items into Taobao Assistant CSV import files, without a window.\n"
         "\n"
         "commands:\n";
  for (const std::unique_ptr<Command>& command : m_commands) {
    // Names are padded to a 10-character column, and a name of 10 or more characters gets a single
    // space instead, so the subtraction never goes below zero; "copy" gets 6 spaces, "history"
    // gets 3.
    out << "  " << command->name()
        << std::string(command->name().size() < 10 ? 10 - command->name().size() : 1, ' ') << command->summary()
        << "\n";
  }
  out << "\n"
         "'mirabex-cli COMMAND --help' shows a command's options.\n"
         "\n"
         "exit status:\n"
         "  0    done: every item was copied\n"
         "  1    the work ran but did not complete\n"
         "  2    wrong arguments, unknown command, or a save path where the CSV cannot be written\n"
         "  3    the key pool could not be loaded\n"
         "  4    the item list file cannot be read or holds no item\n"
         "  5    the CSV could not be written\n"
         "  6    finished, some items failed\n"
         "  130  interrupted (Ctrl+C, or a server that stayed down); no CSV was written\n";
}

Text executableDirectory() {
  std::error_code error;
  // /proc/self/exe is the Linux link to the running executable; if it cannot be read, the working
  // folder is used instead, and if that fails too, current_path gives an empty path.
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return utf8ToGbk(std::filesystem::current_path(error).string());
  return utf8ToGbk(program.parent_path().string());
}

}  // namespace mirabex::cli
