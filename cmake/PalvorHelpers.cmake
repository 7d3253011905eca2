# Small helpers that declare the project's libraries, tests, benchmarks and protobuf code.
#
#   palvor_library(NAME SOURCES a.cc b.cc DEPS lib1 lib2 [INTERFACE])
#   palvor_test(NAME SOURCES a_test.cc DEPS lib1 [LABELS l1 l2])
#   palvor_benchmark(NAME SOURCES a_benchmark.cc DEPS lib1)
#   palvor_proto_library(NAME PROTOS a.proto b.proto [DEPS other_proto_lib])
#   palvor_fuzzer(NAME SOURCES a_fuzzer.cc DEPS lib1)        (only with PALVOR_FUZZ)
#   palvor_add_folders(sub1 sub2/deeper ...)   adds each listed folder that has a CMakeLists.txt
#
# Includes name files from the repository root; generated protobuf headers from the build root.

include(GoogleTest)

# Reuses a shared precompiled header for the target's C++ sources (see palvor_test_pch below).
# Libraries of the media engine and the link layer take none: their sources are small and seldom
# include the JSON header, and loading the precompiled header would cost them more than it saves.
set(PALVOR_PCH_SKIP_FOLDERS module system_wrappers common_audio voice_engine video_engine tcp)
function(palvor_use_pch name pch)
  if(NOT PALVOR_PRECOMPILED_HEADERS)
    return()
  endif()
  if(pch STREQUAL "palvor_library_pch")
    file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
    string(REGEX REPLACE "/.*" "" top "${folder}")
    if(top IN_LIST PALVOR_PCH_SKIP_FOLDERS)
      return()
    endif()
  endif()
  target_precompile_headers(${name} REUSE_FROM ${pch})
endfunction()

# The glob makes the build notice a folder that gains its CMakeLists.txt later.
function(palvor_add_folders)
  foreach(folder IN LISTS ARGN)
    file(GLOB present CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/CMakeLists.txt)
    if(present)
      add_subdirectory(${folder})
    endif()
  endforeach()
endfunction()

function(palvor_library name)
  cmake_parse_arguments(ARG "INTERFACE" "" "SOURCES;DEPS" ${ARGN})
  if(ARG_INTERFACE OR NOT ARG_SOURCES)
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  else()
    add_library(${name} STATIC ${ARG_SOURCES})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
    palvor_use_pch(${name} palvor_library_pch)
  endif()
endfunction()

# Test sources are compiled at -O1 (the code under test keeps the build type's -O2): most of a
# test source's time goes to optimising assertion and fixture code that runs once.
function(palvor_test_options name)
  if(CMAKE_BUILD_TYPE MATCHES "^(RelWithDebInfo|Release)$")
    target_compile_options(${name} PRIVATE -O1)
  endif()
endfunction()

# SERIAL: the tests hold real-time media (paced audio between processes) and run alone, so that
# other tests' load does not stretch what they measure.
function(palvor_test name)
  cmake_parse_arguments(ARG "SERIAL" "TIMEOUT" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gmock GTest::gtest_main Threads::Threads)
  palvor_test_options(${name})
  palvor_use_pch(${name} palvor_test_pch)
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  set(labels unit ${ARG_LABELS})
  set(serial FALSE)
  if(ARG_SERIAL)
    set(serial TRUE)
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    # Listing a sanitized binary's tests on a loaded machine can take longer than the default 5 s.
    DISCOVERY_TIMEOUT 60
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    PROPERTIES LABELS "${labels}" TIMEOUT ${ARG_TIMEOUT} RUN_SERIAL ${serial}
               ENVIRONMENT "PALVOR_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
endfunction()

function(palvor_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark_main Threads::Threads)
  add_test(NAME ${name} COMMAND ${name} WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})
  set_tests_properties(${name} PROPERTIES LABELS bench TIMEOUT 1800
                       ENVIRONMENT "PALVOR_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
endfunction()

# Generates lite-runtime C++ from .proto files at build time. A .proto imports others by their
# path from the repository root; generated files land under the build root at the same path.
function(palvor_proto_library name)
  cmake_parse_arguments(ARG "" "" "PROTOS;DEPS" ${ARGN})
  set(sources)
  foreach(proto IN LISTS ARG_PROTOS)
    get_filename_component(abs ${proto} ABSOLUTE)
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${abs})
    string(REGEX REPLACE "\\.proto$" "" stem ${rel})
    set(cc ${PROJECT_BINARY_DIR}/${stem}.pb.cc)
    set(h ${PROJECT_BINARY_DIR}/${stem}.pb.h)
    add_custom_command(
      OUTPUT ${cc} ${h}
      COMMAND protobuf::protoc --cpp_out=${PROJECT_BINARY_DIR} -I ${PROJECT_SOURCE_DIR} ${abs}
      DEPENDS ${abs} protobuf::protoc
      COMMENT "protoc ${rel}"
      VERBATIM)
    list(APPEND sources ${cc})
  endforeach()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  target_link_libraries(${name} PUBLIC protobuf::libprotobuf-lite ${ARG_DEPS})
  # Generated code is not ours to warn about.
  target_compile_options(${name} PRIVATE -w)
endfunction()

# A libFuzzer target; built only when PALVOR_FUZZ is on (clang).
function(palvor_fuzzer name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  if(NOT PALVOR_FUZZ)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} -fsanitize=fuzzer)
endfunction()

find_package(Threads REQUIRED)
find_package(GTest REQUIRED)
find_package(benchmark REQUIRED)
find_package(Protobuf REQUIRED)
find_package(PkgConfig REQUIRED)

# Precompiled headers: the heavy library headers most sources include, compiled once per flag
# set and reused by every library (-fPIC) and every test (-fPIE). GCC only: clang refuses a
# header precompiled under other sanitizer options, and the fuzz build is clang's.
if(PALVOR_PRECOMPILED_HEADERS)
  file(WRITE ${PROJECT_BINARY_DIR}/palvor_pch.cc "")
  add_library(palvor_library_pch OBJECT ${PROJECT_BINARY_DIR}/palvor_pch.cc)
  target_include_directories(palvor_library_pch PRIVATE ${PROJECT_SOURCE_DIR})
  target_precompile_headers(palvor_library_pch PRIVATE ${PROJECT_SOURCE_DIR}/cmake/pch/library_pch.h)
  add_library(palvor_test_pch OBJECT ${PROJECT_BINARY_DIR}/palvor_pch.cc)
  # Tests are executables: position-independent executable code, as theirs.
  set_target_properties(palvor_test_pch PROPERTIES POSITION_INDEPENDENT_CODE OFF)
  target_compile_options(palvor_test_pch PRIVATE -fPIE)
  palvor_test_options(palvor_test_pch)
  target_include_directories(palvor_test_pch PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(palvor_test_pch PRIVATE GTest::gmock GTest::gtest)
  target_precompile_headers(palvor_test_pch PRIVATE ${PROJECT_SOURCE_DIR}/cmake/pch/test_pch.h)
endif()
