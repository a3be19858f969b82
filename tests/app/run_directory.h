/*
 * Gives each window test a throw-away run directory under the system temp folder, whose options
 * folder holds a network.ini that routes every host to one sandbox server shared by the whole
 * process. The first RunDirectory built starts that server through sandboxServer(), and later ones
 * reuse it. writeOptions stores UTF-8 test text as GBK options.ini. The destructor removes the
 * whole tree. writeBytes and readBytes move raw bytes so CRLF and GBK arrive untouched.
 */
#pragma once

// A throw-away run directory for the window tests, its options folder routed to an in-process
// sandbox.

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "sandbox/sandbox_server.h"
#include "toolkit/gbk_codec.h"

namespace mirabex::app::testing {

inline sandbox::SandboxServer& sandboxServer() {
  // Built on the first call only. The static keeps one server for the life of the process, shared
  // by every test and every RunDirectory.
  static const std::unique_ptr<sandbox::SandboxServer> server = [] {
    auto started = std::make_unique<sandbox::SandboxServer>();
    // Port 0 lets the system pick a free port. No window test can run without the server, so a
    // failed start aborts.
    if (!started->start(0)) std::abort();
    return started;
  }();
  return *server;
}

inline void writeBytes(const std::filesystem::path& path, const std::string& bytes) {
  // Binary mode keeps CRLF and GBK bytes exactly as given. An existing file is truncated.
  std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string readBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // Reads the whole file. A missing file gives an empty string.
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class RunDirectory {
 public:
  RunDirectory() {
    // The process id and the counter keep names apart between parallel test processes and between
    // directories made within one.
    static std::atomic<int> sequence{0};
    m_path = std::filesystem::temp_directory_path() /
             ("mirabex-app-" + std::to_string(::getpid()) + "-" + std::to_string(++sequence));
    // Clears anything left under the same name from an earlier process that had the same id.
    std::filesystem::remove_all(m_path);
    std::filesystem::create_directories(options());
    // connect_to sends every named host to the sandbox address, so the hosts need not resolve.
    writeBytes(options() / "network.ini",
               "[hosts]\r\ngateway=http://gw.api.taobao.com\r\nkey_pool=http://config.sandbox.test\r\nweb=http://"
               "web.sandbox.test\r\n"
               "[route]\r\nconnect_to=" +
                   sandboxServer().address() + "\r\n");
  }
  ~RunDirectory() {
    std::error_code ignored;
    // The error_code overload keeps the destructor from throwing when the removal fails.
    std::filesystem::remove_all(m_path, ignored);
  }
  // Copying is deleted, because two copies would each remove the same tree.
  RunDirectory(const RunDirectory&) = delete;
  RunDirectory& operator=(const RunDirectory&) = delete;

  const std::filesystem::path& path() const { return m_path; }
  std::filesystem::path options() const { return m_path / "options"; }
  // options.ini from UTF-8 text, stored as GBK like the program stores it.
  void writeOptions(const std::string& utf8) const { writeBytes(options() / "options.ini", utf8ToGbk(utf8)); }

 private:
  std::filesystem::path m_path;
};

}  // namespace mirabex::app::testing
