/*
 * Runs one crawl as kThreadCount threads, each with its own PageCrawler over the shared m_shared.
 * The last thread to end runs onEnding, tells the host, then runs onFinished.
 */
#include "itemlist/page_crawl.h"

#include <utility>

namespace mirabex {

PageCrawl::PageCrawl(CrawlParameters parameters, CrawlServices services, std::function<void()> onFinished,
                     std::function<void()> onEnding)
    : m_shared(std::move(parameters)),
      m_services(std::move(services)),
      m_onFinished(std::move(onFinished)),
      m_onEnding(std::move(onEnding)) {}

PageCrawl::~PageCrawl() {
  // Every thread is asked to stop before any is joined, so they wind down together.
  for (std::jthread& thread : m_threads) thread.request_stop();
  m_threads.clear();  // joins
}

void PageCrawl::start() {
  m_threadsLeft.store(kThreadCount);
  m_threads.reserve(kThreadCount);
  for (int number = 1; number <= kThreadCount; ++number) {
    m_threads.emplace_back([this, number](std::stop_token stop) {
      // Each thread owns its matchers and page text.
      PageCrawler crawler(number, m_shared, m_services);
      crawler.run(stop);
      threadEnded();
    });
  }
}

void PageCrawl::threadEnded() {
  // fetch_sub returns the old value, so only the thread that takes the count from 1 to 0 runs the
  // ending steps, on that thread.
  if (m_threadsLeft.fetch_sub(1) != 1) return;
  if (m_onEnding) m_onEnding();
  m_services.host.crawlFinished();
  if (m_onFinished) m_onFinished();
}

}  // namespace mirabex
