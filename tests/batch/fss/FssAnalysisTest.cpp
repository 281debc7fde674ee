#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <iostream>

#include "batch/analysis/ExactSolutions.h"
#include "batch/fss/FssAnalysis.h"
#include "tests/batch/fss/SeriesWriter.h"

namespace ising::batch::fss {
namespace {

TEST(Explore, Study) {
    test::MemoryFiles files;
    std::int64_t index = 0;
    auto& points = files["study"];
    const auto start = std::chrono::steady_clock::now();
    for (std::int32_t size : {8, 16, 32, 64})
        for (double t : {2.24, 2.30})
            points.push_back(test::simulatePoint(size, t, 1000, 20, 42, index++));
    const auto simulated = std::chrono::steady_clock::now();
    test::writeSeriesFile("/tmp/fss-study.h5", points);
    const Study study = readStudy({"study"}, 0, test::memoryReader(files));
    const FssResult result = analyse(study, {}, {});
    const auto done = std::chrono::steady_clock::now();
    std::cout << "simulate " << std::chrono::duration<double>(simulated - start).count() << " s, analyse "
              << std::chrono::duration<double>(done - simulated).count() << " s\n";
    for (const auto& s : result.sizes) {
        std::cout << "L=" << s.size << " iterations " << study.sizes[0].whole().iterations();
        for (auto r : s.trusted) std::cout << " [" << r.low << "," << r.high << "]";
        std::cout << "\n";
    }
    for (const auto& c : result.binderCrossings)
        std::cout << c.smaller << "-" << c.larger << " T* " << c.temperature.value << " +- " << c.temperature.error
                  << " U* " << c.value.value << " +- " << c.value.error << "\n";
    for (const auto& row : result.rows)
        std::cout << row.quantity << " " << row.method << " " << row.estimate.value << " +- " << row.estimate.error
                  << " chi2 " << row.chi2PerDof << "\n";
    for (const auto& n : result.notes) std::cout << "note: " << n << "\n";
    std::cout << "Tc exact " << analysis::criticalTemperature() << "\n";
}

}  // namespace
}  // namespace ising::batch::fss
