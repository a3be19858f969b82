#pragma once

#include <mutex>

#include "settings/options.h"

namespace mirabex {

// The settings page as worker threads see it: the window replaces the whole copy on every
// control change, workers take a copy per row. The lock is held only for the copy.
class LiveOptions {
 public:
  LiveOptions() = default;
  explicit LiveOptions(Options options) : m_options(std::move(options)) {}
  LiveOptions(const LiveOptions&) = delete;
  LiveOptions& operator=(const LiveOptions&) = delete;

  Options snapshot() const {
    std::lock_guard lock(m_mutex);
    return m_options;
  }
  void replace(Options options) {
    std::lock_guard lock(m_mutex);
    m_options = std::move(options);
  }

 private:
  mutable std::mutex m_mutex;
  Options m_options;
};

}  // namespace mirabex
