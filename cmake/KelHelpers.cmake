# kel_layer_files(OUT PATTERN...): the files of the calling folder and of its
# subfolders that match, leaving out every subfolder that has a
# CMakeLists.txt of its own (a layer of its own).
function(kel_layer_files out)
  set(globs "")
  foreach(pattern ${ARGN})
    list(APPEND globs "${CMAKE_CURRENT_SOURCE_DIR}/${pattern}")
  endforeach()
  file(GLOB_RECURSE files CONFIGURE_DEPENDS ${globs})
  file(GLOB_RECURSE lists CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt")
  set(kept "")
  foreach(file ${files})
    set(own TRUE)
    foreach(list ${lists})
      get_filename_component(below "${list}" DIRECTORY)
      string(FIND "${file}" "${below}/" at)
      if(at EQUAL 0)
        set(own FALSE)
        break()
      endif()
    endforeach()
    if(own)
      list(APPEND kept "${file}")
    endif()
  endforeach()
  set(${out} ${kept} PARENT_SCOPE)
endfunction()

# kel_library(NAME LINKS lib...): a static library of every .cpp in the
# calling folder and its subfolders (but a subfolder with a CMakeLists.txt
# is a layer of its own); headers are included relative to src/. The folder
# becomes a layer that may include only itself and the layers it links (see
# kel_check_layers).
function(kel_library name)
  cmake_parse_arguments(ARG "" "" "LINKS" ${ARGN})
  kel_layer_files(sources "*.cpp")
  if(NOT sources)
    # A layer that has no code yet still gives its dependants a target.
    set(sources "${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp")
    file(WRITE "${sources}" "")
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}/src")
  target_link_libraries(${name} PUBLIC ${ARG_LINKS})
  kel_layer(${name} LINKS ${ARG_LINKS})
endfunction()

# kel_layer(NAME LINKS lib...): records the calling folder as the layer of
# target NAME and the targets it builds on.
function(kel_layer name)
  cmake_parse_arguments(ARG "" "" "LINKS" ${ARGN})
  kel_layer_files(files "*.cpp" "*.h")
  set_property(GLOBAL PROPERTY KEL_LAYER_FILES_${name} ${files})
  set_property(GLOBAL APPEND PROPERTY KEL_LAYERS ${name})
  set_property(GLOBAL PROPERTY KEL_LAYER_DIR_${name} "${CMAKE_CURRENT_SOURCE_DIR}")
  set_property(GLOBAL PROPERTY KEL_LAYER_LINKS_${name} ${ARG_LINKS})
endfunction()

# kel_folder_layer(NAME FOLDER dir LINKS layer...): a subfolder of the
# calling folder's target that is a layer of its own inside that target:
# its files may include only it and the layers it builds on (other folder
# layers, or targets). Not a target itself.
function(kel_folder_layer name)
  cmake_parse_arguments(ARG "" "FOLDER" "LINKS" ${ARGN})
  set(dir "${CMAKE_CURRENT_SOURCE_DIR}/${ARG_FOLDER}")
  file(GLOB_RECURSE files CONFIGURE_DEPENDS "${dir}/*.cpp" "${dir}/*.h")
  set_property(GLOBAL PROPERTY KEL_LAYER_FILES_${name} ${files})
  set_property(GLOBAL APPEND PROPERTY KEL_LAYERS ${name})
  set_property(GLOBAL APPEND PROPERTY KEL_FOLDER_LAYERS ${name})
  set_property(GLOBAL PROPERTY KEL_LAYER_DIR_${name} "${dir}")
  set_property(GLOBAL PROPERTY KEL_LAYER_LINKS_${name} ${ARG_LINKS})
endfunction()

# The layers NAME builds on, directly or through others, into OUT.
function(kel_layer_closure name out)
  set(done "")
  set(todo ${name})
  while(todo)
    list(POP_FRONT todo current)
    if(current IN_LIST done)
      continue()
    endif()
    list(APPEND done ${current})
    get_property(links GLOBAL PROPERTY KEL_LAYER_LINKS_${current})
    foreach(link ${links})
      get_property(known GLOBAL PROPERTY KEL_LAYERS)
      if(link IN_LIST known)
        list(APPEND todo ${link})
      endif()
    endforeach()
  endwhile()
  set(${out} ${done} PARENT_SCOPE)
