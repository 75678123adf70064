# The table of tests/cmake/suite_costs.txt: "<test name> <seconds>" a line,
# "#" starts a comment. Read by the configure step (the window's tests) and by
# the script that lists each program's suites once it is linked.
function(orvisk_read_suite_costs file)
  if(NOT EXISTS "${file}")
    return()
  endif()
  file(STRINGS "${file}" _rows REGEX "^[^#]")
  foreach(_row IN LISTS _rows)
    if(_row MATCHES "^([^ ]+) +([0-9]+)$")
      string(MAKE_C_IDENTIFIER "${CMAKE_MATCH_1}" _key)
      set(ORVISK_COST_${_key} ${CMAKE_MATCH_2} PARENT_SCOPE)
    endif()
  endforeach()
endfunction()

function(orvisk_suite_cost name out)
  string(MAKE_C_IDENTIFIER "${name}" _key)
  if(DEFINED ORVISK_COST_${_key})
    set(${out} ${ORVISK_COST_${_key}} PARENT_SCOPE)
  else()
    set(${out} "" PARENT_SCOPE)
  endif()
endfunction()
