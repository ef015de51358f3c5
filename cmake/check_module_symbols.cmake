# Run after the link of each extension module (cmake -DMODULE=<file>
# -DINIT=PyInit_<name> -DNM=<nm> [-DPUBLIC_ONLY=<list file>] -P
# check_module_symbols.cmake): fails when the module leaves a symbol undefined
# that is neither the interpreter's (Py*, _Py*) nor one of the system's shared
# libraries' (versioned, name@VERSION); weak references, which may stay
# unresolved, are let through.  The interpreter loads a module with every
# symbol resolved, so a missing definition (a pybind11 member that no file of
# ours defines, say) would otherwise show only at its import.  It fails too
# when the module exports a symbol other than INIT: the version script
# (cmake/module_exports.map) keeps the C++ runtime linked in local to the
# module, and a name it let through would bind to whatever definition of it
# the process's global scope holds first.  With PUBLIC_ONLY (the build with
# TQ_PUBLIC_API_ONLY) it also fails on an undefined _Py name that the file
# given (cmake/public_api_symbols.txt) does not list: a private function of
# the interpreter that the module calls.
#
# A script run by -P gets no policies from the project: it sets its own, so
# that IN_LIST is an operator whichever cmake the build found (a system's
# cmake 3.x takes the old meaning otherwise and refuses the condition).
cmake_policy(VERSION 3.18)
if(NOT NM)
  return()
endif()
# The lines that `nm -D <which>` prints for the module, as a list.
function(dynamic_symbols which out)
  execute_process(COMMAND "${NM}" -D ${which} "${MODULE}"
                  OUTPUT_VARIABLE listed RESULT_VARIABLE status ERROR_VARIABLE message)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${NM} could not list the symbols of ${MODULE}: ${message}")
  endif()
  string(REPLACE "\n" ";" listed "${listed}")
  set(${out} "${listed}" PARENT_SCOPE)
endfunction()
dynamic_symbols(--undefined-only lines)
set(public_names "")
if(PUBLIC_ONLY)
  file(STRINGS "${PUBLIC_ONLY}" public_names REGEX "^_Py")
endif()
set(unknown "")
set(private "")
foreach(line IN LISTS lines)
  if(line MATCHES "^[ \t]*U[ \t]+([^ \t]+)$")
    set(symbol "${CMAKE_MATCH_1}")
    if(NOT symbol MATCHES "^_?Py" AND NOT symbol MATCHES "@")
      string(APPEND unknown "  ${symbol}\n")
    elseif(PUBLIC_ONLY AND symbol MATCHES "^_Py" AND NOT symbol IN_LIST public_names)
      string(APPEND private "  ${symbol}\n")
    endif()
  endif()
endforeach()
dynamic_symbols(--defined-only lines)
set(exported "")
foreach(line IN LISTS lines)
  if(line MATCHES "^[0-9a-fA-F]*[ \t]+[A-Za-z][ \t]+([^ \t]+)$" AND NOT CMAKE_MATCH_1 STREQUAL INIT)
    string(APPEND exported "  ${CMAKE_MATCH_1}\n")
  endif()
endforeach()
if(unknown)
  message(FATAL_ERROR "${MODULE} refers to symbols that nothing defines "
                      "(the import would fail):\n${unknown}")
endif()
if(private)
  message(FATAL_ERROR "${MODULE}, built with TQ_PUBLIC_API_ONLY, calls private functions of the "
                      "interpreter (src/shared/private_functions.hpp gives each a public fallback):\n${private}")
endif()
if(exported)
  message(FATAL_ERROR "${MODULE} exports symbols other than ${INIT} (cmake/module_exports.map):\n${exported}")
endif()
