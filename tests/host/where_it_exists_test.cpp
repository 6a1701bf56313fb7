#include "removal/where_it_exists.h"

#include <gtest/gtest.h>

namespace kolvar {
namespace {

using GetThreadIdFunction = unsigned (*)(void* thread);

unsigned FortyTwoFor(void* thread) { return thread != nullptr ? 42u : 0u; }

// The 32-bit runtime's GetThreadId stand-in: where the system lacks the
// function (Windows 2000) it answers 0 instead of calling nothing.
TEST(WhereItExists, AnswersTheAbsentValueWithoutAFunction) {
  int thread = 0;
  EXPECT_EQ(CallWhereItExists(GetThreadIdFunction{nullptr}, 0u, static_cast<void*>(&thread)), 0u);
  EXPECT_EQ(CallWhereItExists(GetThreadIdFunction{FortyTwoFor}, 0u, static_cast<void*>(&thread)),
            42u);
}

}  // namespace
}  // namespace kolvar
