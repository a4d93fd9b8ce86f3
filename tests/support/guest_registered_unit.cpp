// Nothing references this unit: it only registers a host function from its
// static initializer, as units of the game do. The guest registry tests check
// that the registration is in force, i.e. that the linker kept the unit.
#include "guest/call.h"
#include "support/guest_registered_unit.h"

namespace {

std::int32_t RegisteredAlone_Answer(void* /*self*/, std::int32_t x) { return x + 42; }

const GuestRegistrar kRegistrations{{
    {qmr::test::kRegisteredAloneAddress, GUEST_FN(RegisteredAlone_Answer)},
}};

}  // namespace
