// The environment the gl suite promises its tests.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "(unset)";
}

// Software OpenGL without a display. Every entry must reach each test, not only the first.
TEST(GLSuiteEnvironment, EveryEntryReachesTheTest) {
  EXPECT_EQ(Environment("LIBGL_ALWAYS_SOFTWARE"), "1");
  EXPECT_EQ(Environment("QT_QPA_PLATFORM"), "offscreen");
}

}  // namespace
