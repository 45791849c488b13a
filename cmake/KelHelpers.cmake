# kel_library(NAME LINKS lib...): a static library of every .cpp below the
# calling folder; headers are included relative to src/.
function(kel_library name)
  cmake_parse_arguments(ARG "" "" "LINKS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  if(NOT sources)
    # A layer that has no code yet still gives its dependants a target.
    set(sources "${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp")
    file(WRITE "${sources}" "")
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}/src")
  target_link_libraries(${name} PUBLIC ${ARG_LINKS})
endfunction()

# kel_test(NAME LINKS lib...): one GoogleTest program of every .cpp in the
# calling folder, its cases registered one by one with CTest.
function(kel_test name)
  cmake_parse_arguments(ARG "" "" "LINKS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARG_LINKS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}/tests")
  target_compile_definitions(${name} PRIVATE
    KEL_DATA_HOME="${KEL_DATA_HOME}"
    KEL_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/data")
  # The discovery script splits a list-valued ENVIRONMENT property, so the
  # environment is set by a launcher that runs both discovery and the cases.
  set_target_properties(${name} PROPERTIES
    CROSSCOMPILING_EMULATOR "env;LANG=C;LC_ALL=C;QT_QPA_PLATFORM=offscreen")
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST)
endfunction()

# kel_bench(NAME SOURCES file... LINKS lib...)
function(kel_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINKS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LINKS} benchmark::benchmark benchmark::benchmark_main)
endfunction()

# kel_fuzz(NAME SOURCES file... LINKS lib...): a libFuzzer target; its seed
# corpus is fuzz/corpus/NAME.
function(kel_fuzz name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINKS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LINKS})
  target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}/fuzz")
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
endfunction()