endfunction()

# kel_check_layers(): after every layer is declared, a step of the default
# build (and a test) that fails when a file includes a header of a layer its
# own layer does not build on. A static library links with symbols missing,
# so only the includes show a back edge early.
function(kel_check_layers)
  get_property(layers GLOBAL PROPERTY KEL_LAYERS)
  set(rules "")
  set(inputs "")
  foreach(layer ${layers})
    get_property(dir GLOBAL PROPERTY KEL_LAYER_DIR_${layer})
    kel_layer_closure(${layer} below)
    set(allowed "")
    foreach(other ${below})
      get_property(otherdir GLOBAL PROPERTY KEL_LAYER_DIR_${other})
      file(RELATIVE_PATH relative "${PROJECT_SOURCE_DIR}/src" "${otherdir}")
      list(APPEND allowed "${relative}")
    endforeach()
    file(RELATIVE_PATH relative "${PROJECT_SOURCE_DIR}/src" "${dir}")
    list(JOIN allowed "," allowed)
    string(APPEND rules "${layer}|${relative}|${allowed}\n")
    get_property(files GLOBAL PROPERTY KEL_LAYER_FILES_${layer})
    list(APPEND inputs ${files})
  endforeach()
  set(rulefile "${PROJECT_BINARY_DIR}/kel_layers.txt")
  file(WRITE "${rulefile}" "${rules}")
  set(command "${CMAKE_COMMAND}" -DSRC=${PROJECT_SOURCE_DIR}/src -DRULES=${rulefile}
      -P "${PROJECT_SOURCE_DIR}/cmake/KelCheckLayers.cmake")
  set(stamp "${PROJECT_BINARY_DIR}/kel_layers.stamp")
  add_custom_command(OUTPUT "${stamp}"
    COMMAND ${command}
    COMMAND "${CMAKE_COMMAND}" -E touch "${stamp}"
    DEPENDS ${inputs} "${rulefile}" "${PROJECT_SOURCE_DIR}/cmake/KelCheckLayers.cmake"
    COMMENT "Checking that each layer includes only the layers below it"
    VERBATIM)
  add_custom_target(check_layers ALL DEPENDS "${stamp}")
  # A build of any one layer checks too.
  get_property(folders GLOBAL PROPERTY KEL_FOLDER_LAYERS)
  foreach(layer ${layers})
    if(layer IN_LIST folders)
      continue()  # inside a target that is checked already
    endif()
    add_dependencies(${layer} check_layers)
  endforeach()
  if(KEL_BUILD_TESTS)
    add_test(NAME layers COMMAND ${command})
  endif()
endfunction()

# True in OUT when one of the targets builds on the file layer (kel_app), so
# that its program must install the file services in its main.
function(kel_links_services out)
  set(${out} FALSE PARENT_SCOPE)
  foreach(link ${ARGN})
    kel_layer_closure(${link} below)
    if(kel_app IN_LIST below)
      set(${out} TRUE PARENT_SCOPE)
    endif()
  endforeach()
endfunction()

# kel_test(NAME LINKS lib...): one GoogleTest program of every .cpp in the
# calling folder, its cases registered one by one with CTest. A program on
# the file layer gets the main that installs its services.
function(kel_test name)
  cmake_parse_arguments(ARG "" "" "LINKS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  kel_links_services(services ${ARG_LINKS})
  if(services)
    target_sources(${name} PRIVATE "${PROJECT_SOURCE_DIR}/tests/support/kelmain.cpp")
  else()
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_LINKS} GTest::gtest GTest::gmock)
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

# kel_bench(NAME SOURCES file... LINKS lib...): a benchmark on the file layer
# gets the main that installs its services (a static library, so that one
# with a main of its own, which installs them there, keeps that main).
function(kel_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINKS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  kel_links_services(services ${ARG_LINKS})
  if(services)
    target_link_libraries(${name} PRIVATE kel_bench_main)
  else()
    target_link_libraries(${name} PRIVATE benchmark::benchmark_main)
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_LINKS} benchmark::benchmark)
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
