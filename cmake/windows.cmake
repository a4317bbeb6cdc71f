# SPDX-License-Identifier: MIT
# The Windows build: the modules on the platform's own API (the real
# <windows.h> through platform/win32.h), no Qt and none of our layer.
# Included by the top-level CMakeLists.txt when cross-compiling with one of
# the mingw-w64 toolchain files beside this one (see `make windows`).

enable_language(RC)
set(QUOLBRIX_TESTS OFF)
set(QUOLBRIX_BENCHMARKS OFF)
set(QUOLBRIX_FUZZ OFF)

# The same warnings as the Linux build. Static runtime: the program is one
# file that runs without mingw's DLLs.
function(quolbrix_target target)
  target_compile_options(${target} PRIVATE -Wall -Wextra $<$<BOOL:${QUOLBRIX_WERROR}>:-Werror>)
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
endfunction()
add_link_options(-static -static-libgcc -static-libstdc++)

# The modules' libraries, without their tests, fuzz targets and benchmarks
# (the arguments are those of the Linux build's quolbrix_module).
function(quolbrix_module name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "AUTOMOC" ""
    "SOURCES;LIBS;TESTS;TEST_LIBS;FUZZERS;FUZZ_LIBS;BENCH;BENCH_LIBS")
  add_library(${name} STATIC ${arg_SOURCES})
  quolbrix_target(${name})
  target_link_libraries(${name} PUBLIC ${arg_LIBS})
endfunction()

# What the modules link in place of our layer: the system's libraries. The
# resources are the program's resource script (below).
add_library(layer_core INTERFACE)
target_link_libraries(layer_core INTERFACE user32 gdi32 winmm comdlg32 advapi32)
add_library(quolbrix_resources INTERFACE)

foreach(dir mag lcdisp palette sound dialogs app)
  add_subdirectory(${dir})
endforeach()

# The resources come from the data the Linux build registers: a host build of
# this tree runs tools/build/rcgen, which writes the resource script from the
# dialog templates, next to the icon that tools/build/icongen draws.
set(QUOLBRIX_HOST_DIR "${CMAKE_BINARY_DIR}/host" CACHE PATH
    "Build folder of the host tools (may be shared by several Windows builds)")
set(host_rcgen ${QUOLBRIX_HOST_DIR}/tools/build/rcgen/quolbrix_rcgen)
set(host_icon ${QUOLBRIX_HOST_DIR}/resources/qolbw.ico)
include(ExternalProject)
ExternalProject_Add(quolbrix_host
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${QUOLBRIX_HOST_DIR}
  CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release -DQUOLBRIX_TESTS=OFF -DQUOLBRIX_BENCHMARKS=OFF
             -DQUOLBRIX_WERROR=${QUOLBRIX_WERROR}
  BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --target quolbrix_rcgen --parallel 4
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON
  BUILD_BYPRODUCTS ${host_rcgen} ${host_icon})

set(rc_dir ${CMAKE_BINARY_DIR}/resources)
add_custom_command(
  OUTPUT ${rc_dir}/quolbrix.rc ${rc_dir}/qolbw.ico
  COMMAND ${CMAKE_COMMAND} -E make_directory ${rc_dir}
  COMMAND ${host_rcgen} ${rc_dir}/quolbrix.rc
  COMMAND ${CMAKE_COMMAND} -E copy ${host_icon} ${rc_dir}/qolbw.ico
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/resources/windows/quolbrix.manifest
          ${rc_dir}/quolbrix.manifest
  DEPENDS quolbrix_host ${host_rcgen} ${host_icon} ${PROJECT_SOURCE_DIR}/resources/windows/quolbrix.manifest
  COMMENT "Writing the resource script"
  VERBATIM)
set(CMAKE_RC_FLAGS "${CMAKE_RC_FLAGS} -c 65001")

add_executable(quolbrix WIN32 ${rc_dir}/quolbrix.rc)
set_target_properties(quolbrix PROPERTIES LINKER_LANGUAGE CXX)
target_link_libraries(quolbrix PRIVATE qolbw95)
# WinMain lives in the qolbw95 library; the C runtime's start-up, linked
# after it, is what calls it.
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  target_link_options(quolbrix PRIVATE "LINKER:--undefined=_WinMain@16")
else()
  target_link_options(quolbrix PRIVATE "LINKER:--undefined=WinMain")
endif()

# The outside check's probe (tools/dev/wine-check): reads what only the API can
# tell about the Windows build's windows while both builds run under Wine.
add_executable(quolbrix_probe ${PROJECT_SOURCE_DIR}/tools/dev/wine-check/probe.cpp)
quolbrix_target(quolbrix_probe)
target_link_libraries(quolbrix_probe PRIVATE user32 gdi32 shell32)
