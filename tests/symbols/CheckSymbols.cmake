# ctest script: the dynamic symbols a shared library defines, demangled, must
# be exactly the checked-in list, so that nothing is offered to hosts by
# accident and nothing they use goes missing.
# Inputs: LIBRARY (the built .so), LIST (the checked-in list), NM
# With -DUPDATE=ON it rewrites LIST instead (tools/update-symbol-lists.sh).
execute_process(COMMAND ${NM} -DC --defined-only ${LIBRARY} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${LIBRARY}: ${err}")
endif()
string(REPLACE "\n" ";" lines "${out}")
set(actual)
foreach(line IN LISTS lines)
  # "<address> <type> <name>"; the name may hold spaces
  if(line MATCHES "^[0-9a-f]+ [A-Za-z] (.+)$")
    list(APPEND actual "${CMAKE_MATCH_1}")
  endif()
endforeach()
list(REMOVE_DUPLICATES actual)
list(SORT actual)
if(UPDATE)
  string(REPLACE ";" "\n" text "${actual}")
  file(WRITE ${LIST} "${text}\n")
  return()
endif()
file(STRINGS ${LIST} expected)
list(REMOVE_DUPLICATES expected)
set(added ${actual})
list(REMOVE_ITEM added ${expected})
set(missing ${expected})
list(REMOVE_ITEM missing ${actual})
if(added OR missing)
  string(REPLACE ";" "\n  + " added_text "${added}")
  string(REPLACE ";" "\n  - " missing_text "${missing}")
  message(FATAL_ERROR "${LIBRARY} does not export what ${LIST} lists.\n"
    "Exported but not listed:\n  + ${added_text}\nListed but not exported:\n  - ${missing_text}\n"
    "If the change is meant, run tools/update-symbol-lists.sh BUILD_DIR and commit the lists.")
endif()
