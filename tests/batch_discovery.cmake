# Run after a test program is linked (cmake -P): lists the cases of the
# program EXE and writes one ctest test per batch of them into OUT.
#
# A batch is up to BATCH cases of the listing in a row; a case of a suite in
# ALONE is a batch of its own. A batch of one keeps the case's own name, a
# longer one is named after its first case and how many follow ("Suite.Case+3").
# Every case is in exactly one batch, so a run of all tests runs each once.
cmake_minimum_required(VERSION 3.25)

function(tazu_write_batch name cases)
  list(JOIN cases ":" filter)
  string(APPEND script "add_test([==[${name}]==] [==[${EXE}]==] [==[--gtest_filter=${filter}]==])\n")
  set(properties WORKING_DIRECTORY "${WORKING_DIR}" ${PROPERTIES})
  list(LENGTH cases count)
  if(count EQUAL 1)
    # A lone case that skips shows as skipped; in a batch the others ran.
    list(APPEND properties SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
  endif()
  string(APPEND script "set_tests_properties([==[${name}]==] PROPERTIES")
  foreach(value IN LISTS properties)
    string(APPEND script " [==[${value}]==]")
  endforeach()
  string(APPEND script ")\n")
  set(script "${script}" PARENT_SCOPE)
endfunction()

# Writes the cases gathered in "batch" as one test and empties it.
macro(tazu_flush_batch)
  list(LENGTH batch count)
  if(count EQUAL 1)
    tazu_write_batch("${PREFIX}${batch}" "${batch}")
  elseif(count GREATER 1)
    list(GET batch 0 first)
    math(EXPR more "${count} - 1")
    tazu_write_batch("${PREFIX}${first}+${more}" "${batch}")
  endif()
  set(batch "")
endmacro()

execute_process(
  COMMAND "${EXE}" --gtest_list_tests
  WORKING_DIRECTORY "${WORKING_DIR}"
  TIMEOUT 60
  OUTPUT_VARIABLE listing
  ERROR_VARIABLE complaints
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "Listing the cases of ${EXE} failed (${result}):\n${listing}${complaints}")
endif()

string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(script "")
set(batch "")
set(suite "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ #]+)\\.( .*)?$")
    set(suite "${CMAKE_MATCH_1}")
  elseif(line MATCHES "^  ([^ #]+)")
    set(case "${suite}.${CMAKE_MATCH_1}")
    if(suite IN_LIST ALONE)
      tazu_write_batch("${PREFIX}${case}" "${case}")
    else()
      list(APPEND batch "${case}")
      list(LENGTH batch count)
      if(count EQUAL BATCH)
        tazu_flush_batch()
      endif()
    endif()
  endif()
endforeach()
tazu_flush_batch()
file(WRITE "${OUT}" "${script}")
