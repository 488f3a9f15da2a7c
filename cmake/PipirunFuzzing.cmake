# libFuzzer targets (PIPIRUN_BUILD_FUZZERS, scripts/fuzz). The libraries under
# test are instrumented where they are built, so that every program linking
# them takes the sanitizer runtime and the fuzzers run the code the programs do.

set(pipirun_fuzz_sanitizers -fsanitize=address,undefined -fno-sanitize-recover=all)

function(pipirun_require_clang_for_fuzzing)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR
      "PIPIRUN_BUILD_FUZZERS needs Clang for libFuzzer; this build's compiler is "
      "${CMAKE_CXX_COMPILER_ID} ${CMAKE_CXX_COMPILER}. Configure a build folder of "
      "its own with CXX=clang++, as scripts/fuzz does.")
  endif()
endfunction()

# pipirun_instrument_for_fuzzing(LIBRARY...): coverage for libFuzzer and the
# sanitizers in each static library; whatever links one links the runtime.
function(pipirun_instrument_for_fuzzing)
  pipirun_require_clang_for_fuzzing()
  foreach(library IN LISTS ARGN)
    target_compile_options(${library} PRIVATE -fsanitize=fuzzer-no-link ${pipirun_fuzz_sanitizers})
    target_link_options(${library} INTERFACE ${pipirun_fuzz_sanitizers})
  endforeach()
endfunction()

# pipirun_add_fuzzer(NAME SOURCES source... LIBRARIES library...): a fuzzer
# program in <build>/bin, with libFuzzer's main.
function(pipirun_add_fuzzer name)
  pipirun_require_clang_for_fuzzing()
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;LIBRARIES")
  if(NOT arg_SOURCES OR arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "pipirun_add_fuzzer(${name} SOURCES source... LIBRARIES library...)")
  endif()
  add_executable(${name} ${arg_SOURCES})
  target_link_libraries(${name} PRIVATE ${arg_LIBRARIES})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer ${pipirun_fuzz_sanitizers})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer ${pipirun_fuzz_sanitizers})
endfunction()
