# cmake -DBIN=<qmr> -P CheckUsage.cmake: with no game files in its folder and a
# scripted run asked for (so no first-run box may appear, even with a display),
# qmr says where it looked, prints its usage and exits 1.
set(dir ${CMAKE_CURRENT_BINARY_DIR}/qmr_no_files)
file(REMOVE_RECURSE ${dir})
file(MAKE_DIRECTORY ${dir})
# qmr works in its own folder: a copy there gives it one without game files.
get_filename_component(name ${BIN} NAME)
file(CREATE_LINK ${BIN} ${dir}/${name} COPY_ON_ERROR)
execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=QMR_DATA QMR_EXIT_FRAME=1 ${dir}/${name}
                WORKING_DIRECTORY ${dir}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
file(REMOVE_RECURSE ${dir})
if(NOT rc EQUAL 1)
  message(FATAL_ERROR "expected exit status 1, got ${rc}\n${out}${err}")
endif()
if(NOT "${out}${err}" MATCHES "^\\[launcher\\] the game's files are not in extracted\nusage: qmr \\[directory with the disc's files \\| disc image \\(\\.iso\\) \\| archive ")
  message(FATAL_ERROR "launcher line or usage missing:\n${out}${err}")
endif()
