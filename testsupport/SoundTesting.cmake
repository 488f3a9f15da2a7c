# Sound tests play through a private sound server whose null sink plays in real
# time, and record its monitor: no sound card, no desktop. Each server runs in
# a runtime folder under the build tree and is started and stopped by the
# tests: one shared server per sound stack (a CTest fixture), or one a test
# starts for itself (PrivateSoundServer) so that it may stop or kill it.
#
# The stacks, named in PIPIRUN_SOUND_STACKS:
#   pulseaudio      PulseAudio, through ALSA's pulse plugin
#   pipewire-pulse  PipeWire, through ALSA's pulse plugin and pipewire-pulse
#   pipewire-alsa   PipeWire, through pipewire-alsa's own ALSA plugin
#
#   pipirun_sound_environment(out [STACK stack] [NO_SERVER])
#       The environment of a program that plays and captures through the
#       shared server of `stack` (default pulseaudio), or (NO_SERVER) of one
#       that reaches no sound output until it starts a server of its own.
#   pipirun_discover_tests_with_environment(target environment [gtest_discover_tests args])
#       The GoogleTest cases of `target`, run in `environment` (a list).
#   pipirun_discover_sound_tests(target [STACKS stack...] [OWN_SERVERS] [gtest_discover_tests args])
#       The GoogleTest cases of `target`, once per stack (default pulseaudio;
#       with STACKS the stack's name follows TEST_PREFIX). They play through
#       the shared server alone (RUN_SERIAL), or with OWN_SERVERS start
#       servers of their own and run beside each other.
#   pipirun_set_sound_test_properties(test... [STACK stack])
#       Plain CTest tests that play through the shared server of `stack`, alone.
#
# Every test that plays in real time carries the label "sound", so that it runs
# after the others (make test); plain tests take ${PIPIRUN_SOUND_TEST_PROPERTIES}.
# With PIPIRUN_SOUND_TESTS off (a package build, which has no sound servers
# and must not start any), those tests are built and listed but disabled.

option(PIPIRUN_SOUND_TESTS "Run the tests that play through private sound servers" ON)
find_program(PIPIRUN_MULTIMON_NG multimon-ng REQUIRED)
find_file(PIPIRUN_ALSA_CONF alsa.conf PATHS /usr/share/alsa NO_DEFAULT_PATH REQUIRED)
if(PIPIRUN_SOUND_TESTS)
  find_program(PIPIRUN_PULSEAUDIO pulseaudio REQUIRED)
  find_program(PIPIRUN_PIPEWIRE pipewire REQUIRED)
  find_program(PIPIRUN_WIREPLUMBER wireplumber REQUIRED)
  find_program(PIPIRUN_PIPEWIRE_PULSE pipewire-pulse REQUIRED)
  find_program(PIPIRUN_DBUS_DAEMON dbus-daemon REQUIRED)
  find_program(PIPIRUN_PAREC parec REQUIRED)
else()
  message(STATUS "The tests that play real sound are disabled (PIPIRUN_SOUND_TESTS is off)")
endif()

set(PIPIRUN_SOUND_STACKS pulseaudio pipewire-pulse pipewire-alsa)
set(PIPIRUN_SOUND_SERVER_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/sound-server.sh)
set(PIPIRUN_SOUND_LABEL sound)
# The properties of every test that plays in real time.
set(PIPIRUN_SOUND_TEST_PROPERTIES LABELS ${PIPIRUN_SOUND_LABEL})
if(NOT PIPIRUN_SOUND_TESTS)
  list(APPEND PIPIRUN_SOUND_TEST_PROPERTIES DISABLED TRUE)
endif()
set(PIPIRUN_PIPEWIRE_ALSA_ROOT ${PROJECT_BINARY_DIR}/sound/pipewire-alsa-plugin)
set(PIPIRUN_PIPEWIRE_ALSA_FIXTURE pipirun_pipewire_alsa_plugin)

# ALSA's "default" is the server of the environment, never a sound card of the
# machine, and stays so however often alsa-lib reads its configuration.
set(PIPIRUN_SOUND_ALSA_CONFIG_PATH_pulseaudio
  "${PIPIRUN_ALSA_CONF}:${CMAKE_CURRENT_LIST_DIR}/asound-pulse.conf")
set(PIPIRUN_SOUND_ALSA_CONFIG_PATH_pipewire-pulse "${PIPIRUN_SOUND_ALSA_CONFIG_PATH_pulseaudio}")
# The machine's conf.d cannot serve pipewire-alsa: pulseaudio's hook there makes
# the pulse plugin the default whenever a PulseAudio server answers, and
# pipewire-pulse does. So that stack reads alsa.conf with pipewire-alsa's own
# conf.d in place of the machine's, as a desktop with pipewire-alsa has it.
set(pipewire_alsa_conf_d ${PIPIRUN_PIPEWIRE_ALSA_ROOT}/usr/share/alsa/alsa.conf.d)
file(READ ${PIPIRUN_ALSA_CONF} alsa_conf)
string(REPLACE "\"/etc/alsa/conf.d\"" "\"${pipewire_alsa_conf_d}\"" pipewire_alsa_conf "${alsa_conf}")
if(pipewire_alsa_conf STREQUAL alsa_conf)
  message(FATAL_ERROR "${PIPIRUN_ALSA_CONF} does not read /etc/alsa/conf.d, "
    "so the pipewire-alsa tests cannot take its place")
