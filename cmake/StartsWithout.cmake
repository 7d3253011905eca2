# Fails when PROGRAM maps a library matching the regular expression ABSENT before main: ldd lists
# what the dynamic loader loads at start. Run by the tests of palvor_test_starts_without.
execute_process(COMMAND ldd ${PROGRAM} OUTPUT_VARIABLE loaded ERROR_VARIABLE problem
                RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "ldd ${PROGRAM} failed: ${problem}")
endif()
string(REGEX MATCHALL "[^\n]*(${ABSENT})[^\n]*" found "${loaded}")
if(found)
  string(REPLACE ";" "\n" found "${found}")
  message(FATAL_ERROR "${PROGRAM} loads at start:\n${found}")
endif()
