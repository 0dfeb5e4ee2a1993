# Project-wide compiler set-up.

find_program(PELU_CCACHE ccache)
if(PELU_CCACHE)
  # Precompiled headers need these sloppiness settings to hit the cache. Paths inside the tree are
  # hashed relative to it and the build folder is left out of the hash, so every clone of the
  # project (CI's among them) reuses what another clone compiled. The inode cache keeps a hit from
  # hashing a precompiled header of a hundred megabytes again for every object that includes it.
  set(_launcher ${CMAKE_COMMAND} -E env
      CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
      CCACHE_BASEDIR=${PROJECT_SOURCE_DIR} CCACHE_NOHASHDIR=1 CCACHE_INODECACHE=1
      /bin/sh ${PROJECT_SOURCE_DIR}/cmake/compile-cached.sh ${PELU_CCACHE})
  set(CMAKE_C_COMPILER_LAUNCHER ${_launcher})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${_launcher})
endif()
# No object carries the checkout's own folder: file names in debug information and in __FILE__
# are relative to the top of the tree.
add_compile_options(-ffile-prefix-map=${PROJECT_SOURCE_DIR}/=)

add_compile_options(-Wall -Wextra)
# Results must be reproducible to the bit: no fused multiply-add contraction, no fast-math.
add_compile_options(-ffp-contract=off -fno-fast-math)
foreach(_flagvar CMAKE_CXX_FLAGS CMAKE_C_FLAGS CMAKE_CXX_FLAGS_RELWITHDEBINFO CMAKE_CXX_FLAGS_RELEASE)
  if(${_flagvar} MATCHES "-ffast-math|-Ofast")
    message(FATAL_ERROR "${_flagvar} must not contain -ffast-math or -Ofast")
  endif()
endforeach()

if(PELU_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# ThreadSanitizer for the worker and download tests. Qt, libcurl and OpenSSL are not
# instrumented, yet their locks are pthread ones that the sanitizer sees: no suppressions needed.
if(PELU_TSAN)
  if(PELU_SANITIZE)
    message(FATAL_ERROR "PELU_TSAN and PELU_SANITIZE exclude each other")
  endif()
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()