endif()
file(WRITE ${PROJECT_BINARY_DIR}/sound/alsa-pipewire-alsa.conf "${pipewire_alsa_conf}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PIPIRUN_ALSA_CONF})
set(pipewire_alsa_plugins ${PIPIRUN_PIPEWIRE_ALSA_ROOT}/usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/alsa-lib)
configure_file(${CMAKE_CURRENT_LIST_DIR}/asound-pipewire.conf.in
  ${PROJECT_BINARY_DIR}/sound/asound-pipewire.conf @ONLY)
set(PIPIRUN_SOUND_ALSA_CONFIG_PATH_pipewire-alsa
  "${PROJECT_BINARY_DIR}/sound/alsa-pipewire-alsa.conf:${PROJECT_BINARY_DIR}/sound/asound-pipewire.conf")
# That of the default stack, for programs run against a server of their own.
set(PIPIRUN_SOUND_ALSA_CONFIG_PATH "${PIPIRUN_SOUND_ALSA_CONFIG_PATH_pulseaudio}")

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

function(pipirun_sound_fixture out stack)
  set(${out} pipirun_sound_server_${stack} PARENT_SCOPE)
endfunction()

function(pipirun_sound_environment out)
  cmake_parse_arguments(PARSE_ARGV 1 arg "NO_SERVER" "STACK" "")
  if(NOT arg_STACK)
    set(arg_STACK pulseaudio)
  endif()
  if(NOT arg_STACK IN_LIST PIPIRUN_SOUND_STACKS)
    message(FATAL_ERROR "Unknown sound stack '${arg_STACK}'; known: ${PIPIRUN_SOUND_STACKS}")
  endif()
  if(arg_NO_SERVER)
    set(folder ${PROJECT_BINARY_DIR}/sound/no-server)
    file(MAKE_DIRECTORY ${folder})
    set(server unix:/nonexistent)
  else()
    pipirun_sound_runtime_folder(folder ${arg_STACK})
    set(server unix:${folder}/pulse/native)
  endif()
  set(${out}
    "PIPIRUN_SOUND_STACK=${arg_STACK}"
    "XDG_RUNTIME_DIR=${folder}"
    "PULSE_SERVER=${server}"
    "ALSA_CONFIG_PATH=${PIPIRUN_SOUND_ALSA_CONFIG_PATH_${arg_STACK}}"
    "PIPIRUN_PIPEWIRE_ALSA_ROOT=${PIPIRUN_PIPEWIRE_ALSA_ROOT}"
    PARENT_SCOPE)
endfunction()

# The fixtures a test of `stack` needs; with `own_server`, not the shared server.
function(pipirun_sound_fixtures_required out stack own_server)
  set(fixtures "")
  if(NOT own_server)
    pipirun_sound_fixture(fixtures ${stack})
  endif()
  if(stack STREQUAL "pipewire-alsa")
    list(APPEND fixtures ${PIPIRUN_PIPEWIRE_ALSA_FIXTURE})
  endif()
  set(${out} "${fixtures}" PARENT_SCOPE)
endfunction()

# gtest_discover_tests() splits a list-valued property into separate arguments,
# so the environment and the fixtures are set by a script of our own that
# CTest reads after the discovered tests.
function(pipirun_discover_tests_needing target environment fixtures)
  get_property(counter DIRECTORY PROPERTY PIPIRUN_DISCOVERY_COUNTER)
  math(EXPR counter "${counter} + 1")
  set_property(DIRECTORY PROPERTY PIPIRUN_DISCOVERY_COUNTER ${counter})
  set(tests_variable pipirun_discovered_${counter})
  gtest_discover_tests(${target} TEST_LIST ${tests_variable} ${ARGN})
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}-properties-${counter}.cmake)
  set(properties "ENVIRONMENT [==[${environment}]==]")
  if(fixtures)
    string(APPEND properties " FIXTURES_REQUIRED [==[${fixtures}]==]")
  endif()
  file(WRITE ${script} "set_tests_properties(\${${tests_variable}} PROPERTIES ${properties})\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
endfunction()

function(pipirun_discover_tests_with_environment target environment)
  pipirun_discover_tests_needing(${target} "${environment}" "" ${ARGN})
endfunction()

function(pipirun_discover_sound_tests target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "OWN_SERVERS" "TEST_PREFIX" "STACKS")
  set(stacks ${arg_STACKS})
  if(NOT stacks)
    set(stacks pulseaudio)
  endif()
  foreach(stack IN LISTS stacks)
    set(prefix "${arg_TEST_PREFIX}")
    if(arg_STACKS)
      string(APPEND prefix "${stack}.")
    endif()
    if(arg_OWN_SERVERS)
      pipirun_sound_environment(environment STACK ${stack} NO_SERVER)
      set(serial "")
    else()
      pipirun_sound_environment(environment STACK ${stack})
      set(serial RUN_SERIAL TRUE)
    endif()
    pipirun_sound_fixtures_required(fixtures ${stack} "${arg_OWN_SERVERS}")
    pipirun_discover_tests_needing(${target} "${environment}" "${fixtures}"
      TEST_PREFIX "${prefix}" ${arg_UNPARSED_ARGUMENTS}
      PROPERTIES ${PIPIRUN_SOUND_TEST_PROPERTIES} ${serial})
  endforeach()
endfunction()

function(pipirun_set_sound_test_properties)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "STACK" "")
  if(NOT arg_STACK)
    set(arg_STACK pulseaudio)
  endif()
  pipirun_sound_environment(environment STACK ${arg_STACK})
  pipirun_sound_fixtures_required(fixtures ${arg_STACK} FALSE)
  set_property(TEST ${arg_UNPARSED_ARGUMENTS} APPEND PROPERTY ENVIRONMENT ${environment})
  set_property(TEST ${arg_UNPARSED_ARGUMENTS} APPEND PROPERTY FIXTURES_REQUIRED ${fixtures})
  set_tests_properties(${arg_UNPARSED_ARGUMENTS} PROPERTIES ${PIPIRUN_SOUND_TEST_PROPERTIES} RUN_SERIAL TRUE)
endfunction()

