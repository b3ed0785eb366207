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
  # The usual build keeps line tables only (-g1): backtraces and sanitizer
  # reports still give file and line, and the tree compiles in about four
  # fifths of the time full debug information takes, which a 2-core CI
  # needs. A Debug build keeps everything for a debugger.
  add_compile_options($<$<CONFIG:RelWithDebInfo>:-g1>)
  # Most of a file's compile time is the standard library and gtest headers
  # it parses, so a unity build (sixteen files to a compiler run) builds the
  # tree in far less time. Files therefore keep their private names apart,
  # across each whole library and test program, so that adding a file never
  # breaks another batch. GCC takes the included files for headers and would
  # warn of every anonymous-namespace type a class there holds; in a .cpp
  # that is meant.
  option(ZELTA_UNITY_BUILD "Compile the sources sixteen files to a compiler run" ON)
  if(ZELTA_UNITY_BUILD)
    set(CMAKE_UNITY_BUILD ON)
    if(NOT DEFINED CMAKE_UNITY_BUILD_BATCH_SIZE)
      set(CMAKE_UNITY_BUILD_BATCH_SIZE 16)
    endif()
    add_compile_options($<$<AND:$<COMPILE_LANGUAGE:CXX>,$<CXX_COMPILER_ID:GNU>>:-Wno-subobject-linkage>)
  endif()
  find_program(ZELTA_LLD ld.lld)
  if(ZELTA_LLD)
    add_link_options(-fuse-ld=lld)
  endif()
  # Sanitizer builds compile at -O1 with line tables only (-g1): reports keep
  # their file and line, and the build takes far less time on a 2-core CI.
  if(ZELTA_SANITIZE OR ZELTA_TSAN)
    add_compile_options(-O1 -g1 -fno-omit-frame-pointer)
  endif()
  if(ZELTA_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
  endif()
  if(ZELTA_TSAN)
    add_compile_options(-fsanitize=thread)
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
  # The test programs' own code compiles at -Og, in half the time -O2 takes
  # over its expanded assertions and matchers (a third less than the
  # sanitizers' -O1). Nothing is lost: the libraries under test keep the
  # build's optimisation, the sanitizers instrument the test code all the
  # same, and -Og still runs the flow analysis the warnings need.
  target_compile_options(${name}_tests PRIVATE $<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-Og>)
  target_link_libraries(${name}_tests PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_include_directories(${name}_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(${name}_tests PRIVATE
    ZELTA_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/data"
    ZELTA_BINARY_DIR="${PROJECT_BINARY_DIR}")
  gtest_discover_tests(${name}_tests DISCOVERY_MODE PRE_TEST
    PROPERTIES LABELS "${name};${ARG_LABELS}" TIMEOUT 300)
endfunction()

# zelta_write_link_map(<file>)
# Writes, for every library and program of the build, its source folder, the
# libraries it links (its own declaration, aliases resolved) and its source
# files, one target a line: name, kind, folder, links, sources, separated by
# tabs, lists by spaces; paths relative to the source tree. The layering test
# reads it. Call it deferred to the end of the top folder, once every target
# exists.
function(zelta_write_link_map file)
  set(lines "")
  set(dirs ${PROJECT_SOURCE_DIR})
  while(dirs)
    list(POP_FRONT dirs dir)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${subdirs})
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      if(type STREQUAL "EXECUTABLE")
        set(kind program)
      elseif(type MATCHES "_LIBRARY$")
        set(kind library)
      else()
        continue()
      endif()
      if(type STREQUAL "INTERFACE_LIBRARY")
        get_target_property(declared ${target} INTERFACE_LINK_LIBRARIES)
      else()
        get_target_property(declared ${target} LINK_LIBRARIES)
      endif()
      set(links "")
      foreach(item IN LISTS declared)
        if(item MATCHES "^\\$<LINK_ONLY:(.*)>$")
          set(item ${CMAKE_MATCH_1})
        endif()
        if(TARGET ${item})
          get_target_property(aliased ${item} ALIASED_TARGET)
          if(aliased)
            set(item ${aliased})
          endif()
        endif()
        if(item AND NOT item MATCHES "-NOTFOUND$")
          list(APPEND links ${item})
        endif()
      endforeach()
      get_target_property(source_dir ${target} SOURCE_DIR)
      get_target_property(sources ${target} SOURCES)
      set(files "")
      foreach(source IN LISTS sources)
        cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${source_dir})
        cmake_path(IS_PREFIX PROJECT_SOURCE_DIR ${source} NORMALIZE inside)
        if(inside)
          cmake_path(RELATIVE_PATH source BASE_DIRECTORY ${PROJECT_SOURCE_DIR})
          list(APPEND files ${source})
        endif()
      endforeach()
      cmake_path(RELATIVE_PATH source_dir BASE_DIRECTORY ${PROJECT_SOURCE_DIR})
      list(JOIN links " " links)
      list(JOIN files " " files)
      string(APPEND lines "${target}\t${kind}\t${source_dir}\t${links}\t${files}\n")
    endforeach()
  endwhile()
  file(WRITE ${file} "${lines}")
endfunction()
