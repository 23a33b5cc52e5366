# The Debian package: `cpack -G DEB` in the build folder makes jxtally_VERSION_ARCH.deb holding
# exactly the install layout (the program folder, the launchers, the desktop files, the manual
# pages). The library dependencies are found by dpkg-shlibdeps; the fonts the layouts use and
# Qt's own Japanese texts are named here.
include(GNUInstallDirs)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME jxtally)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Pernoa developers")
set(CPACK_PACKAGE_CONTACT "Pernoa developers <pernoa@example.jp>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "print consecutive numbers, one per sheet, at an exact place")
# The program folder is an absolute path: install into a staging root as into the system's.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# Absolute launchers and programs without .comment in the package (a plain `cmake --install`
# keeps relative launchers, which hold under any root).
set(JX_PROGRAM_DIR ${JX_INSTALL_DIR})
if(NOT IS_ABSOLUTE "${JX_PROGRAM_DIR}")
  set(JX_PROGRAM_DIR "${CMAKE_INSTALL_PREFIX}/${JX_PROGRAM_DIR}")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/deb-staging.cmake ${PROJECT_BINARY_DIR}/deb-staging.cmake @ONLY)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_BINARY_DIR}/deb-staging.cmake)

# /usr/share/doc/jxtally: the copyright file and the changelog, compressed reproducibly.
set(jx_changelog_gz ${PROJECT_BINARY_DIR}/changelog.gz)
add_custom_command(OUTPUT ${jx_changelog_gz}
  COMMAND gzip -9nc ${PROJECT_SOURCE_DIR}/resources/debian/changelog > ${jx_changelog_gz}
  DEPENDS ${PROJECT_SOURCE_DIR}/resources/debian/changelog VERBATIM)
add_custom_target(jxchangelog ALL DEPENDS ${jx_changelog_gz})
install(FILES ${PROJECT_SOURCE_DIR}/resources/debian/copyright ${jx_changelog_gz}
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/jxtally)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_NAME jxtally)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Pernoa developers <pernoa@example.jp>")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${JX_HOME_PAGE})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The ledger's database drivers are plugins, which no shared-library dependency names: SQLite for
# the user's own ledger, PostgreSQL for an office's shared one.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-ocr-b, fonts-ipafont-gothic, qt6-translations-l10n, libqt6sql6-sqlite")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libqt6sql6-psql")
# The extended description below the summary line; " ." is an empty line (CPack indents
# every line by one blank).
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION [=[Pernoa (jxtally) prints a run of consecutive numbers, one number per sheet,
at a place given in millimetres: A4 and B5 sheets, Japanese postcards,
envelopes and postal transfer forms. Layouts are laid out on a half-scale
preview, saved by name and printed through the print service (CUPS), to a
PDF file, or from the command line.
.
ペルノアは、連続した番号を一枚に一つずつ、用紙の決まった位置（ミリ単位）に
印刷するソフトです。Ａ４・Ｂ５・はがき・各種封筒・郵便振替用紙に対応して
います。レイアウトは名前を付けて保存し、プリンタやＰＤＦファイルに印刷でき、
コマンドラインからも印刷できます。]=])
include(CPack)
