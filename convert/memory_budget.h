#pragma once
// One memory budget for a run that converts several files at once: the pixel limit holds
// per picture, and without a budget the number of jobs would multiply it.
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include "convert/settings.h"

namespace vorlix {

class TMemoryBudget {
public:
    explicit TMemoryBudget(uint64_t limit) : limit_(limit) {}

    // Memory held for one file until destroyed.
    class TReservation {
    public:
        TReservation(TReservation&& other) noexcept : budget_(other.budget_), bytes_(other.bytes_) {
            other.budget_ = nullptr;
        }
        TReservation(const TReservation&) = delete;
        TReservation& operator=(const TReservation&) = delete;
        TReservation& operator=(TReservation&&) = delete;
        ~TReservation();

    private:
        friend class TMemoryBudget;
        TReservation(TMemoryBudget* budget, uint64_t bytes) : budget_(budget), bytes_(bytes) {}
        TMemoryBudget* budget_;
        uint64_t bytes_;
    };

    // Waits until bytes fit beside the reservations held, then holds them. Requests are
    // served in the order they come, so a large one is not passed over for ever; one above
    // the whole budget waits until nothing else is held and then runs alone.
    TReservation Reserve(uint64_t bytes);
    uint64_t Limit() const { return limit_; }

private:
    void Release(uint64_t bytes);

    const uint64_t limit_;
    std::mutex mutex_;
    std::condition_variable changed_;
    uint64_t held_ = 0;
    uint64_t nextTicket_ = 0;
    uint64_t serving_ = 0;
};

// Half of the memory this process may use (ProcessMemoryLimit: the physical memory, its
// address-space limit and its control groups' limits, whichever is least): the default
// budget.
uint64_t DefaultMemoryBudget();

// The memory converting path with settings takes at its peak, estimated from the file's
// header (its size, depth and, for a GIF, its frames) and the route: the bytes per pixel
// its route holds at once, for the source's size and for the resized one. A file whose
// header cannot be read gets a small estimate: its route fails before holding much.
uint64_t EstimateWorkingMemory(const std::string& path, const ConversionSettings& settings);

}  // namespace vorlix
