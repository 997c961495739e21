#pragma once
// A clock for painter tests: waits end only when the test says so (or the painter is
// stopped), and time moves only by the delays it was asked to wait.
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "codecs/gif/gif_painter.h"
#include "platform/work_queue.h"

namespace giftest {

class StepClock : public vorlix::TPainterClock {
public:
    StepClock() : owner_(vorlix::TWorkQueue::Current()) {}

    uint32_t NowMs() override {
        std::lock_guard<std::mutex> lock(mutex_);
        return now_;
    }
    void SleepMs(int ms) override {
        std::lock_guard<std::mutex> lock(mutex_);
        sleeps_.push_back(ms);
        now_ += static_cast<uint32_t>(ms);
    }
    bool WaitForWake(vorlix::TWakeEvent& event, int ms) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            planned_.push_back(ms);
            current_ = &event;
            ++waits_;
        }
        changed_.notify_all();
        owner_->Post([] {});  // wakes a test waiting on its queue
        event.WaitFor(-1);
        std::lock_guard<std::mutex> lock(mutex_);
        current_ = nullptr;
        if (releases_ > 0) {
            --releases_;
            now_ += static_cast<uint32_t>(ms > 0 ? ms : 0) + extraPerWait_;
            return false;  // the time ran out
        }
        return true;  // woken: the painter was stopped
    }
    void Yield() override {}

    // Lets the current wait run out.
    void Release() {
        std::lock_guard<std::mutex> lock(mutex_);
        ++releases_;
        if (current_) current_->Signal();
    }
    // Serves the owner's queue until the painter has entered n waits; false when gone()
    // says the painter has ended first (or after many turns without progress).
    bool WaitForWaits(int n, const std::function<bool()>& gone = nullptr, int maxTurns = 200) {
        for (int turn = 0; turn < maxTurns; ++turn) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (waits_ >= n && current_) return true;
            }
            if (gone && gone()) return false;
            vorlix::TWorkQueue::Current()->WaitAndProcess(50);
        }
        return false;
    }
    int Waits() {
        std::lock_guard<std::mutex> lock(mutex_);
        return waits_;
    }
    std::vector<int> Planned() {
        std::lock_guard<std::mutex> lock(mutex_);
        return planned_;
    }
    std::vector<int> Sleeps() {
        std::lock_guard<std::mutex> lock(mutex_);
        return sleeps_;
    }
    // Each wait that runs out takes this much longer than planned.
    void SetOverrun(uint32_t ms) {
        std::lock_guard<std::mutex> lock(mutex_);
        extraPerWait_ = ms;
    }

private:
    std::shared_ptr<vorlix::TWorkQueue> owner_;
    std::mutex mutex_;
    std::condition_variable changed_;
    uint32_t now_ = 100000;
    uint32_t extraPerWait_ = 0;
    int waits_ = 0;
    int releases_ = 0;
    vorlix::TWakeEvent* current_ = nullptr;
    std::vector<int> planned_;
    std::vector<int> sleeps_;
};

}  // namespace giftest
