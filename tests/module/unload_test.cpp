// A host that unloads the module (ModuleExit, dlclose) while an instance it
// never released is rebuilding its curve table on the worker thread, then
// exits: the worker must never run code that has been unmapped, and nothing
// torn down at exit may be in its way.
#include <gtest/gtest.h>

#include "tests/module/CarelessHost.h"

namespace OvrinTest {
namespace {

TEST(ModuleUnload, WithAnInstanceStillRebuildingTheProcessEndsCleanly) {
  const ChildEnd end = run_careless_host("leak-instance " OVRIN_BUNDLE_DIR);
  EXPECT_TRUE(end.clean) << end.how << "\n" << end.output;
  // The module stays in the process once loaded, whatever the timing.
  EXPECT_EQ(end.output, "mapped\n");
}

}  // namespace
}  // namespace OvrinTest
