cmake_minimum_required(VERSION 3.25)
# cmake -DSRC=<src folder> -DRULES=<file> -P KelCheckLayers.cmake
# Each line of RULES is "target|folder|folders it may include" (folders
# relative to SRC, the layer's own among them). A file, and a header it
# includes, belong to the deepest layer folder that holds them, however far
# below it they lie. Fails listing every include of a header that lies in a
# layer the including one does not build on.
file(STRINGS "${RULES}" rules)
set(layerdirs "")
foreach(rule ${rules})
  string(REPLACE "|" ";" parts "${rule}")
  list(GET parts 1 dir)
  list(APPEND layerdirs "${dir}")
endforeach()

# The deepest layer folder holding PATH (relative to SRC), or "" for none.
function(layer_folder_of path out)
  set(best "")
  string(LENGTH "${best}" bestlength)
  foreach(dir ${layerdirs})
    string(FIND "${path}/" "${dir}/" at)
    string(LENGTH "${dir}" length)
    if(at EQUAL 0 AND (best STREQUAL "" OR length GREATER bestlength))
      set(best "${dir}")
      set(bestlength ${length})
    endif()
  endforeach()
  set(${out} "${best}" PARENT_SCOPE)
endfunction()

set(faults "")
foreach(rule ${rules})
  string(REPLACE "|" ";" parts "${rule}")
  list(GET parts 0 layer)
  list(GET parts 1 dir)
  list(LENGTH parts count)
  set(allowed "")
  if(count GREATER 2)
    list(GET parts 2 allowed)
    string(REPLACE "," ";" allowed "${allowed}")
  endif()
  file(GLOB_RECURSE files "${SRC}/${dir}/*.cpp" "${SRC}/${dir}/*.h")
  foreach(file ${files})
    file(RELATIVE_PATH name "${SRC}" "${file}")
    get_filename_component(folder "${name}" DIRECTORY)
    layer_folder_of("${folder}" owner)
    if(NOT owner STREQUAL dir)
      continue()  # a file of a layer nested below this one
    endif()
    get_filename_component(here "${file}" DIRECTORY)
    file(STRINGS "${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
    # An unmatched bracket (in a trailing comment, say) would join the list
    # items after it into one, hiding the includes they hold.
    string(REPLACE "[" "_" includes "${includes}")
    string(REPLACE "]" "_" includes "${includes}")
    foreach(line ${includes})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]+)[>\"].*" "\\1" header "${line}")
      # Found where the compiler looks: beside the file, then below src.
      # The folder is taken from the path it resolves to, so that "../" and
      # "x/../" spellings name the layer they really reach.
      if(EXISTS "${here}/${header}")
        set(found "${here}/${header}")
      elseif(EXISTS "${SRC}/${header}")
        set(found "${SRC}/${header}")
      else()
        continue()  # a system or third-party header
      endif()
      cmake_path(NORMAL_PATH found)
      file(RELATIVE_PATH found "${SRC}" "${found}")
      get_filename_component(target "${found}" DIRECTORY)
      layer_folder_of("${target}" target)
      if(target STREQUAL "" OR target IN_LIST allowed)
        continue()
      endif()
      list(APPEND faults "${name} (${layer}) includes ${header}")
    endforeach()
  endforeach()
endforeach()

if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "Includes of a layer above or beside the including one:\n  ${text}")
endif()
