# Read by CTest in place of a test program's discovered tests (palvor_test): it reads the
# discovery's own file `palvor_discovered` with the discovery's SKIP_REGULAR_EXPRESSION replaced by
# SKIP_RETURN_CODE `palvor_skip_code`. The tests' main (platform/foundation/testing/TestMain.cc)
# exits with that code when a test skipped and nothing failed; the expression ("[  SKIPPED ]" in
# the output) would take a test that skipped and then failed or crashed on its way out for
# skipped, and CTest adds to a test's expressions rather than replacing them.

# set_tests_properties is wrapped once: it passes everything on as it came, but for the one
# replacement while a discovered file is read.
if(NOT COMMAND palvor_skip_by_exit_code)
  function(palvor_skip_by_exit_code)
  endfunction()
  function(set_tests_properties)
    set(arguments "${ARGV}")
    if(DEFINED palvor_skip_code)
      list(FIND arguments SKIP_REGULAR_EXPRESSION at)
      if(at GREATER -1)
        math(EXPR value "${at} + 1")
        list(REMOVE_AT arguments ${at} ${value})
        list(APPEND arguments SKIP_RETURN_CODE ${palvor_skip_code})
      endif()
    endif()
    _set_tests_properties(${arguments})
  endfunction()
endif()
include("${palvor_discovered}")
unset(palvor_skip_code)
