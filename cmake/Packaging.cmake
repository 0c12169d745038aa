# What an install carries besides the programs: the manual pages, the
# AppStream metainfo, the copyright and changelog a Debian package keeps in
# its documentation folder; and the Debian package of the whole install,
# made by CPack (package.sh; `cpack` in a build folder).

# Where the project is published: the metainfo's homepage, and its
# screenshots (docs/ of the source) below it.
set(PELKORIN_HOMEPAGE "https://pelkorin.example" CACHE STRING
  "The project's homepage, where docs/screenshot.png is published below")
set(PELKORIN_APPSTREAM_ID org.brevikstad.pelkorin)
set(CPACK_PACKAGE_CONTACT "Pelkorin developers <maintainers@users.noreply.c-seed-9fb54296.example>")

# The build's date, for the changelog: SOURCE_DATE_EPOCH when it is set
# (package.sh sets it to the last commit's), so that two builds of one
# commit make the same package.
string(TIMESTAMP PELKORIN_BUILD_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)

set(pelkorin_docdir "${CMAKE_INSTALL_DATADIR}/doc/pelkorin")
set(pelkorin_staged "${CMAKE_BINARY_DIR}/packaging")
configure_file(${CMAKE_CURRENT_LIST_DIR}/pelkorin.metainfo.xml.in
  ${pelkorin_staged}/${PELKORIN_APPSTREAM_ID}.metainfo.xml @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/changelog.in ${pelkorin_staged}/changelog @ONLY)
# The copyright in Debian's machine-readable form, its licence text taken
# from LICENSE (a blank line there is a "." here).
file(READ ${CMAKE_SOURCE_DIR}/LICENSE licence)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)" _ "${licence}")
set(holder "${CMAKE_MATCH_1}")
string(REGEX REPLACE "^MIT License\n\n[^\n]*\n\n" "" licence "${licence}")
string(STRIP "${licence}" licence)
string(REPLACE "\n\n" "\n.\n" licence "${licence}")
string(REPLACE "\n" "\n " licence "${licence}")
file(WRITE ${pelkorin_staged}/copyright
  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
  "Upstream-Name: Pelkorin\n\n"
  "Files: *\nCopyright: ${holder}\nLicense: Expat\n ${licence}\n")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/LICENSE)

# Manual pages and the changelog are kept compressed, as man and Debian's
# documentation folder keep them; without a time or name in the header, so
# that two builds make the same bytes.
find_program(PELKORIN_GZIP gzip)
set(man_pages tracker-run.1 pelkorin-history.1 Pelkorin.1)
set(compressed)
foreach(file IN LISTS man_pages ITEMS changelog)
  if(file STREQUAL "changelog")
    set(from ${pelkorin_staged}/changelog)
  else()
    set(from ${CMAKE_SOURCE_DIR}/man/${file})
  endif()
  if(PELKORIN_GZIP)
    add_custom_command(OUTPUT ${pelkorin_staged}/${file}.gz
      COMMAND ${PELKORIN_GZIP} -9nc ${from} > ${pelkorin_staged}/${file}.gz
      DEPENDS ${from} VERBATIM)
    list(APPEND compressed ${pelkorin_staged}/${file}.gz)
  else()
    configure_file(${from} ${pelkorin_staged}/${file} COPYONLY)
  endif()
endforeach()
add_custom_target(pelkorin_documents ALL DEPENDS ${compressed})
set(gz "")
if(PELKORIN_GZIP)
  set(gz ".gz")
endif()
list(TRANSFORM man_pages PREPEND ${pelkorin_staged}/)
list(TRANSFORM man_pages APPEND "${gz}")
install(FILES ${man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${pelkorin_staged}/${PELKORIN_APPSTREAM_ID}.metainfo.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${pelkorin_staged}/copyright ${pelkorin_staged}/changelog${gz}
  DESTINATION ${pelkorin_docdir})

# The Debian package: what `cmake --install` puts below /usr, with the
# dependencies dpkg-shlibdeps finds for the programs and libraries.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pelkorin)
set(CPACK_PACKAGE_VENDOR Brevikstad)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "editor of the ID3v1 tags and Song attributes of MP3 files")
set(CPACK_PACKAGE_DESCRIPTION "\
Select MP3 files in a file manager and open them with Pelkorin: one
window shows, for the current file, its ID3v1 tag on the left and its five
Song attributes (Title, Artist, Album, Year, Comment, kept as extended
attributes beside the file's data) on the right. Fields are copied across
one at a time or all five, to one file or, in ALL mode, to every file in
turn. A save writes only the fields that were changed, and can be undone
with pelkorin-history.
.
The package has the editor's window (tracker-run), its journal of saves
(pelkorin-history), a desktop entry and the item for the context menus of
pcmanfm, Nemo and Dolphin.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_PREFIX /usr)
# The entries name the installed programs by the prefix installed to: the
# package's, not the folder CPack stages it in.
set(CPACK_SET_DESTDIR ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
  GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${PELKORIN_HOMEPAGE}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt shows no window without its platform plugins; GIO and libcanberra are
# loaded only when needed (Play, the bell's sound), so dpkg-shlibdeps does
# not see them.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libcanberra0, sound-theme-freedesktop")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
