# Shared build helpers: warnings, linker, sanitizers, and one-liners for
# libraries and test executables so each folder's CMakeLists stays short.

macro(zelta_setup_toolchain)
  add_compile_options(-Wall -Wextra)
  # A warning is an error wherever the tests are built (and so in CI), so
  # none lingers until it hides a real one.
  option(ZELTA_WERROR "Treat compiler warnings as errors" ${ZELTA_BUILD_TESTS})
  if(ZELTA_WERROR)
    add_compile_options(-Werror)
  endif()
  find_program(ZELTA_LLD ld.lld)
  if(ZELTA_LLD)
    add_link_options(-fuse-ld=lld)
  endif()
  if(ZELTA_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer
                        -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
  endif()
  if(ZELTA_TSAN)
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
  endif()
endmacro()

# zelta_library(<name> [DEPS <targets...>] [PUBLIC_DEPS <targets...>])
# Builds src/<name>/**/*.cpp into the static library zelta_<name>, with
# src/ as the include root (headers are included as "<name>/file.hpp").
function(zelta_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;PUBLIC_DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  if(sources)
    add_library(zelta_${name} STATIC ${sources})
    target_include_directories(zelta_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(zelta_${name} PUBLIC ${ARG_PUBLIC_DEPS} PRIVATE ${ARG_DEPS})
  else()
    add_library(zelta_${name} INTERFACE)
    target_include_directories(zelta_${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(zelta_${name} INTERFACE ${ARG_PUBLIC_DEPS})
  endif()
  add_library(zelta::${name} ALIAS zelta_${name})
endfunction()

# zelta_test(<name> LIBS <targets...> [LABELS <labels...>])
# One test executable per library: tests/<name>/**/*_test.cpp, discovered at
# test time so a 2-core CI does not run every binary during the build.
function(zelta_test name)
  cmake_parse_arguments(ARG "" "" "LIBS;LABELS;EXTRA_SOURCES" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  if(NOT sources)
    return()  # a folder whose first test is still being written
  endif()
  add_executable(${name}_tests ${sources} ${ARG_EXTRA_SOURCES})
  target_link_libraries(${name}_tests PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_include_directories(${name}_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(${name}_tests PRIVATE
    ZELTA_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/data"
    ZELTA_BINARY_DIR="${PROJECT_BINARY_DIR}")
  gtest_discover_tests(${name}_tests DISCOVERY_MODE PRE_TEST
    PROPERTIES LABELS "${name};${ARG_LABELS}" TIMEOUT 300)
endfunction()
