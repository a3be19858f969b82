#pragma once

namespace mirabex::cli {

// Exit statuses of mirabex-cli, listed in --help.
inline constexpr int kExitOk = 0;             // the command did all it was asked to, every item copied
inline constexpr int kExitFailed = 1;         // the work ran but did not complete
inline constexpr int kExitUsage = 2;          // unknown command, wrong option, or a save path that cannot be used
                                              // (another run holds it, for one)
inline constexpr int kExitNoKeys = 3;         // the key pool could not be loaded
inline constexpr int kExitNoItems = 4;        // the item list file cannot be read or holds no item
inline constexpr int kExitCsvNotWritten = 5;  // the run completed but its CSV could not be written
inline constexpr int kExitSomeFailed = 6;     // the CSV was written, but some items or pictures failed
inline constexpr int kExitRefused = 7;        // the platform refused the calls in a way every item would meet
                                              // (the log line says what to do); no CSV was written, the
                                              // journal is kept so that the same command continues once mended
inline constexpr int kExitInterrupted = 130;  // stopped (Ctrl+C, SIGTERM, SIGHUP) or by a server that stayed down;
                                              // no CSV was written, the run's journal is kept so that the same
                                              // command continues it

}  // namespace mirabex::cli
