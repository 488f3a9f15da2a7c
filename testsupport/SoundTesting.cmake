# Sound tests play through a private sound server whose null sink plays in real
# time, and record its monitor: no sound card, no desktop. The server, started
# and stopped by the tests, runs in a runtime folder under the build tree.
#
#   pipirun_sound_environment(out [NO_SERVER])
#       The environment of a program that plays through the shared server, or
#       (NO_SERVER) of one that reaches no sound output at all; a test that
#       starts a server of its own (PrivateSoundServer) runs in the latter.
#   pipirun_discover_tests_with_environment(target environment [gtest_discover_tests args])
#   pipirun_discover_sound_tests(target [gtest_discover_tests args])
#       Discovers the GoogleTest cases of `target` to play through the shared server.
#   pipirun_set_sound_test_properties(test...)
#       Makes plain CTest tests play through the shared server.
#
# Every test that plays in real time carries the label "sound", so that it runs
# after the others with the machine to itself.

find_program(PIPIRUN_PULSEAUDIO pulseaudio REQUIRED)
find_program(PIPIRUN_PAREC parec REQUIRED)
find_program(PIPIRUN_MULTIMON_NG multimon-ng REQUIRED)
find_file(PIPIRUN_ALSA_CONF alsa.conf PATHS /usr/share/alsa NO_DEFAULT_PATH REQUIRED)

set(PIPIRUN_SOUND_SERVER_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/sound-server.sh)
set(PIPIRUN_SOUND_LABEL sound)
set(PIPIRUN_SOUND_FIXTURE pipirun_sound_server)
set(PIPIRUN_SOUND_RESOURCE_LOCK pipirun_sound)
# ALSA's "default" is the server named by PULSE_SERVER, never a sound card of
# the machine, and stays so however often alsa-lib reads its configuration.
set(PIPIRUN_SOUND_ALSA_CONFIG_PATH "${PIPIRUN_ALSA_CONF}:${CMAKE_CURRENT_LIST_DIR}/asound-pulse.conf")

# A folder for a server's runtime files: in the build tree when its socket
# path fits, else one in /tmp named after the build tree.
function(pipirun_sound_runtime_folder out name)
  set(folder ${PROJECT_BINARY_DIR}/sound/${name})
  string(LENGTH "${folder}/pulse/native" socket_path_length)
  if(socket_path_length GREATER 100) # a Unix socket path holds 107 bytes at most
    string(MD5 build_hash "${PROJECT_BINARY_DIR}")
    string(SUBSTRING "${build_hash}" 0 12 build_hash)
    set(folder /tmp/pipirun-${name}-${build_hash})
  endif()
  set(${out} ${folder} PARENT_SCOPE)
endfunction()

function(pipirun_sound_environment out)
  cmake_parse_arguments(PARSE_ARGV 1 arg "NO_SERVER" "" "")
  if(arg_NO_SERVER)
    set(folder ${PROJECT_BINARY_DIR}/sound/no-server)
    file(MAKE_DIRECTORY ${folder})
    set(server unix:/nonexistent)
  else()
    pipirun_sound_runtime_folder(folder shared-server)
    set(server unix:${folder}/pulse/native)
  endif()
  set(${out}
    "XDG_RUNTIME_DIR=${folder}"
    "PULSE_SERVER=${server}"
    "ALSA_CONFIG_PATH=${PIPIRUN_SOUND_ALSA_CONFIG_PATH}"
    PARENT_SCOPE)
endfunction()

# gtest_discover_tests() splits a list-valued property into separate arguments,
# so the environment is set by a script of our own that CTest reads after the
# discovered tests.
function(pipirun_discover_tests_with_environment target environment)
  get_property(counter DIRECTORY PROPERTY PIPIRUN_DISCOVERY_COUNTER)
  math(EXPR counter "${counter} + 1")
  set_property(DIRECTORY PROPERTY PIPIRUN_DISCOVERY_COUNTER ${counter})
  set(tests_variable pipirun_discovered_${counter})
  gtest_discover_tests(${target} TEST_LIST ${tests_variable} ${ARGN})
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}-environment-${counter}.cmake)
  file(WRITE ${script}
    "set_tests_properties(\${${tests_variable}} PROPERTIES ENVIRONMENT [==[${environment}]==])\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
endfunction()

function(pipirun_discover_sound_tests target)
  pipirun_sound_environment(environment)
  pipirun_discover_tests_with_environment(${target} "${environment}" ${ARGN}
    PROPERTIES FIXTURES_REQUIRED ${PIPIRUN_SOUND_FIXTURE} RESOURCE_LOCK ${PIPIRUN_SOUND_RESOURCE_LOCK}
    LABELS ${PIPIRUN_SOUND_LABEL})
endfunction()

function(pipirun_set_sound_test_properties)
  pipirun_sound_environment(environment)
  set_property(TEST ${ARGN} APPEND PROPERTY ENVIRONMENT ${environment})
  set_tests_properties(${ARGN} PROPERTIES
    FIXTURES_REQUIRED ${PIPIRUN_SOUND_FIXTURE}
    RESOURCE_LOCK ${PIPIRUN_SOUND_RESOURCE_LOCK}
    LABELS ${PIPIRUN_SOUND_LABEL})
endfunction()
