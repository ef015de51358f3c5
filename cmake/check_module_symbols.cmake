# Run after the link of each extension module (cmake -DMODULE=<file>
# -DNM=<nm> -P check_module_symbols.cmake): fails when the module leaves a
# symbol undefined that is neither the interpreter's (Py*, _Py*) nor one of
# the system's shared libraries' (versioned, name@VERSION); weak references,
# which may stay unresolved, are let through.  The interpreter loads a module
# with every symbol resolved, so a missing definition (a pybind11 member that
# no file of ours defines, say) would otherwise show only at its import.
if(NOT NM)
  return()
endif()
execute_process(COMMAND "${NM}" -D --undefined-only "${MODULE}"
                OUTPUT_VARIABLE listed RESULT_VARIABLE status ERROR_VARIABLE message)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} could not list the symbols of ${MODULE}: ${message}")
endif()
string(REPLACE "\n" ";" lines "${listed}")
set(unknown "")
foreach(line IN LISTS lines)
  if(line MATCHES "^[ \t]*U[ \t]+([^ \t]+)$")
    set(symbol "${CMAKE_MATCH_1}")
    if(NOT symbol MATCHES "^_?Py" AND NOT symbol MATCHES "@")
      string(APPEND unknown "  ${symbol}\n")
    endif()
  endif()
endforeach()
if(unknown)
  message(FATAL_ERROR "${MODULE} refers to symbols that nothing defines "
                      "(the import would fail):\n${unknown}")
endif()
