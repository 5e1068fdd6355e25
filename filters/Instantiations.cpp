// The double instances of the library's templates, compiled once here.
#include "filters/ApplyGainFilter.h"
#include "filters/AttackReleaseFilter.h"
#include "filters/DryWetFilter.h"
#include "filters/GainColoredCompressorFilter.h"
#include "filters/GainFilter.h"
#include "filters/LinkedPowerFilter.h"
#include "filters/PointerFilters.h"
#include "filters/PowerFilter.h"
#include "filters/TypedBaseFilter.h"
#include "filters/VolumeFilter.h"

namespace Ovrin {
// The header's extern template declaration stops other units from instantiating the non-inline
// members, so without this line they fail to link.
template class TypedBaseFilter<double>;
template class InPointerFilter<double>;
template class OutPointerFilter<double>;
// Leaves out the member template process_levels, which is instantiated from the header for each
// type of `next`.
template class PowerFilter<double>;
// Adds just its own constructor and destructor; the inherited process_block comes from
// PowerFilter<double> above.
template class LinkedPowerFilter<double>;
template class AttackReleaseFilter<double>;
template class GainFilter<double>;
template class GainColoredCompressorFilter<double>;
template class ApplyGainFilter<double>;
template class VolumeFilter<double>;
template class DryWetFilter<double>;
}  // namespace Ovrin
