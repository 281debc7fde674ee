#include "sweeps/SweepModes.h"

#include "core/NumberFormat.h"
#include "core/TextConversions.h"

namespace ising {

void runSweepStep(const SweepStepParts& parts, double increment, char decimalSeparator) {
    const double stepped = realFromText(parts.boxText(), decimalSeparator) + increment;
    // The observables on the output boxes were measured at this value; the
    // point is plotted there, not at the value the box is stepped to.
    const double measuredAt = parts.currentValue();
    parts.setBoxText(plainRealFormat(stepped, decimalSeparator));
    parts.initialize();
    parts.recordPoint(measuredAt);
    parts.countPoint();
}

}  // namespace ising
