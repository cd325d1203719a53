#pragma once

// The bars the study benchmarks compute over.

#include <algorithm>
#include <cstdint>
#include <random>

#include "chart/engine/bars.h"

// Fifteen-minute bars of a random walk around 1.085 from 2024-01-01, the same for every run.
inline ov::engine::Bars randomWalkBars(int count) {
    std::mt19937 gen(1);
    std::normal_distribution<double> step(0, 0.0008);
    std::uniform_real_distribution<double> spread(0.00005, 0.0015);
    std::uniform_real_distribution<double> vol(50, 4000);
    ov::engine::Bars b;
    b.reserve(std::size_t(count));
    double close = 1.0850;
    const std::int64_t start = 1'704'067'200'000;  // 2024-01-01T00:00:00Z
    for (int i = 0; i < count; ++i) {
        const double open = close;
        close = std::max(0.5, close + step(gen));
        const double high = std::max(open, close) + spread(gen);
        const double low = std::min(open, close) - spread(gen);
        b.push(start + std::int64_t(i) * 900'000, open, high, low, close, vol(gen));
    }
    return b;
}
