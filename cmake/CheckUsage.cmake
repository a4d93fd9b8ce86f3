# cmake -DBIN=<qmr> -P CheckUsage.cmake: run from an empty folder with no game
# files, qmr prints its usage line and exits 1.
set(dir ${CMAKE_CURRENT_BINARY_DIR}/qmr_no_files)
file(REMOVE_RECURSE ${dir})
file(MAKE_DIRECTORY ${dir})
execute_process(COMMAND ${BIN} WORKING_DIRECTORY ${dir}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
file(REMOVE_RECURSE ${dir})
if(NOT rc EQUAL 1)
  message(FATAL_ERROR "expected exit status 1, got ${rc}\n${out}${err}")
endif()
if(NOT "${out}${err}" MATCHES "usage: qmr \\[directory with the disc's files \\| disc image \\| archive\\]")
  message(FATAL_ERROR "usage line missing:\n${out}${err}")
endif()
