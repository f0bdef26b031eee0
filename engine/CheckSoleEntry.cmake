# cmake -DNM=<nm> -DOBJECTS=<object files> -DENTRY=<name> -P CheckSoleEntry.cmake
# Fails unless the objects' only external function is ENTRY. Data they define (a
# sanitizer's or the exception handling's references) runs no instructions.
execute_process(COMMAND ${NM} --defined-only --extern-only --format=posix ${OBJECTS}
                OUTPUT_VARIABLE symbols RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${OBJECTS}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${symbols}")
foreach(line IN LISTS lines)
  # "name type value size"; the lines naming the object file end in a colon.
  if(line MATCHES ":$")
    continue()
  endif()
  # Code is of type T (text), W (weak, not an object) or i (indirect function).
  string(REGEX MATCH "^([^ ]+) ([A-Za-z])" fields "${line}")
  set(name "${CMAKE_MATCH_1}")
  if(CMAKE_MATCH_2 MATCHES "^[TWi]$" AND NOT name MATCHES "${ENTRY}")
    message(FATAL_ERROR "${OBJECTS} defines ${name} besides ${ENTRY}: code built for AVX2 "
                        "could be linked into paths that run on any processor")
  endif()
endforeach()
