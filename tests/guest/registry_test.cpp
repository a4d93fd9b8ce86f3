// The registry of host functions by guest code address.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "guest/call.h"
#include "guest/registry.h"
#include "support/capture.h"
#include "support/fresh_process.h"
#include "support/guest_output.h"
#include "support/guest_memory.h"
#include "support/guest_registered_unit.h"

namespace {

using namespace qmr::test;

// One and Two return different constants, so the value a guest call returns shows which host
// function an address resolved to.
std::int32_t One(void*) { return 1; }
std::int32_t Two(void*) { return 2; }

// Registering an address that is already taken hands back the same entry and overwrites its
// function, adaptor and name together. The GuestDirectFn registration leaves the adaptor null, and
// GuestCall still reaches Two through that entry.
TEST(GuestRegistry, ReRegistrationReplacesAllThreeFields) {
  GuestFunctionEntry* first = Guest_Register(0x123450, GuestFn(&One), "First_One");
  GuestFunctionEntry* second = Guest_Register(0x123450, GuestDirectFn(&Two), "Second_Two");
  EXPECT_EQ(first, second);  // one entry
  EXPECT_EQ(second->fn, reinterpret_cast<GuestHostFn>(&Two));
  EXPECT_EQ(second->adaptor, nullptr);
  EXPECT_STREQ(second->name, "Second_Two");
  GuestHostFn fn = nullptr;
  // The adaptor starts out non-null, so the null that follows can only have been written by the
  // lookup.
  GuestAdaptor adaptor = &GuestAdaptorFor<int>;
  ASSERT_TRUE(Guest_Lookup(0x123450, fn, adaptor));
  EXPECT_EQ(fn, reinterpret_cast<GuestHostFn>(&Two));
  EXPECT_EQ(adaptor, nullptr);
  EXPECT_EQ((GuestCall<std::int32_t(void*)>(0x123450, nullptr)), 2);
}

// Both outputs start at values a miss could not produce, so a lookup that wrote to them on failure
// would show here.
TEST(GuestRegistry, UnknownAddressesLeaveTheOutputsAlone) {
  GuestHostFn fn = reinterpret_cast<GuestHostFn>(&One);
  GuestAdaptor adaptor = &GuestAdaptorFor<int>;
  EXPECT_FALSE(Guest_Lookup(0x200000, fn, adaptor));
  EXPECT_EQ(fn, reinterpret_cast<GuestHostFn>(&One));
  EXPECT_EQ(adaptor, &GuestAdaptorFor<int>);
  EXPECT_EQ(Guest_LookupFn(0x200000), nullptr);
  // The repeated miss shows that neither Guest_Lookup nor Guest_LookupFn created an entry for the
  // unknown address.
  EXPECT_FALSE(Guest_Lookup(0x200000, fn, adaptor));  // and made no entry
}

// Each distinct address prints one line on its first report only, in first-report order, however
// often it is reported afterwards. The %#x style prints zero as plain "0", with no prefix.
TEST(GuestRegistry, UnportedAddressesAreReportedOnce) {
  Guest_ResetUnportedForTest();  // earlier cases reported some of these
  EXPECT_EQ(GuestStderrOf([] {
              for (int i = 0; i < 3; ++i) Guest_ReportUnported(0x1abcd0);
              Guest_ReportUnported(0x1abcd4);
              Guest_ReportUnported(0);
              Guest_ReportUnported(0x1abcd4);
            }),
            "[guest] call to unported function 0x1abcd0 ignored\n"
            "[guest] call to unported function 0x1abcd4 ignored\n"
            "[guest] call to unported function 0 ignored\n");
}

TEST(GuestRegistry, NativeAddressesStepByFour) {
  // Addresses are never reused, so where they start shows only in a process
  // that has handed none out.
  {
    const FreshProcessDeathTests fresh;
    auto first_three = [] {
      const std::uint32_t a = Guest_NewNativeAddress();
      const std::uint32_t b = Guest_NewNativeAddress();
      std::fprintf(stderr, "%#x %#x %#x\n", a, b, Guest_NewNativeAddress());
      std::exit(0);
    };
    // The child takes three addresses in a row, prints them and exits with 0, so the start and the
    // step of four are checked in one run.
    EXPECT_EXIT(first_three(), ::testing::ExitedWithCode(0), "^0xf0000004 0xf0000008 0xf000000c\n$");
  }
  // And in this process, wherever the counter stands.
  const std::uint32_t first = Guest_NewNativeAddress();
  // Other cases in this process may already have taken addresses, so only a lower bound and the
  // step are checked.
  EXPECT_GE(first, 0xF0000004u);
  EXPECT_EQ(Guest_NewNativeAddress(), first + 4);
}

TEST(GuestRegistry, ReplacingAndChainingThePreviousFunction) {
  // What a mod hook does: fetch the current function, register its own
  // without adaptor, and chain to the old one.
  Guest_Register(0x150000, GuestFn(&One), "Thing_Get");
  GuestHostFn previous = Guest_LookupFn(0x150000);
  ASSERT_EQ(previous, reinterpret_cast<GuestHostFn>(&One));
  // The lambda has no captures, so that it converts to a plain function pointer; the old function
  // is reached through this static instead.
  static GuestHostFn chained;
  chained = previous;
  // The hook multiplies the chained result by 10, so a result of 10 proves two things: the new
  // registration won, and the old One still ran beneath it.
  std::int32_t (*hook)(void*) = [](void* self) { return 10 * reinterpret_cast<std::int32_t (*)(void*)>(chained)(self); };
  Guest_Register(0x150000, GuestDirectFn(hook), "mod hook");
  EXPECT_EQ((GuestCall<std::int32_t(void*)>(0x150000, nullptr)), 10);
}

// The support unit is never called from here. Finding its address already registered shows that
// its registration ran during static initialisation, and unlike a direct registration it carries
// an adaptor.
TEST(GuestRegistry, UnitNothingRefersToIsRegisteredBeforeMain) {
  GuestHostFn fn = nullptr;
  GuestAdaptor adaptor = nullptr;
  ASSERT_TRUE(Guest_Lookup(kRegisteredAloneAddress, fn, adaptor));
  EXPECT_NE(adaptor, nullptr);
  // The call passes through that adaptor with two arguments, and the expected result comes from
  // the unit's own function.
  EXPECT_EQ((GuestCall<std::int32_t(void*, std::int32_t)>(kRegisteredAloneAddress, nullptr, -50)), -8);
}

}  // namespace
