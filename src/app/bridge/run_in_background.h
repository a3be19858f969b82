#pragma once

#include <QMetaObject>
#include <QObject>

#include <stop_token>
#include <thread>
#include <utility>

namespace mirabex::app {

// Runs `work(stop)` on a thread of its own and hands what it returns to `done(result)` on the thread
// of `context`. `done` is left out when the thread was asked to stop meanwhile (a newer request, or
// its owner going away) and when `context` is gone by then. The owner keeps the returned thread,
// declared after everything `work` uses, so it is stopped and joined before those go.
template <typename Work, typename Done>
[[nodiscard]] std::jthread runInBackground(QObject* context, Work work, Done done) {
  return std::jthread([context, work = std::move(work), done = std::move(done)](std::stop_token stop) mutable {
    auto result = work(stop);
    if (stop.stop_requested()) return;
    QMetaObject::invokeMethod(
        context, [done, result = std::move(result)] { done(result); }, Qt::QueuedConnection);
  });
}

}  // namespace mirabex::app
