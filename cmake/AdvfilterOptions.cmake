# Warning and sanitizer flags shared by every target of the project.
add_library(advfilter_options INTERFACE)
add_library(advfilter::options ALIAS advfilter_options)
set_target_properties(advfilter_options PROPERTIES EXPORT_NAME options)
target_compile_options(advfilter_options INTERFACE -Wall -Wextra -Wpedantic -Wshadow
                                                   -Wnon-virtual-dtor -Wold-style-cast)
if(ADVFILTER_WERROR)
  target_compile_options(advfilter_options INTERFACE -Werror)
endif()
if(ADVFILTER_SANITIZE)
  target_compile_options(advfilter_options INTERFACE -fsanitize=${ADVFILTER_SANITIZE}
                                                     -fno-omit-frame-pointer -fno-sanitize-recover=all)
  target_link_options(advfilter_options INTERFACE -fsanitize=${ADVFILTER_SANITIZE})
  # GCC's flow analysis under the sanitizers reports uninitialised reads inside the standard
  # library that are not there.
  target_compile_options(advfilter_options INTERFACE -Wno-maybe-uninitialized)
endif()

if(ADVFILTER_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "ADVFILTER_FUZZ needs clang (CMAKE_CXX_COMPILER=clang++)")
  endif()
  # Everything is instrumented for the fuzzer's coverage; the fuzz programs link its runtime.
  target_compile_options(advfilter_options INTERFACE -fsanitize=fuzzer-no-link,address,undefined
                                                     -fno-omit-frame-pointer -fno-sanitize-recover=all)
  target_link_options(advfilter_options INTERFACE -fsanitize=address,undefined)
endif()

# Declares one library of the module or the platform: advfilter_<name>, aliased advfilter::<name>.
# Its headers need C++20, so every target that links it (inside the build or through the installed
# package) compiles as C++20 at least.
function(advfilter_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC;PRIVATE" ${ARGN})
  add_library(advfilter_${name} STATIC ${ARG_SOURCES})
  add_library(advfilter::${name} ALIAS advfilter_${name})
  target_compile_features(advfilter_${name} PUBLIC cxx_std_20)
  target_include_directories(advfilter_${name} PUBLIC
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}> $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/advfilter>)
  target_link_libraries(advfilter_${name} PUBLIC ${ARG_PUBLIC} PRIVATE advfilter::options ${ARG_PRIVATE})
  set_target_properties(advfilter_${name} PROPERTIES POSITION_INDEPENDENT_CODE ON EXPORT_NAME ${name})
  if(TARGET advfilter_layers)
    add_dependencies(advfilter_${name} advfilter_layers)
  endif()
  install(TARGETS advfilter_${name} EXPORT advfilterTargets
          ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
endfunction()
