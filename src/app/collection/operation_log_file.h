#pragma once

#include <cstdio>
#include <deque>
#include <memory>
#include <utility>

#include "toolkit/gbk_text.h"

namespace mirabex::app {

// The operation log's file: made with its folder at the first lines, appended to and flushed with
// every batch. One that cannot be made is given up for the rest of the run, so the log box keeps
// its lines whatever the disk does.
class OperationLogFile {
 public:
  // `path` (GBK); empty keeps no file.
  explicit OperationLogFile(Text path) : m_path(std::move(path)) {}

  void append(const std::deque<Text>& lines);
  const Text& path() const { return m_path; }

 private:
  struct Closer {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };

  Text m_path;
  std::unique_ptr<std::FILE, Closer> m_file;
  bool m_failed = false;
};

}  // namespace mirabex::app
