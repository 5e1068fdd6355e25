# Install rules shared by every bundle, and the per-user install.
#
#   cmake --install build [--prefix P] [--strip]   (DESTDIR honoured)
#       bundles into <prefix>/lib/<format>/ (lib/vst3, lib/lv2, lib/clap),
#       programs into <prefix>/bin, manual pages into <prefix>/share/man/man1
#   cmake --build build --target uninstall
#       removes what that install put there (build/install_manifest.txt)
#   cmake --build build --target install-user
#       copies the bundles into ~/.<format>/ (~/.vst3, ~/.lv2, ~/.clap), where
#       hosts look for one user's plug-ins
#   cmake --build build --target uninstall-user
#       removes what install-user put there
#
# On Windows the bundles go into <prefix>/VST3 and <prefix>/CLAP, the names of
# the system's plug-in folders, which is what the .zip package holds.

include_guard(GLOBAL)

set(OVRIN_INSTALL_BINDIR bin)
set(OVRIN_INSTALL_MAN1DIR share/man/man1)
set(OVRIN_INSTALL_DOCDIR share/doc/ovrin-colored-compressor)

# ovrin_install_bundle(<format> <module target> [<bundle dir> <binary folder>])
# <format> is vst3, lv2 or clap: the folder name of that format's plug-ins and
# the name of the install component. A bundle folder is given with
# <binary folder>, where the module lies inside it ("." for the bundle's top);
# without one, the module file is the whole plug-in (a CLAP plug-in on Linux
# and Windows). The module is installed as a target, so that `--strip` and the
# packages strip it; the bundle's other files as they lie in the build tree
# when the install runs.
function(ovrin_install_bundle format target)
  if(WIN32)
    string(TOUPPER "${format}" folder)
  else()
    set(folder "lib/${format}")
  endif()
  if(ARGC EQUAL 2)
    install(TARGETS ${target}
      LIBRARY DESTINATION "${folder}" COMPONENT ${format}
      RUNTIME DESTINATION "${folder}" COMPONENT ${format})
    set_property(GLOBAL APPEND PROPERTY OVRIN_INSTALLED_BUNDLES "${format}=$<TARGET_FILE:${target}>")
    set_property(GLOBAL APPEND PROPERTY OVRIN_INSTALLED_BUNDLE_TARGETS ${target})
    return()
  elseif(NOT ARGC EQUAL 4)
    message(FATAL_ERROR "ovrin_install_bundle(<format> <target> [<bundle dir> <binary folder>])")
  endif()
  set(bundle "${ARGV2}")
  set(binary_folder "${ARGV3}")
  get_filename_component(bundle_name "${bundle}" NAME)
  set(destination "${folder}/${bundle_name}")
  install(TARGETS ${target}
    LIBRARY DESTINATION "${destination}/${binary_folder}" COMPONENT ${format}
    RUNTIME DESTINATION "${destination}/${binary_folder}" COMPONENT ${format})
  get_target_property(binary_name ${target} OUTPUT_NAME)
  get_target_property(suffix ${target} SUFFIX)
  if(NOT suffix)
    set(suffix ${CMAKE_SHARED_MODULE_SUFFIX})
  endif()
  # The module's own path in the build tree, as a regular expression (a
  # file-name pattern would also match the Windows bundle folder, whose name is
  # the DLL's).
  cmake_path(SET module_path NORMALIZE "${bundle}/${binary_folder}/${binary_name}${suffix}")
  string(REGEX REPLACE "([][.*+?^$()|\\])" "\\\\\\1" module_regex "${module_path}")
  install(DIRECTORY "${bundle}/" DESTINATION "${destination}" COMPONENT ${format}
    USE_SOURCE_PERMISSIONS
    REGEX "^${module_regex}$" EXCLUDE
    PATTERN "*.partial" EXCLUDE)
  set_property(GLOBAL APPEND PROPERTY OVRIN_INSTALLED_BUNDLES "${format}=${bundle}")
  set_property(GLOBAL APPEND PROPERTY OVRIN_INSTALLED_BUNDLE_TARGETS ${target})
