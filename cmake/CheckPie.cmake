# cmake -DBIN=<file> -P CheckPie.cmake: fails unless the ELF type is DYN.
execute_process(COMMAND readelf -h ${BIN} OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "readelf failed on ${BIN}")
endif()
if(NOT out MATCHES "Type:[ \t]+DYN")
  message(FATAL_ERROR "${BIN} is not position independent:\n${out}")
endif()
