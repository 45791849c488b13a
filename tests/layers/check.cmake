# Runs the layer check on the fixture: "low" may include only itself, "high"
# both, and "inner", a layer nested in low's folder, only itself. Every file
# of low whose name is not "allowed" includes high once, from low's folder or
# a subfolder of it; inner reaches up into low once. Two folders of high's
# target are layers of their own, "base" below "top": base reaches up once.
file(WRITE "${WORK}/rules.txt"
     "low|low|low\nhigh|high|high,low\ninner|low/inner|low/inner\n"
     "base|high/rooms/base|high/rooms/base,low\n"
     "top|high/rooms/top|high/rooms/top,high/rooms/base,low\n")
execute_process(COMMAND "${CMAKE_COMMAND}" -DSRC=${SRC} -DRULES=${WORK}/rules.txt -P "${CHECK}"
                RESULT_VARIABLE result ERROR_VARIABLE output OUTPUT_VARIABLE ignored)
if(result EQUAL 0)
  message(FATAL_ERROR "the check passed an include of a higher layer:\n${output}")
endif()
foreach(expected "low/angle.cpp (low) includes high/top.h"
                 "low/dotted.cpp (low) includes low/../high/top.h"
                 "low/parent.cpp (low) includes ../high/top.h"
                 "low/quoted.cpp (low) includes high/top.h"
                 "low/sub/nested.cpp (low) includes high/top.h"
                 "low/deep.cpp (low) includes high/sub/deep.h"
                 "low/inner/reach.cpp (inner) includes low/ok.h"
                 "low/bracket.cpp (low) includes high/sub/deep.h"
                 "high/rooms/base/down.cpp (base) includes high/rooms/top/window.h")
  string(FIND "${output}" "${expected}" at)
  if(at LESS 0)
    message(FATAL_ERROR "not refused: ${expected}\n${output}")
  endif()
endforeach()
foreach(allowed "allowed.cpp" "uses.cpp" "below.cpp" "self.cpp" "reach.cpp (low)" "window.h (top)"
                "up.cpp")
  string(FIND "${output}" "${allowed}" at)
  if(NOT at LESS 0)
    message(FATAL_ERROR "refused an allowed include of ${allowed}:\n${output}")
  endif()
endforeach()
