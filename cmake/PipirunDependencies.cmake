# Every package the build uses, found once, with what it is for; the folders
# only link the targets. feature_summary() at the end of the top-level file
# lists them.
include(FeatureSummary)
find_package(PkgConfig REQUIRED)

# A pkg-config module as an imported target PkgConfig::<prefix>, listed by the summary.
function(pipirun_find_module prefix module purpose)
  pkg_check_modules(${prefix} REQUIRED IMPORTED_TARGET GLOBAL ${module})
  set_property(GLOBAL APPEND PROPERTY PACKAGES_FOUND ${prefix})
  set_package_properties(${prefix} PROPERTIES DESCRIPTION "${module} ${${prefix}_VERSION}"
    TYPE REQUIRED PURPOSE "${purpose}")
endfunction()

find_package(Threads REQUIRED)
find_package(ICU 72 REQUIRED COMPONENTS uc i18n)
set_package_properties(ICU PROPERTIES TYPE REQUIRED
  PURPOSE "code page 932 and the conversion table, made at build time, and the decoder's full-width text")
find_package(ALSA REQUIRED)
set_package_properties(ALSA PROPERTIES TYPE REQUIRED
  PURPOSE "the sound layer: playback and capture")
pipirun_find_module(SOXR soxr "the receiver's and the SIP media's resampling")
pipirun_find_module(SNDFILE sndfile "sound files: the receiver's input, chimora's RF64 renders (loaded when asked for)")
pipirun_find_module(FLAC flac "FLAC files read by the receiver")
pipirun_find_module(LIBRE libre "SIP: registration and calls")
pipirun_find_module(SPANDSP spandsp "the SIP media's G.711 and G.722 codecs")
pipirun_find_module(LIBBSD libbsd "the password asked on the terminal, its echo put back however the prompt ends")
pipirun_find_module(LIBSECRET libsecret-1 "the windows' SIP passwords in the Secret Service")
pipirun_find_module(CANBERRA libcanberra "the windows' bell")
pipirun_find_module(PULSE libpulse "the pager's list of capture devices, asked of the sound server")
pipirun_find_module(FFTW3F fftw3f "the spectrum in the picture of a recording")
find_package(OpenSSL REQUIRED)
set_package_properties(OpenSSL PROPERTIES TYPE REQUIRED
  PURPOSE "SIP over TLS: the registrar's certificate checked against the system's or the account's CA")

set(qt_components Widgets Concurrent Sql DBus)
if(PIPIRUN_BUILD_TESTS OR PIPIRUN_BUILD_BENCHMARKS)
  list(APPEND qt_components Test)
endif()
find_package(Qt6 6.4 REQUIRED COMPONENTS ${qt_components})
set_package_properties(Qt6 PROPERTIES TYPE REQUIRED
  PURPOSE "the windows (Widgets), the pager's history (Sql), notifications (DBus) and file reading")
find_program(RSVG_CONVERT rsvg-convert REQUIRED)

if(PIPIRUN_BUILD_TESTS)
  find_package(GTest REQUIRED)
  set_package_properties(GTest PROPERTIES TYPE REQUIRED PURPOSE "the unit tests")
endif()
if(PIPIRUN_BUILD_BENCHMARKS)
  find_package(benchmark REQUIRED)
  set_package_properties(benchmark PROPERTIES TYPE REQUIRED PURPOSE "make bench")
endif()
