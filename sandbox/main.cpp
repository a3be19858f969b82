// mirabex-sandbox [--port N] [--https-port N] [--ca-out FILE] [--https-pictures] [--seed S]
//                 [--no-timestamp-check] [--latency-ms L] [--connect-ms C] [--revise IDS]
// Serves the local marketplace on 127.0.0.1 until SIGINT or SIGTERM.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "sandbox/sandbox_server.h"

namespace {

void usage() {
  std::fprintf(stderr,
               "usage: mirabex-sandbox [--port N] [--https-port N] [--ca-out FILE] [--https-pictures] [--seed S]\n"
               "                       [--no-timestamp-check] [--latency-ms L] [--connect-ms C]\n"
               "                       [--revise ID[,ID...]]\n");
}

// Reads the next argument as a decimal number and moves i past it. It returns false when no
// argument follows, when characters trail the digits, or when the value is negative. Upper bounds
// are left to each caller: "--port 70000" parses here and then fails at port <= 65535.
bool readNumber(int argc, char** argv, int& i, long& out) {
  if (i + 1 >= argc) return false;
  char* end = nullptr;
  out = std::strtol(argv[++i], &end, 10);
  return end != nullptr && *end == '\0' && out >= 0;
}

}  // namespace

// Writes the authority's PEM where --ca-out names; false when it cannot.
bool writeAuthority(const std::string& path, const std::string& pem) {
  // Binary mode writes the PEM bytes unchanged. The close result also counts, because buffered
  // bytes can fail only when they are flushed; a path that cannot be opened, a short write or a
  // failed close all give false.
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool written = std::fwrite(pem.data(), 1, pem.size(), file) == pem.size();
  return std::fclose(file) == 0 && written;
}

int main(int argc, char** argv) {
  // An https port of zero lets the server pick a free port. Zero latency and zero connect delay
  // leave the server's settings untouched.
  long port = 18080, httpsPort = 0, seed = 1, latency = 0, connect = 0;
  bool checkTimestamp = true;
  std::string revised;
  bool httpsPictures = false;
  std::string caOut;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    bool ok = true;
    if (arg == "--port") {
      ok = readNumber(argc, argv, i, port) && port <= 65535;
    } else if (arg == "--https-port") {
      ok = readNumber(argc, argv, i, httpsPort) && httpsPort <= 65535;
    } else if (arg == "--ca-out") {
      ok = i + 1 < argc;
      if (ok) caOut = argv[++i];
    } else if (arg == "--https-pictures") {
      httpsPictures = true;
    } else if (arg == "--seed") {
      ok = readNumber(argc, argv, i, seed) && seed <= 0xFFFFFFFFL;
    } else if (arg == "--latency-ms") {
      ok = readNumber(argc, argv, i, latency) && latency <= 600000;
    } else if (arg == "--connect-ms") {
      ok = readNumber(argc, argv, i, connect) && connect <= 600000;
    } else if (arg == "--revise") {
      ok = i + 1 < argc;
      // The option can be given more than once. Each value gets a closing comma, so "--revise 1,2
      // --revise 3" gives "1,2,3," and every id below ends at a comma.
      if (ok) revised += std::string(argv[++i]) + ",";
    } else if (arg == "--no-timestamp-check") {
      checkTimestamp = false;
    } else if (arg == "--help" || arg == "-h") {
      usage();
      return 0;
    } else {
      ok = false;
    }
    // An unknown option or a bad value prints the usage and exits with 2; --help exits with 0.
    if (!ok) {
      usage();
      return 2;
    }
  }

  // Block the signals before any thread starts, so that only sigwait below receives them.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  // Ignored so that writing to a client that has gone returns an error instead of ending the
  // process.
  std::signal(SIGPIPE, SIG_IGN);

  mirabex::sandbox::SandboxSettings settings;
  settings.seed = static_cast<std::uint32_t>(seed);
  settings.checkTimestampWindow = checkTimestamp;
  mirabex::sandbox::SandboxServer server(settings);
  // The "*" entry is the fallback for every request kind that has no latency of its own.
  if (latency > 0) server.setLatencyMs("*", static_cast<int>(latency));
  if (connect > 0) server.setConnectMs(static_cast<int>(connect));
  // Items the seller edited since the last copy: a later modified time, a new title and description.
  for (std::size_t start = 0, comma = 0; start < revised.size(); start = comma + 1) {
    comma = revised.find(',', start);
    if (comma > start) server.reviseItem(revised.substr(start, comma - start));
  }
  if (httpsPictures) server.setPicturesOverHttpsOnly(true);
  // Written before the server starts, so a client can already trust the authority by the time the
  // addresses are printed. A failed write exits with 1.
  if (!caOut.empty() && !writeAuthority(caOut, server.authorityPem())) {
    std::fprintf(stderr, "mirabex-sandbox: cannot write the authority to %s\n", caOut.c_str());
    return 1;
  }
  if (!server.start(static_cast<int>(port), static_cast<int>(httpsPort))) {
    std::fprintf(stderr, "mirabex-sandbox: cannot listen on 127.0.0.1:%ld (http) and %ld (https)\n", port,
                 httpsPort);
    return 1;
  }
  std::printf("listening on http://%s\n", server.address().c_str());
  std::printf("listening on https://%s\n", server.httpsAddress().c_str());
  // Flushed so that a process reading stdout through a pipe sees both addresses at once.
  std::fflush(stdout);

  int received = 0;
  // Returns once SIGINT or SIGTERM, the two signals blocked above, is pending. stop then ends the
  // listeners and the open connections.
  sigwait(&signals, &received);
  server.stop();
  return 0;
}
