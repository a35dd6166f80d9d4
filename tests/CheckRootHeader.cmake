# Fails when text or the script classes can compile the movie root's header: they reach the
# root through its role headers (player/QvxMovie*.h) only.
#   cmake -DSOURCE_DIR=<repository> -DCOMPILER=<c++ compiler> -DHEADER=<header>
#         -DLIBRARIES=<name=definition|definition|...;...>
#         [-DNINJA=<ninja> -DBINARY_DIR=<build> -DOBJECTS=<object|object|...>] -P CheckRootHeader.cmake
# Two checks:
# - a source built with a library's own definitions that includes the header does not
#   compile, and fails with the header's guard (so a new include anywhere stops the build);
# - with Ninja, the build's dependency lists of the libraries' objects do not name the
#   header (so what is built today holds).
foreach(var SOURCE_DIR COMPILER HEADER LIBRARIES)
  if(NOT ${var})
    message(FATAL_ERROR "CheckRootHeader: ${var} is required")
  endif()
endforeach()

set(failures 0)
string(REGEX REPLACE "([.+*?])" "\\\\\\1" headerPattern "${HEADER}")
set(probe ${CMAKE_CURRENT_BINARY_DIR}/CheckRootHeaderProbe.cpp)
file(WRITE ${probe} "#include \"${HEADER}\"\n")
foreach(entry IN LISTS LIBRARIES)
  string(REGEX MATCH "^([^=]+)=(.*)$" _ "${entry}")
  set(library "${CMAKE_MATCH_1}")
  string(REPLACE "|" ";" definitions "${CMAKE_MATCH_2}")
  set(flags)
  foreach(definition IN LISTS definitions)
    if(definition)
      list(APPEND flags "-D${definition}")
    endif()
  endforeach()
  execute_process(COMMAND ${COMPILER} -std=c++17 -fsyntax-only -I${SOURCE_DIR} ${flags} ${probe}
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  # The header's guard stopped it: an error in the header on its #error line.
  if(result EQUAL 0 OR NOT output MATCHES "${headerPattern}:[0-9]+:[0-9]+: (fatal )?error: [^\n]*\n[^\n]*#error")
    message("${library}: a source that includes ${HEADER} compiles past its guard (exit ${result})")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()

if(NINJA)
  string(REPLACE "|" ";" objects "${OBJECTS}")
  set(relative)
  foreach(object IN LISTS objects)
    file(RELATIVE_PATH path ${BINARY_DIR} ${object})
    list(APPEND relative ${path})
  endforeach()
  list(LENGTH relative count)
  if(count EQUAL 0)
    message(FATAL_ERROR "CheckRootHeader: no objects to check")
  endif()
  execute_process(COMMAND ${NINJA} -C ${BINARY_DIR} -t deps ${relative}
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "CheckRootHeader: ninja -t deps failed: ${errors}")
  endif()
  # One block per object: "<object>: #deps N, ..." then its dependencies indented.
  string(REGEX MATCHALL "(^|\n)[^ \n][^\n]*: #deps" listed "${output}")
  list(LENGTH listed listedCount)
  if(NOT listedCount EQUAL count)
    message("${listedCount} of ${count} objects have a dependency list: build the libraries before the tests")
    math(EXPR failures "${failures} + 1")
  endif()
  string(FIND "${output}" "${HEADER}" found)
  if(NOT found EQUAL -1)
    string(REPLACE ";" "\\;" output "${output}")
    string(REPLACE "\n" ";" lines "${output}")
    set(object "")
    foreach(line IN LISTS lines)
      if(line MATCHES "^([^ ][^:]*):")
        set(object "${CMAKE_MATCH_1}")
      elseif(line MATCHES "/${headerPattern}$")
        message("${object} depends on ${HEADER}")
        math(EXPR failures "${failures} + 1")
      endif()
    endforeach()
  endif()
  set(scope "the guard and ${count} objects' dependency lists")
else()
  set(scope "the guard (dependency lists need the Ninja generator)")
endif()

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} failure(s): text and the script classes reach the movie root through its roles only")
endif()
message(STATUS "root header: ${scope} keep ${HEADER} out of the role-only libraries")
