# SPDX-License-Identifier: MIT
# Installation: the launcher as bin/quolbrix (what a user types and what the
# desktop entry starts), the program itself in libexec/quolbrix (it runs only
# in the data folder the launcher prepares), the panel's data files, a
# desktop entry, the icon in the hicolor theme and AppStream metainfo.
#   cmake --install <build> --prefix <prefix>
include(GNUInstallDirs)
set(quolbrix_desktop_dir ${PROJECT_SOURCE_DIR}/resources/desktop)
set(quolbrix_app_id org.quolbrix.Quolbrix)

install(TARGETS quolbrix RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/quolbrix)
install(FILES ${PROJECT_SOURCE_DIR}/resources/qolbreal.mag ${PROJECT_SOURCE_DIR}/resources/qolbreal.hsp
        DESTINATION ${CMAKE_INSTALL_DATADIR}/quolbrix)

# The launcher and the entry name the program, the data and the launcher by
# their full paths, taken at install time so that --prefix is honoured
# (DESTDIR is not part of them).
install(CODE "
  set(prefix \"\${CMAKE_INSTALL_PREFIX}\")
  set(launcher \"\${prefix}/${CMAKE_INSTALL_BINDIR}/quolbrix\")
  file(READ \"${quolbrix_desktop_dir}/quolbrix-launcher.sh\" script)
  string(REPLACE \"\ninstalled_program=''\n\" \"\ninstalled_program='\${prefix}/${CMAKE_INSTALL_LIBEXECDIR}/quolbrix/quolbrix'\n\" script \"\${script}\")
  string(REPLACE \"\ninstalled_data=''\n\" \"\ninstalled_data='\${prefix}/${CMAKE_INSTALL_DATADIR}/quolbrix'\n\" script \"\${script}\")
  string(FIND \"\${script}\" \"\ninstalled_data='/\" filled)
  if(filled EQUAL -1)
    message(FATAL_ERROR \"quolbrix-launcher.sh no longer has the lines the installation fills in\")
  endif()
  set(dest \"\$ENV{DESTDIR}\${prefix}/${CMAKE_INSTALL_BINDIR}\")
  file(MAKE_DIRECTORY \"\${dest}\")
  message(STATUS \"Installing: \${dest}/quolbrix\")
  file(WRITE \"\${dest}/quolbrix\" \"\${script}\")
  file(CHMOD \"\${dest}/quolbrix\" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
       WORLD_READ WORLD_EXECUTE)
  file(READ \"${quolbrix_desktop_dir}/${quolbrix_app_id}.desktop.in\" entry)
  string(REPLACE \"@QUOLBRIX_LAUNCHER@\" \"\${launcher}\" entry \"\${entry}\")
  set(dest \"\$ENV{DESTDIR}\${prefix}/${CMAKE_INSTALL_DATADIR}/applications\")
  file(MAKE_DIRECTORY \"\${dest}\")
  message(STATUS \"Installing: \${dest}/${quolbrix_app_id}.desktop\")
  file(WRITE \"\${dest}/${quolbrix_app_id}.desktop\" \"\${entry}\")
")
install(FILES ${quolbrix_desktop_dir}/${quolbrix_app_id}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${PROJECT_SOURCE_DIR}/docs/man/quolbrix.1 ${PROJECT_SOURCE_DIR}/docs/man/magtool.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# Icons: the 32 x 32 program icon drawn at build time in resources/, larger
# sizes enlarged from it pixel by pixel and 16 x 16 reduced from it. The
# window icon carries the same sizes (platform/qt).
set(quolbrix_icon_png ${CMAKE_BINARY_DIR}/resources/qolbw.png)
add_executable(quolbrix_iconscale ${quolbrix_desktop_dir}/iconscale.cpp)
quolbrix_target(quolbrix_iconscale)
target_link_libraries(quolbrix_iconscale PRIVATE Qt6::Gui)
set(quolbrix_icon_outputs "")
foreach(size 16 48 64 128 256)
  set(out ${CMAKE_BINARY_DIR}/desktop-icons/${size}/quolbrix.png)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/desktop-icons/${size}
    COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0
            $<TARGET_FILE:quolbrix_iconscale> ${quolbrix_icon_png} ${size} ${out}
    DEPENDS quolbrix_iconscale quolbrix_resources
    COMMENT "Scaling the program icon to ${size} x ${size}"
    VERBATIM)
  list(APPEND quolbrix_icon_outputs ${out})
  install(FILES ${out} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
add_custom_target(quolbrix_desktop_icons ALL DEPENDS ${quolbrix_icon_outputs})
add_dependencies(quolbrix_desktop_icons quolbrix_resources)
install(FILES ${quolbrix_icon_png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/32x32/apps
        RENAME quolbrix.png)

if(QUOLBRIX_TESTS)
  add_test(NAME desktop_launcher_test
           COMMAND bash ${quolbrix_desktop_dir}/tests/launcher_test.sh ${PROJECT_SOURCE_DIR}/resources/desktop/quolbrix-launcher.sh)
  add_test(NAME desktop_gadget_power_test
           COMMAND bash ${quolbrix_desktop_dir}/tests/gadget_power_test.sh ${PROJECT_SOURCE_DIR}/resources/desktop/quolbrix-launcher.sh
                   $<TARGET_FILE:quolbrix> ${PROJECT_SOURCE_DIR}/resources)
  set_tests_properties(desktop_gadget_power_test PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)
  # The same on a plain true-colour display (palette emulation off).
  add_test(NAME desktop_gadget_power_test_true_colour
           COMMAND bash ${quolbrix_desktop_dir}/tests/gadget_power_test.sh ${PROJECT_SOURCE_DIR}/resources/desktop/quolbrix-launcher.sh
                   $<TARGET_FILE:quolbrix> ${PROJECT_SOURCE_DIR}/resources)
  set_tests_properties(desktop_gadget_power_test_true_colour PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300
                       ENVIRONMENT QUOLBRIX_PALETTE=off)
  # The end-of-session countdown's frames grabbed from the screen, both ways.
  add_test(NAME desktop_countdown_colour_test
           COMMAND bash ${quolbrix_desktop_dir}/tests/countdown_colour_test.sh $<TARGET_FILE:quolbrix>
                   ${PROJECT_SOURCE_DIR}/resources)
  add_test(NAME desktop_countdown_colour_test_true_colour
           COMMAND bash ${quolbrix_desktop_dir}/tests/countdown_colour_test.sh $<TARGET_FILE:quolbrix>
                   ${PROJECT_SOURCE_DIR}/resources)
  set_tests_properties(desktop_countdown_colour_test desktop_countdown_colour_test_true_colour
                       PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)
  set_tests_properties(desktop_countdown_colour_test_true_colour PROPERTIES ENVIRONMENT QUOLBRIX_PALETTE=off)
  # A hung session bus, system bus or session manager: the panel still
  # comes, counts and ends (the times are printed).
  add_test(NAME desktop_hung_bus_test
           COMMAND bash ${quolbrix_desktop_dir}/tests/hung_bus_test.sh $<TARGET_FILE:quolbrix>
                   ${PROJECT_SOURCE_DIR}/resources)
  set_tests_properties(desktop_hung_bus_test PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 600)
  # A session of the tests' own XSMP manager: a checkpoint leaves the
  # program running, a shutdown runs the countdown and ends it.
  add_test(NAME desktop_session_manager_test
           COMMAND bash ${quolbrix_desktop_dir}/tests/session_manager_test.sh $<TARGET_FILE:quolbrix>
                   ${PROJECT_SOURCE_DIR}/resources $<TARGET_FILE:xsmp_manager>)
  set_tests_properties(desktop_session_manager_test PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)
  # And on scaled displays, a fractional and a whole ratio.
  foreach(scale 1.5 2)
    add_test(NAME desktop_countdown_colour_test_scale_${scale}
             COMMAND bash ${quolbrix_desktop_dir}/tests/countdown_colour_test.sh $<TARGET_FILE:quolbrix>
                     ${PROJECT_SOURCE_DIR}/resources)
    set_tests_properties(desktop_countdown_colour_test_scale_${scale} PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300
                         ENVIRONMENT QT_SCALE_FACTOR=${scale})
  endforeach()
  # The logging categories: what they say with the rule on and off, on
  # servers with and without MIT-SHM.
  add_test(NAME desktop_diagnostics_test
           COMMAND bash ${quolbrix_desktop_dir}/tests/diagnostics_test.sh $<TARGET_FILE:quolbrix>
                   ${PROJECT_SOURCE_DIR}/resources)
  set_tests_properties(desktop_diagnostics_test PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)
  add_test(NAME desktop_install_test
           COMMAND bash ${quolbrix_desktop_dir}/tests/install_test.sh ${CMAKE_BINARY_DIR} ${PROJECT_SOURCE_DIR}/README.md)
  set_tests_properties(desktop_install_test PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)
  # xvfb-run -a can hand the same display number to two servers starting at
  # once, so its users take turns.
  set_tests_properties(desktop_gadget_power_test desktop_gadget_power_test_true_colour desktop_install_test
                       PROPERTIES RESOURCE_LOCK xvfb_run)
  add_test(NAME desktop_man_pages_test
           COMMAND bash ${quolbrix_desktop_dir}/tests/man_test.sh ${PROJECT_SOURCE_DIR}/docs/man
                   $<TARGET_FILE:quolbrix> $<TARGET_FILE:magtool>)
  set_tests_properties(desktop_man_pages_test PROPERTIES SKIP_RETURN_CODE 77
                       ENVIRONMENT ASAN_OPTIONS=detect_leaks=0)
  add_test(NAME desktop_screenshots_test
           COMMAND bash ${quolbrix_desktop_dir}/tests/screenshots_test.sh ${PROJECT_SOURCE_DIR})
  find_program(QUOLBRIX_APPSTREAMCLI appstreamcli)
  if(QUOLBRIX_APPSTREAMCLI)
    add_test(NAME desktop_metainfo_test
             COMMAND ${QUOLBRIX_APPSTREAMCLI} validate --no-net --pedantic
                     ${quolbrix_desktop_dir}/${quolbrix_app_id}.metainfo.xml)
  endif()
endif()