endfunction()

# Called once, after every bundle is declared: the uninstall and per-user
# targets, and the files that go with every install.
function(ovrin_finish_install)
  if(WIN32)
    # The .zip's top: the licences and a README that says where the bundles go.
    install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/THIRD-PARTY-NOTICES
      ${PROJECT_SOURCE_DIR}/CHANGELOG.md DESTINATION . COMPONENT doc)
    install(FILES ${PROJECT_SOURCE_DIR}/packaging/README-windows.txt DESTINATION .
      RENAME README.txt COMPONENT doc)
  else()
    install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/THIRD-PARTY-NOTICES
      ${PROJECT_SOURCE_DIR}/CHANGELOG.md DESTINATION ${OVRIN_INSTALL_DOCDIR} COMPONENT doc)
    # What Debian's tools look for in the documentation folder: the licence
    # as "copyright", and a compressed changelog in Debian's format.
    set(doc ${PROJECT_BINARY_DIR}/doc)
    file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
    file(READ ${PROJECT_SOURCE_DIR}/THIRD-PARTY-NOTICES notices)
    file(WRITE ${doc}/copyright
      "The Ovrin Colored Compressor, by Velmor <support@velmor.audio>\n"
      "Homepage: https://velmor.audio\n\n${licence}\n\n${notices}\n"
      "On Debian systems the GNU licences named above are in /usr/share/common-licenses/\n"
      "(GPL-3, LGPL-2.1).\n")
    string(TIMESTAMP today "%a, %d %b %Y 00:00:00 +0000" UTC)
    file(WRITE ${doc}/changelog
      "ovrin-colored-compressor (${PROJECT_VERSION}) unstable; urgency=medium\n\n"
      "  * Release ${PROJECT_VERSION}; CHANGELOG.md beside this file lists the changes.\n\n"
      " -- Velmor <support@velmor.audio>  ${today}\n")
    find_program(OVRIN_GZIP gzip REQUIRED)
    add_custom_command(OUTPUT ${doc}/changelog.gz
      COMMAND ${OVRIN_GZIP} -9nkf ${doc}/changelog
      DEPENDS ${doc}/changelog VERBATIM)
    add_custom_target(ovrin_doc ALL DEPENDS ${doc}/changelog.gz)
    install(FILES ${doc}/copyright ${doc}/changelog.gz DESTINATION ${OVRIN_INSTALL_DOCDIR}
      COMPONENT doc)
  endif()

  set(script ${PROJECT_SOURCE_DIR}/cmake/UserInstall.cmake)
  add_custom_target(uninstall
    COMMAND ${CMAKE_COMMAND} -DMODE=uninstall -DMANIFEST=${PROJECT_BINARY_DIR}/install_manifest.txt
      -P ${script}
    COMMENT "Removing what 'cmake --install' put in place" VERBATIM)

  get_property(bundles GLOBAL PROPERTY OVRIN_INSTALLED_BUNDLES)
  get_property(targets GLOBAL PROPERTY OVRIN_INSTALLED_BUNDLE_TARGETS)
  if(WIN32 OR NOT bundles)
    return()
  endif()
  string(REPLACE ";" "|" bundle_list "${bundles}")
  set(user_manifest ${PROJECT_BINARY_DIR}/install_user_manifest.txt)
  add_custom_target(install-user
    COMMAND ${CMAKE_COMMAND} -DMODE=install-user "-DBUNDLES=${bundle_list}"
      -DMANIFEST=${user_manifest} -P ${script}
    COMMENT "Installing the bundles for this user" VERBATIM)
  add_dependencies(install-user ${targets})
  add_custom_target(uninstall-user
    COMMAND ${CMAKE_COMMAND} -DMODE=uninstall -DMANIFEST=${user_manifest} -P ${script}
    COMMENT "Removing the bundles installed for this user" VERBATIM)
endfunction()
