# Fails unless the dynamic symbols LIBRARY defines are exactly EXPECTED (demangled names).
find_program(NM nm REQUIRED)
execute_process(COMMAND ${NM} -D --defined-only --format=posix -C ${LIBRARY}
                OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REPLACE "\n" ";" lines "${listing}")
set(names "")
foreach(line ${lines})
  # posix format: "<name> <type> <value> [<size>]"; demangled names contain blanks only
  # inside parentheses, so cut at the type letter.
  string(REGEX REPLACE " [A-Za-z] [0-9a-f]+( [0-9a-f]+)?$" "" name "${line}")
  if(NOT name STREQUAL "")
    list(APPEND names "${name}")
  endif()
endforeach()
list(SORT names)
set(expected ${EXPECTED})
list(SORT expected)
if(NOT names STREQUAL expected)
  message(FATAL_ERROR "exports of ${LIBRARY}:\n  ${names}\nexpected:\n  ${expected}")
endif()
