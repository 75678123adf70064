# A tree configured with no build type, as the README's window build is, must
# compile optimized. Configures SOURCE into a scratch folder (tests and
# ccache's start aside, nothing is built) and reads the flags its compile
# commands carry.
#   cmake -DSOURCE=... -DSCRATCH=... -P default_build_type.cmake
file(REMOVE_RECURSE ${SCRATCH})
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${SCRATCH} -G Ninja -DORVISK_TESTS=OFF
                RESULT_VARIABLE _status OUTPUT_VARIABLE _out ERROR_VARIABLE _out)
if(NOT _status EQUAL 0)
  message(FATAL_ERROR "a configure with no build type failed:\n${_out}")
endif()
file(READ ${SCRATCH}/compile_commands.json _commands)
string(REGEX MATCH "\"command\": \"[^\"]*/app/main/gtk/[^\"]*\"" _window "${_commands}")
if(NOT _window)
  string(REGEX MATCH "\"command\": \"[^\"]*\"" _window "${_commands}")
endif()
file(REMOVE_RECURSE ${SCRATCH})
if(NOT _window MATCHES " -O[23s] ")
  message(FATAL_ERROR "a configure with no build type compiles without optimization:\n${_window}")
endif()
message(STATUS "a configure with no build type compiles optimized")
