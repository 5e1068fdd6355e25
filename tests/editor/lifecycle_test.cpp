// The editor across the module's life, in child processes on a private Xvfb
// (careless_host.cpp): a host that unloads with a view open, and one that
// loads, opens the editor, closes it and unloads again and again.
#include <gtest/gtest.h>

#include <sstream>

#include "tests/editor/XServer.h"
#include "tests/module/CarelessHost.h"

namespace OvrinTest {
namespace {

// The server points DISPLAY at itself, for the child hosts.
using EditorLifecycle = XServerSuite;

// The view stays attached and the instance rebuilds its table while the host
// unloads; afterwards the host's own X errors still pass through the handler
// the view put in front of the host's, and the process exits.
TEST_F(EditorLifecycle, UnloadingWithAViewOpenEndsCleanly) {
  const ChildEnd end = run_careless_host("leak-view " OVRIN_BUNDLE_DIR);
  EXPECT_TRUE(end.clean) << end.how << "\n" << end.output;
  EXPECT_EQ(end.output, "mapped\n");
}

// Each cycle once left fontconfig's configuration behind (about 300 kB), so a
// leak grows every span of 30 cycles. Growth that happens once is not a leak:
// the allocator keeps or returns a few pages, and the process-wide gain table
// cache keeps a 2 MiB table whenever a rebuild's timing first lets it store
// one. So the quietest of three spans after two warm-up cycles must stay within
// 256 kB, less than one cycle of that leak. Sanitizer allocators hold freed
// memory on purpose, so there only the child's own leak check (address
// sanitizer) speaks.
TEST_F(EditorLifecycle, ThirtyEditorCyclesDoNotGrowTheResidentMemory) {
  const ChildEnd end = run_careless_host("editor-cycles " OVRIN_BUNDLE_DIR " 30");
  ASSERT_TRUE(end.clean) << end.how << "\n" << end.output;
  std::istringstream sizes(end.output);
  long before = -1;
  sizes >> before;
  ASSERT_GT(before, 0) << end.output;
  int spans = 0;
  long quietest_growth = 0;
  for (long after = 0; sizes >> after; before = after, ++spans)
    if (spans == 0 || after - before < quietest_growth) quietest_growth = after - before;
  ASSERT_EQ(spans, 3) << end.output;
#if !defined(OVRIN_SANITIZED_ALLOCATOR)
  EXPECT_LE(quietest_growth, 256) << "kB of resident memory after each span of 30 cycles: "
                                  << end.output;
#endif
}

}  // namespace
}  // namespace OvrinTest
