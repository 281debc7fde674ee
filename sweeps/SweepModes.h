#pragma once
// The stepping of the automatic sweeps. While a sweep is on, the main
// window's per-sweep hook steps its value once TickCount has passed the
// threshold: the box is raised by one step, the lattice is built afresh, and
// one point is recorded.

#include <functional>
#include <string>

namespace ising {

inline constexpr double TemperatureStep = 0.2;
inline constexpr double FieldStep = 10.0;

// A step is due once more than this many RUN ticks have passed since the
// last successful initialisation.
inline constexpr double TicksPerStage = 5.0;

inline bool sweepStepDue(double tickCount) { return tickCount > TicksPerStage; }

// The parts of the main window one step works with.
struct SweepStepParts {
    std::function<std::string()> boxText;                  // the T or H box
    std::function<void(const std::string&)> setBoxText;
    std::function<double()> currentValue;                  // T or H as the last initialisation set it
    std::function<void()> initialize;                      // INITIALIZE, clicked from code
    std::function<void(double abscissa)> recordPoint;      // RecordTPoint or RecordHPoint
    std::function<void()> countPoint;                      // TPointCount or HPointCount + 1
};

// One step, in this order: read the box and add `increment`; note the value
// the lattice ran at until now; write the sum back in the plain real format;
// initialise; record the point at the noted value; count it. A failure ends
// the step where it happens and leaves what was done before it.
void runSweepStep(const SweepStepParts& parts, double increment, char decimalSeparator = '.');

}  // namespace ising
