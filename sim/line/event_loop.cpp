/*
 * Runs posted actions on its own thread in order of due time, then post sequence. Run sleeps until
 * the earliest due time or a Post, takes one action out and runs it with the mutex released, while
 * running_ marks it for WaitIdle and Settle.
 */
#include "line/event_loop.h"

namespace oxl::sim {

EventLoop::EventLoop() : thread_([this] { Run(); }) {}

EventLoop::~EventLoop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void EventLoop::Post(Time due, unsigned owner, Action action) {
    {
        std::lock_guard lock(mutex_);
        pending_.emplace(std::make_pair(due, sequence_++), Pending{owner, std::move(action)});
    }
    wake_.notify_all();
}

void EventLoop::Remove(unsigned owner) {
    std::lock_guard lock(mutex_);
    std::erase_if(pending_, [owner](const auto& entry) { return entry.second.owner == owner; });
    idle_.notify_all();
}

void EventLoop::WaitIdle() {
    // Waiting from inside the running action for that action to finish would never end.
    if (OnLoopThread()) return;
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return !running_; });
}

bool EventLoop::SettledLocked() const {
    return !running_ && (pending_.empty() || pending_.begin()->first.first > Now());
}

void EventLoop::Settle() {
    std::unique_lock lock(mutex_);
    // Short slices: an action may come due while we wait without anything waking us.
    while (!SettledLocked()) idle_.wait_for(lock, std::chrono::milliseconds(1));
}

void EventLoop::Run() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (pending_.empty()) {
            wake_.wait(lock);
            continue;
        }
        auto first = pending_.begin();
        Time now = Now();
        if (first->first.first > now) {
            // Post notifies wake_, so an action posted with an earlier due time cuts this wait
            // short.
            wake_.wait_for(lock, first->first.first - now);
            continue;
        }
        // The action is taken out of the map before it runs, so a Remove or Post made by the
        // action does not touch it.
        Action action = std::move(first->second.action);
        pending_.erase(first);
        running_ = true;
        lock.unlock();
        action();
        lock.lock();
        running_ = false;
        idle_.notify_all();
    }
}

}  // namespace oxl::sim
