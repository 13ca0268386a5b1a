# Finds wxWidgets, PortMidi and the OSC library and exposes them as
# imported targets: wx::base (no display needed), wx::core (GUI),
# PortMidi::PortMidi, oscpack::oscpack, palisar_civetweb (the web server
# library); and liblo for the tests, when it
# is there (PkgConfig::LIBLO). A Windows build takes its own cross-built
# libraries instead (see Dependencies_win.cmake), under the same names.

if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/Dependencies_win.cmake)
else() # Debian's packages
find_package(wxWidgets 3.0 REQUIRED COMPONENTS core base)

# FindwxWidgets hands back flat lists; wrap them so that only the targets
# that need the GUI pull it in.
function(palisar_wx_target name)
  add_library(${name} INTERFACE IMPORTED GLOBAL)
  target_include_directories(${name} SYSTEM INTERFACE ${wxWidgets_INCLUDE_DIRS})
  target_compile_definitions(${name} INTERFACE ${wxWidgets_DEFINITIONS})
  target_compile_options(${name} INTERFACE ${wxWidgets_CXX_FLAGS})
  target_link_libraries(${name} INTERFACE ${ARGN})
endfunction()

set(_wx_base "")
set(_wx_core "")
foreach(lib IN LISTS wxWidgets_LIBRARIES)
  if(lib MATCHES "wx_.*core")
    list(APPEND _wx_core ${lib})
  else()
    list(APPEND _wx_base ${lib})
  endif()
endforeach()
palisar_wx_target(wx_base_imported ${_wx_base})
palisar_wx_target(wx_core_imported ${_wx_core} ${_wx_base})
add_library(wx::base ALIAS wx_base_imported)
add_library(wx::core ALIAS wx_core_imported)

# Debian's PortMidi ships no pkg-config or CMake file. Its libportmidi.so.0
# also exports the Pt_* time functions, so one shared library is enough;
# linking it dynamically lets a test put a fake with the same soname under
# the real binary.
find_path(PORTMIDI_INCLUDE_DIR portmidi.h REQUIRED)
find_library(PORTMIDI_LIBRARY NAMES libportmidi.so portmidi REQUIRED
             NAMES_PER_DIR)
add_library(palisar_system_portmidi SHARED IMPORTED GLOBAL)
set_target_properties(palisar_system_portmidi PROPERTIES
  IMPORTED_LOCATION "${PORTMIDI_LIBRARY}"
  IMPORTED_NO_SONAME OFF)

find_package(ALSA)

# The web server library. Debian's CMake package file for it names the
# stand-alone server program, which is another package, so the header and
# library are found directly.
find_path(CIVETWEB_INCLUDE_DIR civetweb.h REQUIRED)
find_library(CIVETWEB_LIBRARY civetweb REQUIRED)
add_library(palisar_civetweb INTERFACE IMPORTED GLOBAL)
target_include_directories(palisar_civetweb SYSTEM INTERFACE ${CIVETWEB_INCLUDE_DIR})
target_link_libraries(palisar_civetweb INTERFACE ${CIVETWEB_LIBRARY})
endif() # Debian's packages

# A program linked to the test doubles (tests/fakes) must get them in place
# of the system's PortMidi and libasound, not beside them: with both on the
# link line, two libraries of one soname compete for the same name, and
# CMake cannot order a runtime search path that finds the one meant. So
# these two targets stand for "PortMidi" and "the sequencer library" and
# pick per program: the doubles for one whose PALISAR_MIDI_DOUBLE property
# is on (see palisar_use_midi_double), the system's for every other.
set(_palisar_double "$<BOOL:$<TARGET_PROPERTY:PALISAR_MIDI_DOUBLE>>")
add_library(PortMidi::PortMidi INTERFACE IMPORTED GLOBAL)
set_target_properties(PortMidi::PortMidi PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES "${PORTMIDI_INCLUDE_DIR}"
  INTERFACE_LINK_LIBRARIES "$<IF:${_palisar_double},fake_portmidi,palisar_system_portmidi>")
if(ALSA_FOUND)
  add_library(palisar_alsa INTERFACE IMPORTED GLOBAL)
  set_target_properties(palisar_alsa PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${ALSA_INCLUDE_DIRS}"
    INTERFACE_LINK_LIBRARIES "$<IF:${_palisar_double},fake_alsa,ALSA::ALSA>")
endif()

# Links `target` to the PortMidi test double and the fake libasound beside
# it, in place of the system's libraries.
function(palisar_use_midi_double target)
  set_target_properties(${target} PROPERTIES PALISAR_MIDI_DOUBLE ON)
  target_link_libraries(${target} PRIVATE fake_portmidi)
endfunction()

# The OSC library, oscpack 1.1.0 (Debian's liboscpack-dev; the Windows
# build cross-builds the same source): its headers under oscpack/ and the
# library, whose packet code alone is used. PALISAR_OSCPACK_SOURCE names an
# unpacked oscpack source tree to build that code from instead, with this
# build's flags (the fuzz build, so that the sanitizers and the fuzzer see
# inside it).
set(PALISAR_OSCPACK_SOURCE "" CACHE PATH "oscpack source tree to build in place of the installed library")
if(TARGET oscpack::oscpack)
  # Named already, by the Windows build's own libraries.
elseif(PALISAR_OSCPACK_SOURCE)
  add_library(palisar_oscpack_built STATIC
    ${PALISAR_OSCPACK_SOURCE}/osc/OscReceivedElements.cpp
    ${PALISAR_OSCPACK_SOURCE}/osc/OscOutboundPacketStream.cpp
    ${PALISAR_OSCPACK_SOURCE}/osc/OscTypes.cpp)
  target_include_directories(palisar_oscpack_built SYSTEM PUBLIC ${PALISAR_OSCPACK_SOURCE})
  # Its own warnings are not ours to mend.
  target_compile_options(palisar_oscpack_built PRIVATE -w)
  add_library(oscpack::oscpack ALIAS palisar_oscpack_built)
else()
  find_path(OSCPACK_INCLUDE_DIR osc/OscReceivedElements.h PATH_SUFFIXES oscpack REQUIRED)
  find_library(OSCPACK_LIBRARY NAMES oscpack REQUIRED)
  add_library(oscpack::oscpack UNKNOWN IMPORTED GLOBAL)
  set_target_properties(oscpack::oscpack PROPERTIES
    IMPORTED_LOCATION "${OSCPACK_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${OSCPACK_INCLUDE_DIR}")
endif()

# liblo (Debian's liblo-dev), for the tests only: its pattern matcher is
# what ours is held against. Without it those comparisons say they were
# skipped.
find_package(PkgConfig)
if(PKG_CONFIG_FOUND)
  pkg_check_modules(LIBLO QUIET IMPORTED_TARGET GLOBAL liblo)
endif()
