#pragma once

#include <QMetaObject>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>
#include <mutex>
#include <utility>

namespace mirabex::app {

// Hands what other threads produce to the GUI thread in batches. Producers change the waiting
// `Pending` under a lock held only for that; the first change after a drain posts one drain to the
// GUI thread. A posted drain takes a bounded share and never waits for the lock; what is left waits
// for a timer rather than another posted event, since posted events run back to back while timers
// take turns with input and painting, so a flood never holds the window.
template <typename Pending>
class GuiBatchQueue {
 public:
  // `drain(queued)` applies waiting work on the GUI thread: a bounded share with `queued`, all of it
  // otherwise; it returns true when some is left.
  GuiBatchQueue(QObject* context, std::chrono::milliseconds pause, std::function<bool(bool queued)> drain)
      : m_context(context), m_pause(pause), m_drain(std::move(drain)) {}

  // Any thread: `change(Pending&)` runs under the lock.
  template <typename Change>
  void post(Change&& change) {
    bool postDrain = false;
    {
      std::lock_guard lock(m_mutex);
      std::forward<Change>(change)(m_pending);
      postDrain = !std::exchange(m_drainPosted, true);
    }
    if (postDrain)
      QMetaObject::invokeMethod(
          m_context, [this] { drainQueued(); }, Qt::QueuedConnection);
  }

  // GUI thread, from `drain`: `take(Pending&)` runs under the lock and returns true when it left work
  // waiting for the drain already posted. False when a queued drain could not have the lock.
  template <typename Take>
  bool take(bool queued, Take&& take) {
    std::unique_lock lock(m_mutex, std::defer_lock);
    if (!queued) {
      lock.lock();
    } else if (!lock.try_lock()) {
      return false;
    }
    m_drainPosted = std::forward<Take>(take)(m_pending);
    return true;
  }

  // GUI thread: applies at once everything that waits.
  void drainAll() {
    while (m_drain(false)) {
    }
  }

 private:
  void drainQueued() {
    if (m_drain(true)) QTimer::singleShot(m_pause, m_context, [this] { drainQueued(); });
  }

  QObject* m_context;
  std::chrono::milliseconds m_pause;
  std::function<bool(bool)> m_drain;
  std::mutex m_mutex;
  Pending m_pending;           // under m_mutex
  bool m_drainPosted = false;  // under m_mutex
};

}  // namespace mirabex::app
