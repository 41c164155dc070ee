// What every part of the window harness shares: the error it throws when it
// cannot set something up or do it (HarnessError), a pixel colour (Rgb), a
// point in window coordinates (Point), and waiting: sleeping, a steady clock
// and polling a condition until a timeout. Free of GoogleTest and of X.
#pragma once

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

namespace window_test {

// Something the harness could not set up or do.
struct HarnessError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// One pixel as red, green, blue.
struct Rgb {
    int r = 0, g = 0, b = 0;
    bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
    bool operator!=(const Rgb& o) const { return !(*this == o); }
};

// "(r,g,b)" for messages.
inline std::string to_string(const Rgb& c)
{
    return "(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + ")";
}

// A point in window coordinates.
struct Point {
    int x = 0, y = 0;
};

// Sleeps for `ms` milliseconds.
inline void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Seconds on a steady clock, for timeouts.
inline double now_seconds()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Polls `condition` every few milliseconds until it holds; false after the timeout.
template <typename Condition>
bool wait_until(Condition condition, double timeout_s)
{
    const double end = now_seconds() + timeout_s;
    for (;;) {
        if (condition()) return true;
        if (now_seconds() > end) return false;
        sleep_ms(10);
    }
}

}  // namespace window_test
