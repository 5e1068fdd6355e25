# Packages of the install rules, made with CPack (scripts/package.sh runs it):
#   Linux:   a Debian package (.deb, prefix /usr) and a .tar.gz of the same tree
#   Windows: a .zip of the bundles (VST3/, CLAP/), stripped, with a README
# Every package holds LICENSE, THIRD-PARTY-NOTICES and CHANGELOG.md.

set(CPACK_PACKAGE_NAME ovrin-colored-compressor)
set(CPACK_PACKAGE_VENDOR "Velmor")
set(CPACK_PACKAGE_CONTACT "Velmor <support@velmor.audio>")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://velmor.audio")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "colored feed-forward compressor audio plug-in")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CHECKSUM SHA256)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME ${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-windows-x64)
else()
  set(CPACK_GENERATOR "DEB;TGZ")
  set(CPACK_PACKAGE_FILE_NAME ${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-linux-${CMAKE_SYSTEM_PROCESSOR})
  # The .deb installs into /usr; the .tar.gz holds bin/, lib/ and share/ to be
  # unpacked into any prefix (ovrin-host finds the bundles beside it).
  set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/PackagingPerGenerator.cmake)

  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION sound)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  # The body under the summary line, which CPack puts first itself.
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "A mono feed-forward compressor whose soft-knee gain curve carries a color,
a bump or dip of the gain centred on the threshold. It comes as a VST 3
module, an LV2 plug-in and a CLAP plug-in, each with its editor panel, and with
ovrin-host, a command-line host that renders audio files through the
plug-in and draws its static curve.")
endif()

include(CPack)
