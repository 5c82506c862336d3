# Installs the built project into a fresh prefix, then configures and builds the example
# consumer against it with the parent build's generator, make program and compiler (a fresh
# machine may have Ninja and no make), and runs the check program on the example and on the
# embedding guide, which it builds the same way. Variables: BUILD_DIR, SOURCE_DIR, GUIDE,
# WORK_DIR, GENERATOR, MAKE_PROGRAM, CXX_COMPILER, CHECK.
file(REMOVE_RECURSE "${WORK_DIR}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${WORK_DIR}/prefix"
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(rc)
  message(FATAL_ERROR "install failed: ${rc}")
endif()
# The tests' seams stay in the source tree: an embedding program sets the platform up, it does
# not fail or stand in for its calls.
file(GLOB_RECURSE seams RELATIVE "${WORK_DIR}/prefix" "${WORK_DIR}/prefix/*seams.h"
     "${WORK_DIR}/prefix/*/faults.h")
if(seams)
  message(FATAL_ERROR "the package installs the tests' seams: ${seams}")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" -S "${SOURCE_DIR}" -B "${WORK_DIR}/build"
                        -G "${GENERATOR}" "-DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM}"
                        "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}"
                        "-DCMAKE_PREFIX_PATH=${WORK_DIR}/prefix" RESULT_VARIABLE rc)
if(rc)
  message(FATAL_ERROR "configuring the example failed: ${rc}")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" --build "${WORK_DIR}/build" RESULT_VARIABLE rc)
if(rc)
  message(FATAL_ERROR "building the example failed: ${rc}")
endif()
# The check starts the installed advfilter serve on a free port and runs the example against it.
execute_process(COMMAND "${CMAKE_COMMAND}" -E env
                        "ADVFILTER_EXAMPLE=${WORK_DIR}/build/execute_filter"
                        "ADVFILTER_PROGRAM=${WORK_DIR}/prefix/bin/advfilter"
                        "ADVFILTER_PREFIX=${WORK_DIR}/prefix" "ADVFILTER_GUIDE=${GUIDE}"
                        "ADVFILTER_CMAKE=${CMAKE_COMMAND}" "ADVFILTER_GENERATOR=${GENERATOR}"
                        "ADVFILTER_MAKE_PROGRAM=${MAKE_PROGRAM}"
                        "ADVFILTER_CXX_COMPILER=${CXX_COMPILER}" "${CHECK}"
                RESULT_VARIABLE rc)
if(rc)
  message(FATAL_ERROR "the example failed its check: ${rc}")
endif()
