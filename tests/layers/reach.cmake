# Runs the layer check with the build's own rules on a tree of probes: each
# case is a file in one layer's folder that includes a header of another.
# A case "from>to>refused" must be refused, "from>to>allowed" must pass.
set(cases
    "device>kel/io>refused"
    "device>kel/html>refused"
    "device>kel/app>refused"
    "device>kel3>refused"
    "device>kel/draw>allowed"
    "device>kel/model>allowed"
    "device>qycore>allowed")
set(tree "${WORK}/src")
file(REMOVE_RECURSE "${tree}")
foreach(case ${cases})
  string(REPLACE ">" ";" parts "${case}")
  list(GET parts 0 from)
  list(GET parts 1 to)
  string(REPLACE "/" "_" name "${to}")
  file(WRITE "${tree}/${to}/probe.h" "#pragma once\n")
  file(WRITE "${tree}/${from}/reach_${name}.cpp" "#include \"${to}/probe.h\"\n")
endforeach()
execute_process(COMMAND "${CMAKE_COMMAND}" -DSRC=${tree} -DRULES=${RULES} -P "${CHECK}"
                RESULT_VARIABLE result ERROR_VARIABLE output OUTPUT_VARIABLE ignored)
foreach(case ${cases})
  string(REPLACE ">" ";" parts "${case}")
  list(GET parts 0 from)
  list(GET parts 1 to)
  list(GET parts 2 expected)
  string(REPLACE "/" "_" name "${to}")
  string(FIND "${output}" "${from}/reach_${name}.cpp " at)
  if(expected STREQUAL "refused" AND at LESS 0)
    message(SEND_ERROR "${from} may include ${to}: the rules let it through")
  elseif(expected STREQUAL "allowed" AND NOT at LESS 0)
    message(SEND_ERROR "${from} may not include ${to}:\n${output}")
  endif()
endforeach()
