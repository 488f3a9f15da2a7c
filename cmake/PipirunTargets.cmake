# The functions that the folders use to add their targets.

# `make bench` runs every benchmark registered here.
add_custom_target(bench)
function(pipirun_add_benchmark target)
  add_custom_target(run-${target} COMMAND ${ARGN} $<TARGET_FILE:${target}> USES_TERMINAL)
  add_dependencies(bench run-${target})
endfunction()

# Tables made when the project is built: `tool` writes `output`, a source of constant data.
# The tool stays in the build folder, out of the programs' bin/.
function(pipirun_generate_source tool output comment)
  set_target_properties(${tool} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${tool} ${output}
    DEPENDS ${tool}
    COMMENT "${comment}"
    VERBATIM)
endfunction()

# For the command-line tools whose start is measured against the fastest of
# their kind: the C++ run time they use (a few allocations and exceptions) is
# linked in, which halves their start (`make bench` shows both). A
# distribution's package links the shared one, which it maintains once for
# every program. The sanitizers need the shared one.
set(static_cxx_runtime_default OFF)
if(NOT PIPIRUN_SANITIZE AND NOT PIPIRUN_BUILD_FUZZERS AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set(static_cxx_runtime_default ON)
endif()
option(PIPIRUN_STATIC_CXX_RUNTIME
  "Link the C++ run time into pipirun-encode and chimora (GCC only)" ${static_cxx_runtime_default})
function(pipirun_link_cxx_runtime_statically target)
  if(PIPIRUN_STATIC_CXX_RUNTIME)
    target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc)
  endif()
endfunction()
# `twin`: `target` built from the same sources and libraries with the C++ run
# time linked the other way, for the benchmarks to set the two side by side.
function(pipirun_add_cxx_runtime_twin target twin)
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  list(TRANSFORM sources PREPEND ${source_dir}/)
  add_executable(${twin} ${sources})
  set_target_properties(${twin} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  foreach(property LINK_LIBRARIES INCLUDE_DIRECTORIES COMPILE_DEFINITIONS)
    get_target_property(value ${target} ${property})
    if(value)
      set_property(TARGET ${twin} PROPERTY ${property} "${value}")
    endif()
  endforeach()
  if(NOT PIPIRUN_STATIC_CXX_RUNTIME)
    target_link_options(${twin} PRIVATE -static-libstdc++ -static-libgcc)
  endif()
endfunction()

# For programs that load the tone library from the library folder beside
# their bin folder: lib/ in the build tree, the install's libdir after
# installation. One run path serves both, so that CMake never pads it with the
# empty entries that would make the loader search the current folder. Under
# /usr the library is in the loader's own search path, so the installed
# program's run path is taken off once the folder's files are installed.
function(pipirun_run_from_library_folder target)
  set(run_path "$ORIGIN/../lib")
  if(NOT CMAKE_INSTALL_LIBDIR STREQUAL "lib")
    string(APPEND run_path ":$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
  endif()
  set_target_properties(${target} PROPERTIES
    BUILD_WITH_INSTALL_RPATH ON
    INSTALL_RPATH "${run_path}")
  if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
    # A deferred call reads variables when it runs: the script is made now.
    set(installed "\$ENV{DESTDIR}${CMAKE_INSTALL_FULL_BINDIR}/$<TARGET_FILE_NAME:${target}>")
    cmake_language(EVAL CODE
      "cmake_language(DEFER CALL install CODE [==[file(RPATH_REMOVE FILE \"${installed}\")]==])")
  endif()
endfunction()

# A folder's tests/, bench/ and fuzz/, those it has, when they are built.
macro(pipirun_add_check_folders)
  if(PIPIRUN_BUILD_TESTS AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/tests)
    add_subdirectory(tests)
  endif()
  if(PIPIRUN_BUILD_BENCHMARKS AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/bench)
    add_subdirectory(bench)
  endif()
  if(PIPIRUN_BUILD_FUZZERS AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz)
    add_subdirectory(fuzz)
  endif()
endmacro()
