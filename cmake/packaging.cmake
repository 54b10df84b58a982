# Install layout (GNUInstallDirs) and the Debian packages (CPack DEB), included last by the top
# CMakeLists so that every target exists.
#   bin/                      vnd-server, vnd-host
#   lib/vnd08500/             the shared libraries, the screen package (private to the programs)
#   share/vnd08500/reports/   report definitions
#   lib/systemd/system/, /etc/vnd08500/   the service and its settings (server package)
# Packages: vnd08500-common (libraries both programs use), vnd08500-server, vnd08500-host.
include(GNUInstallDirs)
set(VND_PKGLIBDIR lib/vnd08500)
set(VND_PKGDATADIR ${CMAKE_INSTALL_DATADIR}/vnd08500)

set(vnd_common_libs frame_data frame_db frame_net vnd_schema vnd_server)
set(vnd_host_libs frame_lib frame_ui vnd_host_core Pkg_vnd08500)
foreach(lib IN LISTS vnd_common_libs vnd_host_libs)
  if(TARGET ${lib})
    # The libraries find each other beside themselves wherever the tree is unpacked.
    set_target_properties(${lib} PROPERTIES INSTALL_RPATH "$ORIGIN")
  endif()
endforeach()
foreach(exe vnd-server vnd-host)
  if(TARGET ${exe})
    set_target_properties(${exe} PROPERTIES INSTALL_RPATH "$ORIGIN/../${VND_PKGLIBDIR}")
  endif()
endforeach()

install(TARGETS ${vnd_common_libs} LIBRARY DESTINATION ${VND_PKGLIBDIR} NAMELINK_SKIP COMPONENT common)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/debian/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/vnd08500-common COMPONENT common)

install(TARGETS vnd-server RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT server)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/vnd-server.service ${CMAKE_SOURCE_DIR}/packaging/vnd-server@.service
        DESTINATION lib/systemd/system COMPONENT server)
# /etc even when the prefix is /usr (the package's prefix); a test install under a temporary
# prefix gets PREFIX/etc.
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(vnd_etc /etc/vnd08500)
else()
  set(vnd_etc ${CMAKE_INSTALL_SYSCONFDIR}/vnd08500)
endif()
install(FILES ${CMAKE_SOURCE_DIR}/packaging/vnd-server.env DESTINATION ${vnd_etc}
        PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ COMPONENT server)
install(FILES ${CMAKE_SOURCE_DIR}/docs/admin.md ${CMAKE_SOURCE_DIR}/docs/security.md ${CMAKE_SOURCE_DIR}/packaging/debian/copyright
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/vnd08500-server COMPONENT server)

if(TARGET vnd-host)
  install(TARGETS vnd-host RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT host)
  install(TARGETS ${vnd_host_libs} LIBRARY DESTINATION ${VND_PKGLIBDIR} NAMELINK_SKIP COMPONENT host)
  install(DIRECTORY ${CMAKE_SOURCE_DIR}/resources/reports/ DESTINATION ${VND_PKGDATADIR}/reports COMPONENT host)
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/debian/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/vnd08500-host COMPONENT host)
endif()

# Debian's changelog, compressed as policy wants, in every package's doc folder.
configure_file(${CMAKE_SOURCE_DIR}/packaging/debian/changelog.in ${CMAKE_BINARY_DIR}/packaging/changelog @ONLY)
execute_process(COMMAND gzip -9nkf ${CMAKE_BINARY_DIR}/packaging/changelog)
foreach(c common server host)
  install(FILES ${CMAKE_BINARY_DIR}/packaging/changelog.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/vnd08500-${c} COMPONENT ${c})
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vnd08500)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "VND08500 developers")
set(CPACK_PACKAGE_CONTACT "VND08500 developers <vnd08500-dev@example.com>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL common server)
if(TARGET vnd-host)
  list(APPEND CPACK_COMPONENTS_ALL host)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The programs' own libraries are found in the build tree, not in another package.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/lib)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
set(CPACK_DEBIAN_COMMON_PACKAGE_NAME vnd08500-common)
set(CPACK_DEBIAN_SERVER_PACKAGE_NAME vnd08500-server)
set(CPACK_DEBIAN_HOST_PACKAGE_NAME vnd08500-host)
set(CPACK_DEBIAN_COMMON_DESCRIPTION "VND08500 shared libraries\nThe data, database, network and server libraries that vnd-server and\nvnd-host use.")
set(CPACK_DEBIAN_SERVER_DESCRIPTION "VND08500 application server\nvnd-server serves the point-of-sale parameter module's remote objects\nover HTTP on SQLite or PostgreSQL, with a systemd service, schema\nmigrations, backup and restore.")
set(CPACK_DEBIAN_HOST_DESCRIPTION "VND08500 desktop host and screens\nvnd-host loads the point-of-sale parameter screens; by default it runs\nits own server in-process on a local data file.")
set(CPACK_DEBIAN_SERVER_PACKAGE_DEPENDS "vnd08500-common (= ${PROJECT_VERSION}), adduser")
set(CPACK_DEBIAN_HOST_PACKAGE_DEPENDS "vnd08500-common (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_SERVER_PACKAGE_SUGGESTS "postgresql-client, haproxy")
configure_file(${CMAKE_SOURCE_DIR}/packaging/debian/server.postinst ${CMAKE_BINARY_DIR}/packaging/server/postinst COPYONLY)
configure_file(${CMAKE_SOURCE_DIR}/packaging/debian/server.prerm ${CMAKE_BINARY_DIR}/packaging/server/prerm COPYONLY)
configure_file(${CMAKE_SOURCE_DIR}/packaging/debian/server.postrm ${CMAKE_BINARY_DIR}/packaging/server/postrm COPYONLY)
file(WRITE ${CMAKE_BINARY_DIR}/packaging/server/conffiles "/etc/vnd08500/vnd-server.env\n")
set(CPACK_DEBIAN_SERVER_PACKAGE_CONTROL_EXTRA
    ${CMAKE_BINARY_DIR}/packaging/server/postinst ${CMAKE_BINARY_DIR}/packaging/server/prerm
    ${CMAKE_BINARY_DIR}/packaging/server/postrm ${CMAKE_BINARY_DIR}/packaging/server/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
