# SPDX-License-Identifier: Apache-2.0
# The programs, their manual pages and the examples, installed beside the
# library (cmake --install), and the Debian package of all of it (cpack, or
# `make package`). Included by the top-level CMakeLists.txt after the
# targets are defined.
set(KV_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/kv-client)

if(TARGET kv_client)
  install(TARGETS kv_client RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
if(TARGET agent_sim)
  install(TARGETS agent_sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
install(FILES man/kv_client.1 man/agent_sim.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES README.md DESTINATION ${KV_DOC_DIR})
# The example installation with its scripts (modes kept), the demo's
# commands and the example provider; make_installation.sh makes a writable
# copy to run on. run_demo.sh runs from a build folder and stays out.
install(DIRECTORY examples/ DESTINATION ${KV_DOC_DIR}/examples USE_SOURCE_PERMISSIONS
        PATTERN run_demo.sh EXCLUDE)

# One package with everything: the collector and the simulator, the library
# with its header and package files, the manual pages and the examples: a
# Debian package, or for Windows a zip. The Debian package depends on what
# the programs link dynamically, as dpkg-shlibdeps finds them; the static
# library needs nothing at run time. The Windows programs are linked
# statically and need nothing beside them.
set(CPACK_PACKAGE_NAME kv-client)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "kv_client")
set(CPACK_PACKAGE_CONTACT "kv_client maintainers <root@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Korvane data provider for the host monitoring agent, with its simulator and library")
set(CPACK_PACKAGE_DESCRIPTION
    "kv_client reports on a Korvane installation to the host monitoring agent in the attribute groups Epoch, Epoch_All and Packet_References. The package also holds agent_sim, which stands in for the agent, and cpci, the provider client library (static library, header, CMake package and pkg-config file) with an example provider.")
set(CPACK_STRIP_FILES ON)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION admin)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
endif()
include(CPack)
