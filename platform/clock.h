#pragma once
// Time as the system sees it; tests inject their own clock.
#include <cstdint>
#include <string>

namespace vorlix {

// Milliseconds from an arbitrary start, monotonic.
uint32_t TickCountMs();
// The local date and time as "yyyy-mm-dd hh:nn:ss".
std::string LocalDateTimeText();

}  // namespace vorlix
