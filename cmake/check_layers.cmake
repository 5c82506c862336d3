# Stops the build when a file includes a header of a layer above its own, or a library that its
# layer may not use.
cmake_minimum_required(VERSION 3.25)
#   cmake -DROOT=<source dir> -P check_layers.cmake
# A folder may include its own headers and those of the folders it names below (docs/architecture.md
# draws them). A quoted include is found as the compiler finds it: beside the including file
# first ("../opening/x.h" included), then from the top of the tree; one that names no file of the
# tree is refused. An include in angle brackets that names a file of the tree is read the same
# way; one of a library is refused outside the layers that may use that library.

# The platform and the module.
set(platform_lower platform/text platform/data platform/session platform/transport)
set(allowed_platform/text      platform/text)
set(allowed_platform/data      platform/text platform/data)
set(allowed_platform/session   platform/text platform/data platform/session)
set(allowed_platform/transport platform/text platform/data platform/session platform/transport)
set(allowed_platform/host      ${platform_lower} platform/host)
set(allowed_context   ${platform_lower} context)
set(allowed_execution ${platform_lower} context execution)
set(allowed_opening   ${platform_lower} context execution opening)
set(allowed_catalogue ${platform_lower} context catalogue)
set(allowed_probes    ${platform_lower} probes)
set(allowed_services  ${platform_lower} context execution opening catalogue probes services)

# The reference server stands on the platform's text alone.
set(allowed_server platform/text server)

# The command-line host sees the module through its door (services/), the whole platform and the
# reference server; inside cli/, from the bottom up: terminal/ and session/, output/, the
# folders that use the output (cli/+: any folder not named here, such as page/), the host
# (cli/ itself: main, the options, the run of one operation), demo/, and the commands.
set(cli_outside ${platform_lower} platform/host services server)
set(allowed_cli/terminal ${cli_outside} cli/terminal)
set(allowed_cli/session  ${cli_outside} cli/session)
set(allowed_cli/output   ${cli_outside} cli/terminal cli/session cli/output)
set(allowed_cli/+        ${cli_outside} cli/terminal cli/session cli/output)
set(allowed_cli          ${allowed_cli/+} cli/+ cli)
set(allowed_cli/demo     ${allowed_cli} cli/demo)
set(allowed_cli/commands ${allowed_cli/demo} cli/commands)
set(allowed_cli/compare  ${allowed_cli/demo} cli/compare)

set(checked platform context execution opening catalogue probes services server cli)

# Libraries in angle brackets: a pattern of the header, the layers (a pattern) that may include
# it, and the library's name.
set(libraries curl sqlite beast cli11 httplib boostjson openssl)
set(library_curl    "^curl/"               "^platform/transport$" "libcurl")
set(library_sqlite  "^sqlite3\\.h$"        "^server$"             "SQLite")
set(library_beast   "^boost/(beast|asio)"  "^server$"             "Beast")
set(library_cli11   "^CLI/"                "^cli(/|$)"            "CLI11")
set(library_httplib "^httplib\\.h$"        "^$"                   "cpp-httplib")
# JSON is the platform's (platform/data) and the hosts' (cli/, the reference server); the module
# folders use the platform's types.
set(library_boostjson "^boost/json" "^(platform/|cli(/|$)|server$)" "Boost.JSON")
# SHA-256 of the digest format, in the output's floor alone.
set(library_openssl "^openssl/"            "^cli/output$"         "OpenSSL")

# The layer of a path inside the tree: platform/X for the platform, cli/X for a folder of cli/,
# cli for its own files, else the first folder.
function(layer_of path out)
  if(path MATCHES "^(platform|cli)/([^/]+)/")
    set(${out} "${CMAKE_MATCH_1}/${CMAKE_MATCH_2}" PARENT_SCOPE)
  elseif(path MATCHES "^([^/]+)/")
    set(${out} "${CMAKE_MATCH_1}" PARENT_SCOPE)
  else()
    set(${out} "" PARENT_SCOPE)
  endif()
endfunction()

# The floor whose rule a layer follows: a folder of cli/ not named above follows cli/+.
function(floor_of layer out)
  if(NOT DEFINED allowed_${layer} AND layer MATCHES "^cli/")
    set(${out} "cli/+" PARENT_SCOPE)
  else()
    set(${out} "${layer}" PARENT_SCOPE)
  endif()
endfunction()

# The path inside the tree that `header`, included by `file`, names; empty when it names none.
# `quoted`: looked for beside `file` first.
function(resolve file header quoted out)
  set(candidates "")
  if(quoted)
    get_filename_component(folder "${file}" DIRECTORY)
    list(APPEND candidates "${ROOT}/${folder}/${header}")
  endif()
  list(APPEND candidates "${ROOT}/${header}")
  foreach(candidate ${candidates})
    if(EXISTS "${candidate}" AND NOT IS_DIRECTORY "${candidate}")
      cmake_path(NORMAL_PATH candidate)
      file(RELATIVE_PATH relative "${ROOT}" "${candidate}")
      if(NOT relative MATCHES "^\\.\\./")
        set(${out} "${relative}" PARENT_SCOPE)
        return()
      endif()
    endif()
  endforeach()
  set(${out} "" PARENT_SCOPE)
endfunction()

set(faults "")
foreach(top ${checked})
  file(GLOB_RECURSE files RELATIVE "${ROOT}" "${ROOT}/${top}/*.h" "${ROOT}/${top}/*.cpp")
  foreach(file ${files})
    layer_of("${file}" layer)
    floor_of("${layer}" floor)
    file(STRINGS "${ROOT}/${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
    foreach(line ${lines})
      if(line MATCHES "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\"")
        set(quoted TRUE)
      elseif(line MATCHES "^[ \t]*#[ \t]*include[ \t]*<([^>]+)>")
        set(quoted FALSE)
      else()
        continue()
      endif()
      set(header "${CMAKE_MATCH_1}")
      resolve("${file}" "${header}" ${quoted} path)
      if(path STREQUAL "")
        if(quoted)
          string(APPEND faults "  ${file} includes \"${header}\": no such file in the tree\n")
          continue()
        endif()
        foreach(library ${libraries})
          list(GET library_${library} 0 pattern)
          list(GET library_${library} 1 users)
          list(GET library_${library} 2 name)
          if(header MATCHES "${pattern}" AND NOT layer MATCHES "${users}")
            string(APPEND faults "  ${file} includes <${header}>: ${name} is not for ${layer}\n")
          endif()
        endforeach()
        continue()
      endif()
      layer_of("${path}" target)
      floor_of("${target}" target_floor)
      if(target STREQUAL layer)
        continue()
      endif()
      if(NOT target_floor IN_LIST allowed_${floor})
        string(APPEND faults "  ${file} includes ${header}: ${layer} stands below ${target}\n")
      endif()
    endforeach()
  endforeach()
endforeach()
if(faults)
  message(FATAL_ERROR "Includes against the layer order (docs/architecture.md):\n${faults}")
endif()
