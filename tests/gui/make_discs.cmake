# Makes the window suites' test discs once per run, in a folder of their own
# that each suite copies into its own home: MAKER (orvisk_gui_discs) writes
# them into DIR, emptied first so that nothing of an older run is left.
#   cmake -DMAKER=... -DDIR=... -P make_discs.cmake
file(REMOVE_RECURSE "${DIR}")
execute_process(COMMAND "${MAKER}" "${DIR}" RESULT_VARIABLE made)
if(NOT made EQUAL 0)
  message(FATAL_ERROR "${MAKER} ended with ${made}")
endif()
