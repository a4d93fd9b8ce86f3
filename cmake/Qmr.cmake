# Build helpers shared by every subsystem folder.

# Warnings fail the build only where we choose the compiler (the test command,
# CI, the benchmark script: QMR_WERROR=ON). A user's or packager's compiler may
# warn about things ours does not, and that must never stop their build.
set(QMR_WARNINGS -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)
if(QMR_WERROR)
  list(APPEND QMR_WARNINGS -Werror)
endif()

function(qmr_warnings target)
  target_compile_options(${target} PRIVATE ${QMR_WARNINGS})
endfunction()

# qmr_subsystem(<name> [LINK <libs...>])
# Every .cpp of the calling folder except main.cpp goes into an OBJECT library
# qmr_<name>. Object libraries keep every unit in every program and test, so a
# unit that only registers host functions from a static initializer is never
# dropped by the linker.
function(qmr_subsystem name)
  cmake_parse_arguments(ARG "" "" "LINK" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  list(FILTER srcs EXCLUDE REGEX "/main\\.cpp$")
  if(NOT srcs)
    return()
  endif()
  add_library(qmr_${name} OBJECT ${srcs})
  target_include_directories(qmr_${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(qmr_${name} PUBLIC Threads::Threads ${ARG_LINK})
  qmr_warnings(qmr_${name})
  set_property(GLOBAL APPEND PROPERTY QMR_SUBSYSTEMS qmr_${name})
endfunction()

# Links every subsystem library (all of them: their units may call each other
# in any direction) into a target.
function(qmr_link_all target)
  get_property(libs GLOBAL PROPERTY QMR_SUBSYSTEMS)
  target_link_libraries(${target} PRIVATE ${libs})
endfunction()

function(qmr_add_programs)
  if(EXISTS ${CMAKE_SOURCE_DIR}/src/launcher/main.cpp)
    add_executable(qmr ${CMAKE_SOURCE_DIR}/src/launcher/main.cpp)
    qmr_link_all(qmr)
    qmr_warnings(qmr)
  endif()
  if(EXISTS ${CMAKE_SOURCE_DIR}/src/qelrun/main.cpp)
    # qelrun carries its own copy of the script language and nothing of the game.
    add_executable(qelrun ${CMAKE_SOURCE_DIR}/src/qelrun/main.cpp)
    set(libs "")
    foreach(l qmr_qel qmr_qelrun)
      if(TARGET ${l})
        list(APPEND libs ${l})
      endif()
    endforeach()
    target_link_libraries(qelrun PRIVATE ${libs})
    target_include_directories(qelrun PRIVATE ${CMAKE_SOURCE_DIR}/src)
    qmr_warnings(qelrun)
  endif()
endfunction()
