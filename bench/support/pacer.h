// Calls a function at a steady rate on a thread of its own, as a device reader hands on input reports.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace bench {

class Pacer {
public:
    // Calls send(0), send(1), ... rate times a second, count times (without end when count is negative).
    Pacer(int rate, int count, std::function<void(int)> send)
        : thread_([this, rate, count, send = std::move(send)] {
              const auto start = std::chrono::steady_clock::now();
              std::unique_lock<std::mutex> lock(mutex_);
              for (int i = 0; count < 0 || i < count; ++i) {
                  if (wake_.wait_until(lock, start + std::chrono::microseconds(1000000LL * i / rate),
                                       [this] { return stopped_; }))
                      return;
                  lock.unlock();
                  send(i);
                  lock.lock();
              }
          })
    {
    }
    ~Pacer() { stop(); }
    Pacer(const Pacer&) = delete;
    Pacer& operator=(const Pacer&) = delete;

    // Waits until every call has been made.
    void join()
    {
        if (thread_.joinable())
            thread_.join();
    }
    // Makes no further call and waits for the thread.
    void stop()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopped_ = true;
        }
        wake_.notify_all();
        join();
    }

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopped_ = false;
    std::thread thread_; // last: it starts once the members it uses exist
};

} // namespace bench
