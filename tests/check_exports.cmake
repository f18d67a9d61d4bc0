# Fails unless the dynamic symbol table of LIBRARY defines ENTRY and nothing
# else, or, with PREFIX given, only names that start with PREFIX (and at
# least one).
execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY}
                OUTPUT_VARIABLE table RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${table}")
set(names)
foreach(line IN LISTS lines)
  if(line MATCHES " A QUORVIN_[0-9.]+(@@QUORVIN_[0-9.]+)?$")
    continue()  # the definition of a symbol version node
  endif()
  string(REGEX REPLACE "^.* " "" name "${line}")
  list(APPEND names ${name})
endforeach()
if(DEFINED PREFIX)
  foreach(name IN LISTS names)
    if(NOT name MATCHES "^${PREFIX}")
      message(FATAL_ERROR "${LIBRARY} exports '${name}', which does not start with '${PREFIX}'")
    endif()
  endforeach()
  if(NOT names)
    message(FATAL_ERROR "${LIBRARY} exports nothing")
  endif()
elseif(NOT names STREQUAL ENTRY)
  message(FATAL_ERROR "${LIBRARY} exports '${names}', expected '${ENTRY}' alone")
endif()
