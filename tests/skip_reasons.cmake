# cmake -DLOG=BUILD/Testing/Temporary/LastTest.log -P skip_reasons.cmake after a
# ctest run (make test does it): prints the reason each skipped test gave, since
# ctest shows no output of a skipped test, even with --output-on-failure. A test
# script states its reason on a line ending in ": skipped" before it exits 77;
# GoogleTest writes "FILE:LINE: Skipped" and the reason on the next line.
if(NOT EXISTS "${LOG}")
  return()
endif()
file(READ "${LOG}" log)
string(REPLACE ";" "," log "${log}")
string(REPLACE "\n" ";" lines "${log}")
set(test "")
set(reason_next FALSE)
foreach(line IN LISTS lines)
  if(line MATCHES "^[0-9]+/[0-9]+ Test: (.*)$")
    set(test "${CMAKE_MATCH_1}")
  elseif(reason_next)
    message("skipped: ${test}: ${line}")
    set(reason_next FALSE)
  elseif(line MATCHES ": Skipped$")
    set(reason_next TRUE)
  elseif(line MATCHES "^(.+): skipped$")
    message("skipped: ${test}: ${CMAKE_MATCH_1}")
  endif()
endforeach()
