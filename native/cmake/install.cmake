# What a release installs (`cmake --install <build> [--prefix <prefix>]`, DESTDIR honoured), by the
# freedesktop conventions: the launcher in bin/, its desktop entry in share/applications/ and its
# monogram in the hicolor icon theme, both under the entry's id. Nothing of the tests, the tools or
# the demo.
if(NOT TARGET morvane-launcher)
  return()
endif()
include(GNUInstallDirs)

# The entry's id: the shard's domain reversed, then the launcher's bundle identifier.
set(MORVANE_DESKTOP_ID pl.morvane.MorvaneLauncher)

install(TARGETS morvane-launcher RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
foreach(size 32 512)
  install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/icons/icon-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME ${MORVANE_DESKTOP_ID}.png)
endforeach()
# The entry names the installed program by its whole path, which is known only when installing.
# (Bracketed values: the install script takes the paths as they are.)
install(CODE "
  set(MORVANE_DESKTOP_ID [==[${MORVANE_DESKTOP_ID}]==])
  set(MORVANE_DESKTOP_PROGRAM [==[${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:morvane-launcher>]==])
  set(MORVANE_DESKTOP_FOLDER [==[${CMAKE_INSTALL_DATADIR}/applications]==])
  set(MORVANE_DESKTOP_STAGING [==[${CMAKE_CURRENT_BINARY_DIR}/desktop-entry]==])
  include([==[${CMAKE_CURRENT_LIST_DIR}/install/desktop_entry.cmake]==])
")
