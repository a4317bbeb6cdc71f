# SPDX-License-Identifier: MIT
# The data the program ships, staged in <build>/share/quolbrix as it is
# installed, so that `make run` and the launcher see one layout:
#   qolbreal.mag, qolbreal.hsp   the panel picture and hot-spot list
#   qolbreal.wms                 their mask file, made by the program's own
#                                extraction (magtool masks) and read back
#   sounds/*.wav                 the four event sounds, made by soundgen
include(GNUInstallDirs)
set(quolbrix_stage ${CMAKE_BINARY_DIR}/share/quolbrix)
set(quolbrix_panel ${PROJECT_SOURCE_DIR}/resources/qolbreal.mag)
set(quolbrix_list ${PROJECT_SOURCE_DIR}/resources/qolbreal.hsp)

set(quolbrix_masks ${quolbrix_stage}/qolbreal.wms)
add_custom_command(
  OUTPUT ${quolbrix_stage}/qolbreal.mag ${quolbrix_stage}/qolbreal.hsp ${quolbrix_masks}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${quolbrix_stage}
  COMMAND ${CMAKE_COMMAND} -E copy ${quolbrix_panel} ${quolbrix_list} ${quolbrix_stage}
  COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
          $<TARGET_FILE:magtool> masks ${quolbrix_panel} ${quolbrix_list} ${quolbrix_masks}
  DEPENDS magtool ${quolbrix_panel} ${quolbrix_list}
  COMMENT "Making the shipped panel's mask file"
  VERBATIM)

set(quolbrix_sound_files internal-power.wav external-power.wav one-minute.wav stopped.wav)
list(TRANSFORM quolbrix_sound_files PREPEND ${quolbrix_stage}/sounds/ OUTPUT_VARIABLE quolbrix_sounds)
add_custom_command(
  OUTPUT ${quolbrix_sounds}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${quolbrix_stage}/sounds
  COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0 $<TARGET_FILE:soundgen> ${quolbrix_stage}/sounds
  DEPENDS soundgen
  COMMENT "Making the event sounds"
  VERBATIM)

add_custom_target(quolbrix_shipped_data ALL DEPENDS ${quolbrix_masks} ${quolbrix_sounds})
install(FILES ${quolbrix_masks} DESTINATION ${CMAKE_INSTALL_DATADIR}/quolbrix)
install(FILES ${quolbrix_sounds} DESTINATION ${CMAKE_INSTALL_DATADIR}/quolbrix/sounds)

if(QUOLBRIX_TESTS)
  # The skin tests compare the staged mask file with the program's own.
  target_compile_definitions(magtool_tests PRIVATE MAGTOOL_BUILT_MASKS="${quolbrix_masks}")
  add_dependencies(magtool_tests quolbrix_shipped_data)
endif()
