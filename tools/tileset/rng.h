// A small xorshift generator, so the tileset is the same on every run.
#pragma once

#include <cstdint>

namespace tileset {

class Rng {
public:
    // Starts from a scrambled `seed`, so nearby seeds give unrelated sequences.
    explicit Rng(std::uint32_t seed) : state_((seed ^ 0xa5a5a5a5u) * 2654435761u | 1u)
    {
        for (int i = 0; i < 4; ++i) next();
    }

    // The next raw 32-bit number.
    std::uint32_t next()
    {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_;
    }

    // A number in 0 .. n - 1.
    int below(int n) { return static_cast<int>(next() % static_cast<std::uint32_t>(n)); }

    // A number in lo .. hi.
    int between(int lo, int hi) { return lo + below(hi - lo + 1); }

private:
    std::uint32_t state_;
};

}  // namespace tileset
