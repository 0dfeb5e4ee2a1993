# Helpers to declare libraries and test suites by folder, so adding a file needs no CMake edit.

set(PELU_PCH_STD <algorithm> <array> <cmath> <cstdint> <cstring> <functional> <map> <memory>
    <stdexcept> <string> <string_view> <utility> <vector>)
set(PELU_PCH_QT <QtCore/QString> <QtGui/QImage> <QtGui/QPainter>)
set(PELU_PCH_QTWIDGETS <QtWidgets/QWidget> <QtWidgets/QMainWindow> <QtWidgets/QApplication>)

# pelu_pch(<target> [QT] [WIDGETS])
function(pelu_pch target)
  cmake_parse_arguments(P "QT;WIDGETS" "" "" ${ARGN})
  set(h ${PELU_PCH_STD})
  if(P_QT OR P_WIDGETS)
    list(APPEND h ${PELU_PCH_QT})
  endif()
  if(P_WIDGETS)
    list(APPEND h ${PELU_PCH_QTWIDGETS})
  endif()
  target_precompile_headers(${target} PRIVATE ${h})
endfunction()

# pelu_glob_sources(<var> <dir>...): the .cpp files directly in each folder.
function(pelu_glob_sources var)
  set(all)
  foreach(dir ${ARGN})
    file(GLOB found CONFIGURE_DEPENDS ${dir}/*.cpp)
    list(APPEND all ${found})
  endforeach()
  list(SORT all)
  set(${var} ${all} PARENT_SCOPE)
endfunction()

# pelu_add_tests(<name> DIR <dir> LIBS <libs...> [INIT <init flags...>] [FIXTURES <fixtures...>])
# In <dir>: *_test.cpp   -> <name>_unit (label unit, no display: Qt's offscreen platform)
#           *_gltest.cpp -> <name>_gl   (label gl, software OpenGL, offscreen)
#           *_guitest.cpp-> <name>_gui  (label gui, needs a display: Xvfb under ./test)
# INIT names the libraries whose start-up the test main runs (GLSTAGE or GLSTAGE_BASE, IESRC,
# QTGUI, QTWIDGETS). FIXTURES names CTest fixtures (such as the codec corpus) that every test of
# the suite requires: ctest runs their set-up first, also when a label filter leaves it out.
if(PELU_SANITIZE)
  find_file(PELU_SOFTWARE_GL_DRIVER swrast_dri.so
    PATHS /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/dri /usr/lib/dri NO_DEFAULT_PATH)
endif()

function(pelu_add_tests name)
  cmake_parse_arguments(T "" "DIR" "LIBS;INIT;FIXTURES" ${ARGN})
  foreach(kind unit gl gui)
    # The test main sets the Qt platform and the software OpenGL switch for its kind, so a suite
    # behaves the same under ctest, by hand, or with another platform in the caller's environment.
    if(kind STREQUAL unit)
      set(pattern "*_test.cpp")
      set(kind_defs PELU_TEST_QPA="offscreen")
    elseif(kind STREQUAL gl)
      set(pattern "*_gltest.cpp")
      set(kind_defs PELU_TEST_QPA="offscreen" PELU_TEST_SOFTWARE_GL=1)
    else()
      set(pattern "*_guitest.cpp")
      set(kind_defs PELU_TEST_QPA="xcb" PELU_TEST_SOFTWARE_GL=1)
    endif()
    file(GLOB srcs CONFIGURE_DEPENDS ${T_DIR}/${pattern})
    if(NOT srcs)
      continue()
    endif()
    list(SORT srcs)
    set(exe ${name}_${kind})
    add_executable(${exe} ${srcs} ${PROJECT_SOURCE_DIR}/tests/support/main/test_main.cpp)
    target_link_libraries(${exe} PRIVATE ${T_LIBS} pelu_test_support GTest::gtest GTest::gmock)
    target_include_directories(${exe} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
    foreach(flag ${T_INIT})
      target_compile_definitions(${exe} PRIVATE PELU_TEST_INIT_${flag}=1)
    endforeach()
    if(kind STREQUAL gui)
      # The main of a window suite runs a QApplication, whatever the library under test links.
      target_compile_definitions(${exe} PRIVATE PELU_TEST_INIT_QTWIDGETS=1)
      target_link_libraries(${exe} PRIVATE Qt6::Widgets)
    endif()
    target_compile_definitions(${exe} PRIVATE ${kind_defs})
    if(PELU_SANITIZE)
      # Leaks that are Mesa's own are suppressed; the file says how they were told apart. The
      # suppression names the software driver's module, so the test main keeps it loaded.
      target_compile_definitions(${exe} PRIVATE
        PELU_TEST_LSAN_SUPPRESSIONS="${PROJECT_SOURCE_DIR}/tests/support/lsan.supp")
      if(PELU_SOFTWARE_GL_DRIVER)
        target_compile_definitions(${exe} PRIVATE PELU_TEST_KEEP_LOADED="${PELU_SOFTWARE_GL_DRIVER}")
        target_link_libraries(${exe} PRIVATE ${CMAKE_DL_LIBS})
      endif()
    endif()
    pelu_pch(${exe})
    target_precompile_headers(${exe} PRIVATE <gtest/gtest.h>)
    set(fixture_props)
    if(T_FIXTURES)
      list(JOIN T_FIXTURES ";" fixtures)
      set(fixture_props FIXTURES_REQUIRED "${fixtures}")
    endif()
    # Window tests share one X server without a window manager: run alone, none takes another's
    # focus or activation, and frame counts see no other test's load.
    set(serial_props)
    if(kind STREQUAL gui)
      set(serial_props RUN_SERIAL TRUE)
    endif()
    gtest_discover_tests(${exe}
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 60
      PROPERTIES LABELS ${kind} TIMEOUT 300 ${fixture_props} ${serial_props})
  endforeach()
endfunction()

# pelu_add_library(<target> DIRS <dir>... [LIBS <public libs>...] [QT] [WIDGETS])
# A static library of every .cpp directly in DIRS; the repository root is on the include path,
# so headers are included by their folder path ("platform/rtl/Streams.h").
function(pelu_add_library target)
  cmake_parse_arguments(L "QT;WIDGETS" "" "DIRS;LIBS" ${ARGN})
  pelu_glob_sources(srcs ${L_DIRS})
  if(NOT srcs)
    set(stub ${CMAKE_CURRENT_BINARY_DIR}/${target}_stub.cpp)
    if(NOT EXISTS ${stub})
      file(WRITE ${stub} "// ${target} has no sources yet\n")
    endif()
    set(srcs ${stub})
  endif()
  add_library(${target} STATIC ${srcs})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
  target_link_libraries(${target} PUBLIC ${L_LIBS})
  set(pch_args)
  if(L_QT)
    list(APPEND pch_args QT)
  endif()
  if(L_WIDGETS)
    list(APPEND pch_args WIDGETS)
  endif()
  pelu_pch(${target} ${pch_args})
endfunction()
