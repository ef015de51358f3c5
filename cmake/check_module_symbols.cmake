# Run after the link of each extension module (cmake -DMODULE=<file>
# -DNM=<nm> [-DPUBLIC_ONLY=<list file>] -P check_module_symbols.cmake): fails
# when the module leaves a symbol undefined that is neither the interpreter's
# (Py*, _Py*) nor one of the system's shared libraries' (versioned,
# name@VERSION); weak references, which may stay unresolved, are let through.
# The interpreter loads a module with every symbol resolved, so a missing
# definition (a pybind11 member that no file of ours defines, say) would
# otherwise show only at its import.  With PUBLIC_ONLY (the build with
# TQ_PUBLIC_API_ONLY) it also fails on an undefined _Py name that the file
# given (cmake/public_api_symbols.txt) does not list: a private function of
# the interpreter that the module calls.
if(NOT NM)
  return()
endif()
execute_process(COMMAND "${NM}" -D --undefined-only "${MODULE}"
                OUTPUT_VARIABLE listed RESULT_VARIABLE status ERROR_VARIABLE message)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} could not list the symbols of ${MODULE}: ${message}")
endif()
string(REPLACE "\n" ";" lines "${listed}")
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
if(unknown)
  message(FATAL_ERROR "${MODULE} refers to symbols that nothing defines "
                      "(the import would fail):\n${unknown}")
endif()
if(private)
  message(FATAL_ERROR "${MODULE}, built with TQ_PUBLIC_API_ONLY, calls private functions of the "
                      "interpreter (src/shared/private_functions.hpp gives each a public fallback):\n${private}")
endif()
