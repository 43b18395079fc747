# What a release installs besides the programs (the documentation, the examples,
# Debian's changelog) and the package that holds them all.
install(FILES README.md packaging/copyright DESTINATION ${TESSARY_DOCDIR})
# The README links into docs/, so both go together.
install(DIRECTORY docs DESTINATION ${TESSARY_DOCDIR})
install(DIRECTORY examples DESTINATION ${TESSARY_DOCDIR})
if(UNIX)
  # Debian's changelog of this native package: one entry for the release.
  execute_process(COMMAND date -R -u -d ${TESSARY_RELEASE_DATE} OUTPUT_VARIABLE TESSARY_RELEASE_TIME
                  OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  configure_file(packaging/changelog.in changelog @ONLY)
  add_custom_command(OUTPUT changelog.gz COMMAND gzip -9nkf changelog DEPENDS ${CMAKE_BINARY_DIR}/changelog VERBATIM)
  add_custom_target(debian_changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/changelog.gz)
  install(FILES ${CMAKE_BINARY_DIR}/changelog.gz DESTINATION ${TESSARY_DOCDIR})
endif()

# make deb: one Debian package with all the programs.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tessary)
set(CPACK_PACKAGE_VENDOR "The Tessary authors")
set(CPACK_PACKAGE_CONTACT ${TESSARY_MAINTAINER})
set(CPACK_PACKAGE_HOMEPAGE_URL ${TESSARY_HOMEPAGE})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "threshold-matrix dithering of plain PPM pictures")
# Debian shows the description as it stands: lines of at most 80 characters.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "Tessary turns a plain-text PPM picture (P3) into a two-level, black and white"
  "picture: it tiles a scaled threshold matrix over the picture and makes each"
  "pixel white where its first sample lies above the threshold on it, black"
  "elsewhere. Pick the three files and press Start; every stage of the run is"
  "logged."
  ""
  "The package holds the window, tessary, the command line tool tessary-cli for"
  "scripts and pipelines, and tessary-matrix, which writes threshold matrices"
  "(Bayer, clustered dot, line screen, blue noise) of any size and checks"
  "hand-made ones; with example matrices and a sample picture.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The window cannot open without a Qt platform plugin, which Qt loads at run time
# and so no library dependency names.
set(CPACK_DEBIAN_PACKAGE_DEPENDS qt6-qpa-plugins)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)

# What the package holds, built by make deb alone: the programs, their manual
# pages, the icons and the changelog (the rest is configured or comes from the
# source). CPack's install step builds the install dependency first, which would
# otherwise be everything, the tests and benchmarks included; make install builds
# everything itself before installing.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
add_custom_target(packaged_files)
foreach(target tessary tessary-cli tessary-matrix manual_tessary.1 manual_tessary-cli.1 manual_tessary-matrix.1
               icons debian_changelog)
  if(TARGET ${target})
    add_dependencies(packaged_files ${target})
  endif()
endforeach()
