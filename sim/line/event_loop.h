#pragma once
// One thread that runs timed actions in the order of their due times on the kernel clock
// (actions due at the same time run in the order they were posted). The line and the models
// on it do all their work here, so they see one order of events.
//
// Thread safety: every member may be called from any thread, also from an action. No lock is
// held while an action runs, so actions may post, remove and call back into their callers.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "line/clock.h"

namespace oxl::sim {

class EventLoop {
  public:
    using Action = std::function<void()>;

    EventLoop();
    // Stops the thread; actions still pending are dropped.
    ~EventLoop();
    EventLoop(const EventLoop&) = delete;
    EventLoop& operator=(const EventLoop&) = delete;

    // Runs `action` on the loop's thread once the clock reaches `due`. `owner` groups actions
    // for Remove.
    void Post(Time due, unsigned owner, Action action);
    // Drops the pending actions of `owner`.
    void Remove(unsigned owner);
    // Waits until no action is running; returns at once on the loop's own thread.
    void WaitIdle();
    // Waits until every action due by now has run, including those they post for now.
    void Settle();
    bool OnLoopThread() const { return std::this_thread::get_id() == thread_.get_id(); }

  private:
    struct Pending {
        unsigned owner;
        Action action;
    };
    void Run();
    bool SettledLocked() const;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::map<std::pair<Time, std::uint64_t>, Pending> pending_;
    std::uint64_t sequence_ = 0;
    bool running_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace oxl::sim
