/*
 * Hands work from any thread to the one that made the queue, in order of arrival. One mutex guards
 * the list, the closed flag and the done and cancelled marks of the items. Sender and owner share
 * each item, so it lives until both have let go of it.
 */
#include "platform/work_queue.h"

#include <chrono>
#include <exception>

namespace vorlix {

struct TWorkQueue::Item {
    std::function<void()> work;
    bool done = false;
    bool cancelled = false;
    std::exception_ptr error;
    std::condition_variable finished;
};

TWorkQueue::TWorkQueue() : owner_(std::this_thread::get_id()) {}

std::shared_ptr<TWorkQueue> TWorkQueue::Current() {
    // A shared_ptr lets other threads keep the queue beyond the life of its thread.
    thread_local std::shared_ptr<TWorkQueue> queue = std::make_shared<TWorkQueue>();
    return queue;
}

bool TWorkQueue::IsOwnerThread() const { return std::this_thread::get_id() == owner_; }

bool TWorkQueue::Post(std::function<void()> work) {
    auto item = std::make_shared<Item>();
    item->work = std::move(work);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (closed_) return false;
        items_.push_back(item);
    }
    arrived_.notify_all();
    return true;
}

bool TWorkQueue::Send(std::function<void()> work) {
    // The owner must not wait for itself, as nobody else would run the item.
    if (IsOwnerThread()) {
        work();
        return true;
    }
    auto item = std::make_shared<Item>();
    item->work = std::move(work);
    std::unique_lock<std::mutex> lock(mutex_);
    if (closed_) return false;
    items_.push_back(item);
    arrived_.notify_all();
    // Waiting releases the mutex so that the owner can take the item; the condition also covers
    // spurious wake-ups.
    item->finished.wait(lock, [&] { return item->done || item->cancelled; });
    if (item->cancelled) return false;
    if (item->error) std::rethrow_exception(item->error);
    return true;
}

int TWorkQueue::ProcessPending() {
    int ran = 0;
    for (;;) {
        std::shared_ptr<Item> item;
        {
            // The lock is not held while work runs, so work may post more, which this same loop
            // then runs.
            std::lock_guard<std::mutex> lock(mutex_);
            if (items_.empty()) return ran;
            item = items_.front();
            items_.pop_front();
        }
        try {
            item->work();
        } catch (...) {
            item->error = std::current_exception();
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Set after error, under the lock, so a sender that sees done also sees the error.
            item->done = true;
        }
        item->finished.notify_all();
        ++ran;
    }
}

int TWorkQueue::WaitAndProcess(int timeoutMs) {
    {
        std::unique_lock<std::mutex> lock(mutex_);
        arrived_.wait_for(lock, std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs),
                          [&] { return !items_.empty() || closed_; });
    }
    return ProcessPending();
}

void TWorkQueue::Close() {
    std::deque<std::shared_ptr<Item>> dropped;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closed_ = true;
        dropped.swap(items_);
        // Only items still queued are cancelled; one already taken runs to its end and its sender
        // gets true.
        for (auto& item : dropped) item->cancelled = true;
    }
    for (auto& item : dropped) item->finished.notify_all();
    arrived_.notify_all();
}

}  // namespace vorlix
