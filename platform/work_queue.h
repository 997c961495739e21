#pragma once
// A per-thread queue of work. A thread that owns pictures (the run's thread, the window's
// thread) runs what other threads hand it when it "processes pending messages"; the GIF
// painter passes its drawing to its owner this way and waits for it.
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace vorlix {

class TWorkQueue {
public:
    // The queue of the calling thread, made on first use.
    static std::shared_ptr<TWorkQueue> Current();

    // Queues work without waiting. Returns false when the queue is closed.
    bool Post(std::function<void()> work);
    // Queues work and waits until the owner has run it; runs it at once when called on the
    // owner's own thread. Returns false (work not run) when the queue is or becomes closed.
    // An exception thrown by the work is rethrown here.
    bool Send(std::function<void()> work);
    // Runs everything queued so far on the calling thread; returns how many items ran.
    int ProcessPending();
    // Waits up to timeoutMs for work to arrive, then runs what is queued.
    int WaitAndProcess(int timeoutMs);
    // After Close, posts and sends are refused and waiting senders are released.
    void Close();
    bool IsOwnerThread() const;

    TWorkQueue();

private:
    struct Item;
    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<std::shared_ptr<Item>> items_;
    bool closed_ = false;
    std::thread::id owner_;
};

// What the run calls every fifth file: serve the calling thread's queue.
inline void ProcessPendingMessages() { TWorkQueue::Current()->ProcessPending(); }

}  // namespace vorlix
