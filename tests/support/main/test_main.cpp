// Test entry point: starts the libraries a suite links, explicitly and once, around all tests.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#if defined(PELU_TEST_KEEP_LOADED)
#include <dlfcn.h>
#endif

#if defined(PELU_TEST_INIT_QTWIDGETS)
#include <QtWidgets/QApplication>
#elif defined(PELU_TEST_INIT_QTGUI)
#include <QtGui/QGuiApplication>
#endif
#if defined(PELU_TEST_INIT_GLSTAGE)
#include "glstage/Source/GLStageInit.h"
#elif defined(PELU_TEST_INIT_GLSTAGE_BASE)
#include "glstage/Source/Base/GLStageBaseInit.h"
#endif
#if defined(PELU_TEST_INIT_IESRC)
#include "iesrc/core/hyieutils.h"
#endif
#if defined(PELU_TEST_INIT_IEVIEWS)
#include "iesrc/views/ieview.h"
#endif

namespace {

#if defined(PELU_TEST_INIT_QTWIDGETS) || defined(PELU_TEST_INIT_QTGUI)
int g_argc = 1;
char g_arg0[] = "pelu-test";
char* g_argv[] = {g_arg0, nullptr};
#endif

class LibraryEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
#if defined(PELU_TEST_INIT_QTWIDGETS)
    app_ = std::make_unique<QApplication>(g_argc, g_argv);
#elif defined(PELU_TEST_INIT_QTGUI)
    app_ = std::make_unique<QGuiApplication>(g_argc, g_argv);
#endif
#if defined(PELU_TEST_INIT_GLSTAGE)
    InitEngine();
#elif defined(PELU_TEST_INIT_GLSTAGE_BASE)
    InitEngineBase();
#endif
#if defined(PELU_TEST_INIT_IEVIEWS)
    InitIEViews();
#endif
#if defined(PELU_TEST_INIT_IESRC)
    StaticInitialize();
#endif
  }
  void TearDown() override {
#if defined(PELU_TEST_INIT_IESRC)
    StaticFinalize();
#endif
#if defined(PELU_TEST_INIT_GLSTAGE)
    DoneEngine();
#elif defined(PELU_TEST_INIT_GLSTAGE_BASE)
    DoneEngineBase();
#endif
#if defined(PELU_TEST_INIT_QTWIDGETS) || defined(PELU_TEST_INIT_QTGUI)
    app_.reset();
#endif
  }

 private:
#if defined(PELU_TEST_INIT_QTWIDGETS) || defined(PELU_TEST_INIT_QTGUI)
  std::unique_ptr<QCoreApplication> app_;
#endif
};

}  // namespace

#if defined(PELU_TEST_LSAN_SUPPRESSIONS)
// The sanitizer runtimes read these before main, so they hold wherever the suite is started.
extern "C" const char* __lsan_default_options() { return "suppressions=" PELU_TEST_LSAN_SUPPRESSIONS; }
extern "C" const char* __ubsan_default_options() { return "print_stacktrace=1"; }
#endif

int main(int argc, char** argv) {
#if defined(PELU_TEST_KEEP_LOADED)
  // The driver's leaks are suppressed by its module name, which LeakSanitizer can only match
  // while the module is loaded at exit: pinned here, the driver's own unloading leaves it mapped.
  dlopen(PELU_TEST_KEEP_LOADED, RTLD_LAZY | RTLD_NODELETE);
#endif
  // No suite needs a session bus. Without an address libdbus tries to start one through
  // dbus-launch and, when that is missing, leaks the buffer it read the answer into.
  setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
#if defined(PELU_TEST_QPA)
  setenv("QT_QPA_PLATFORM", PELU_TEST_QPA, 1);
#endif
#if defined(PELU_TEST_SOFTWARE_GL)
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
#endif
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new LibraryEnvironment);
  return RUN_ALL_TESTS();
}
