# Man pages, install rules and the packages: `cpack` makes tindra_VERSION_amd64.deb in a Linux
# tree and tindra-VERSION-win32.zip in the Windows tree.

if(WIN32)
  install(TARGETS tindra RUNTIME DESTINATION .)
  if(TARGET spti_wnaspi32)
    install(TARGETS spti_wnaspi32 RUNTIME DESTINATION .)
  endif()
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/windows/README.txt DESTINATION .)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME "tindra-${PROJECT_VERSION}-win32")
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
  include(CPack)
  add_test(NAME tindra_windows_zip
           COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${CMAKE_BINARY_DIR} -DCPACK=${CMAKE_CPACK_COMMAND}
                   -DVERSION=${PROJECT_VERSION} -P ${PROJECT_SOURCE_DIR}/scripts/check-windows-zip.cmake)
  set_tests_properties(tindra_windows_zip PROPERTIES LABELS package)
  return()
endif()

# The man pages, from their scdoc sources in docs/man.
find_program(SCDOC_PROGRAM scdoc)
set(TINDRA_MAN_DIR ${CMAKE_BINARY_DIR}/man)
set(man_pages)
if(SCDOC_PROGRAM)
  foreach(page tindra.1 tindra-pack.1)
    set(source ${PROJECT_SOURCE_DIR}/docs/man/${page}.scd)
    add_custom_command(
      OUTPUT ${TINDRA_MAN_DIR}/${page} ${TINDRA_MAN_DIR}/${page}.gz
      COMMAND ${CMAKE_COMMAND} -E make_directory ${TINDRA_MAN_DIR}
      COMMAND sh -c "\"$1\" < \"$2\" > \"$3\" && gzip -9n < \"$3\" > \"$3.gz\""
              sh ${SCDOC_PROGRAM} ${source} ${TINDRA_MAN_DIR}/${page}
      DEPENDS ${source}
      COMMENT "Man page ${page}"
      VERBATIM)
    list(APPEND man_pages ${TINDRA_MAN_DIR}/${page})
  endforeach()
  add_custom_target(tindra_man_pages ALL DEPENDS ${man_pages})
else()
  message(STATUS "scdoc not found: no man pages")
endif()

# The changelog, compressed as Debian keeps it (a package without a Debian revision is native).
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/packaging/changelog.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
  COMMAND sh -c "gzip -9n < \"$1\" > \"$2\"" sh ${PROJECT_SOURCE_DIR}/packaging/linux/changelog
          ${CMAKE_BINARY_DIR}/packaging/changelog.gz
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/linux/changelog
  VERBATIM)
add_custom_target(tindra_package_files ALL DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog.gz)

# The program and its SG layer live together in /usr/lib/tindra: the program looks for the layer
# beside its own file. /usr/bin/tindra points there.
install(TARGETS tindra RUNTIME DESTINATION lib/tindra)
if(TARGET tindra_aspi_sg)
  install(TARGETS tindra_aspi_sg LIBRARY DESTINATION lib/tindra)
endif()
if(TARGET tindra-pack)
  install(TARGETS tindra-pack RUNTIME DESTINATION bin)
endif()
install(CODE "file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin\")
file(CREATE_LINK ../lib/tindra/tindra \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/tindra\" SYMBOLIC)")
foreach(page ${man_pages})
  install(FILES ${page}.gz DESTINATION share/man/man1)
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/packaging/linux/tindra.desktop DESTINATION share/applications)
# The window runs as the user; the drive work runs in the helper, which pkexec starts with
# administrator rights under the polkit action the package installs (the action names the helper's
# path, src/platform/posix/PrivilegedChild.h the same).
if(TARGET tindra-helper)
  install(TARGETS tindra-helper RUNTIME DESTINATION libexec/tindra)
endif()
install(FILES ${PROJECT_SOURCE_DIR}/packaging/linux/org.tindraproject.tindra.policy
        DESTINATION share/polkit-1/actions)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/packaging/linux/copyright
              ${CMAKE_BINARY_DIR}/packaging/changelog.gz
        DESTINATION share/doc/tindra)
# The notes, and the schema of the JSON document that deployment.md links to, beside them.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION share/doc/tindra
        FILES_MATCHING PATTERN "*.md" PATTERN "*.schema.json" PATTERN "man" EXCLUDE)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tindra)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CONTACT "Tindra developers <tindra@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "replaces the firmware of CD/DVD drives")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Tindra carries one firmware image and updates the optical drives it is\n"
    "made for: it checks each drive's identity, uploads the image with the\n"
    "procedure of the drive's model family and waits for the drive to come\n"
    "back on the new firmware. It has a Qt window and a terminal front-end,\n"
    "and reaches the drives through the Linux SCSI generic driver.")
string(REPLACE ";" "" CPACK_DEBIAN_PACKAGE_DESCRIPTION "${CPACK_DEBIAN_PACKAGE_DESCRIPTION}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# pkexec asks for administrator rights when a user starts the program; without it `sudo tindra`
# still works, so the package recommends it rather than depending on it.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "pkexec")
# The SG layer is a private library of the program, not one other packages link against.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR})
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)

# The man pages render without warnings; the package builds, is lintian-clean and runs installed.
# The package is made from the plain Linux tree (build/linux), which the test builds first.
if(SCDOC_PROGRAM AND TARGET tindra-pack)
  add_test(NAME tindra_man_pages
           COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/check-man-pages.sh ${TINDRA_MAN_DIR} $<TARGET_FILE:tindra-pack>)
endif()
add_test(NAME tindra_debian_package
         COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/check-package.sh ${PROJECT_SOURCE_DIR}/build/linux)
set_tests_properties(tindra_debian_package PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 900 LABELS package RUN_SERIAL ON)
add_test(NAME tindra_docs
         COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/check-docs.sh ${PROJECT_SOURCE_DIR}
                 ${PROJECT_SOURCE_DIR}/firmware/${TINDRA_FIRMWARE_SET})
