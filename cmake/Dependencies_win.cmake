# The Windows build's libraries, cross-built static from Debian's sources by
# scripts/windows-deps.sh, which writes the four cache entries below (for
# `cmake -C`). They come out as the targets the Linux build has:
#   wx::base, wx::core     wxMSW, through the wx-config of its prefix
#   PortMidi::PortMidi     PortMidi with its Windows multimedia back end
#                          (palisar_system_portmidi; see Dependencies.cmake)
#   oscpack::oscpack       oscpack on Winsock
#   palisar_civetweb       civetweb with WebSockets (civetweb::civetweb)
# Everything is linked static, so the programs need only Windows' own DLLs.

set(PALISAR_WX_CONFIG "" CACHE FILEPATH "wx-config of the cross-built wxMSW")
set(PALISAR_PORTMIDI_ROOT "" CACHE PATH "prefix of the cross-built PortMidi")
set(PALISAR_OSCPACK_ROOT "" CACHE PATH "prefix of the cross-built oscpack")
set(PALISAR_CIVETWEB_ROOT "" CACHE PATH "prefix of the cross-built civetweb")
foreach(var PALISAR_WX_CONFIG PALISAR_PORTMIDI_ROOT PALISAR_OSCPACK_ROOT PALISAR_CIVETWEB_ROOT)
  if(NOT EXISTS "${${var}}")
    message(FATAL_ERROR "${var} is not set to a built library: configure through "
                        "scripts/windows.sh, or give the cache file scripts/windows-deps.sh "
                        "writes (cmake -C FILE)")
  endif()
endforeach()

# wx-config's flags as CMake lists: include directories, definitions and
# the remaining options apart, since each goes its own way.
function(palisar_wx_config out)
  execute_process(COMMAND ${PALISAR_WX_CONFIG} ${ARGN}
                  OUTPUT_VARIABLE text OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${PALISAR_WX_CONFIG} ${ARGN} failed")
  endif()
  separate_arguments(words UNIX_COMMAND "${text}")
  set(${out} ${words} PARENT_SCOPE)
endfunction()

palisar_wx_config(_wx_cxxflags --cxxflags)
set(_wx_includes "")
set(_wx_definitions "")
set(_wx_options "")
foreach(flag IN LISTS _wx_cxxflags)
  if(flag MATCHES "^-I(.*)")
    list(APPEND _wx_includes ${CMAKE_MATCH_1})
  elseif(flag MATCHES "^-D(.*)")
    list(APPEND _wx_definitions ${CMAKE_MATCH_1})
  else()
    list(APPEND _wx_options ${flag})
  endif()
endforeach()

# The GUI libraries' flags name the GUI subsystem; the programs choose it
# themselves (WIN32_EXECUTABLE), so that palisar-send and the tests stay
# console programs.
function(palisar_wx_libs out)
  palisar_wx_config(words --libs ${ARGN})
  list(FILTER words EXCLUDE REGEX "^(-mwindows|-Wl,--subsystem,windows)$")
  set(${out} ${words} PARENT_SCOPE)
endfunction()
palisar_wx_libs(_wx_base_libs base)
palisar_wx_libs(_wx_core_libs core,base)

function(palisar_wx_target name)
  add_library(${name} INTERFACE IMPORTED GLOBAL)
  target_include_directories(${name} SYSTEM INTERFACE ${_wx_includes})
  target_compile_definitions(${name} INTERFACE ${_wx_definitions})
  target_compile_options(${name} INTERFACE ${_wx_options})
  target_link_libraries(${name} INTERFACE ${ARGN})
endfunction()
palisar_wx_target(wx_base_imported ${_wx_base_libs})
palisar_wx_target(wx_core_imported ${_wx_core_libs})
add_library(wx::base ALIAS wx_base_imported)
add_library(wx::core ALIAS wx_core_imported)

# PortMidi and PortTime in one archive; the back end calls winmm.
set(PORTMIDI_INCLUDE_DIR "${PALISAR_PORTMIDI_ROOT}/include")
add_library(palisar_system_portmidi STATIC IMPORTED GLOBAL)
set_target_properties(palisar_system_portmidi PROPERTIES
  IMPORTED_LOCATION "${PALISAR_PORTMIDI_ROOT}/lib/libportmidi.a"
  INTERFACE_INCLUDE_DIRECTORIES "${PORTMIDI_INCLUDE_DIR}"
  INTERFACE_LINK_LIBRARIES winmm)

# oscpack's own headers include each other as "osc/..." and "ip/...", so
# its folder is on the path as well as the prefix's include folder.
add_library(oscpack::oscpack STATIC IMPORTED GLOBAL)
set_target_properties(oscpack::oscpack PROPERTIES
  IMPORTED_LOCATION "${PALISAR_OSCPACK_ROOT}/lib/liboscpack.a"
  INTERFACE_INCLUDE_DIRECTORIES
    "${PALISAR_OSCPACK_ROOT}/include;${PALISAR_OSCPACK_ROOT}/include/oscpack"
  INTERFACE_LINK_LIBRARIES "ws2_32;winmm")

add_library(civetweb::civetweb STATIC IMPORTED GLOBAL)
set_target_properties(civetweb::civetweb PROPERTIES
  IMPORTED_LOCATION "${PALISAR_CIVETWEB_ROOT}/lib/libcivetweb.a"
  INTERFACE_INCLUDE_DIRECTORIES "${PALISAR_CIVETWEB_ROOT}/include"
  INTERFACE_LINK_LIBRARIES ws2_32)
add_library(palisar_civetweb INTERFACE IMPORTED GLOBAL)
set_target_properties(palisar_civetweb PROPERTIES INTERFACE_LINK_LIBRARIES civetweb::civetweb)
