# SPDX-License-Identifier: Apache-2.0
# The Debian packages, one per install component:
#   kv-client    the collector, agent_sim, manual pages, examples, README
#   libcpci0     the shared library libcpci.so.0 (runtime)
#   libcpci-dev  the static library, the shared library's link, header,
#                CMake package and cpci.pc
# Nothing depends on libcpci-dev, which depends on libcpci0 of its own
# version; each package depends on what its programs and libraries link
# dynamically, as dpkg-shlibdeps finds it. Each carries its DEP-5
# copyright file and changelog.Debian.gz in /usr/share/doc/<package>/ and
# its lintian overrides (each with its reason), installed only with the
# component (EXCLUDE_FROM_ALL), so that an install by hand gets none of them. Included by packaging.cmake before CPack.

set(KV_DEBIAN_MAINTAINER "kv_client maintainers <kv-client@example.org>" CACHE STRING
    "Maintainer of the Debian packages, as Name <address>")
if(NOT KV_DEBIAN_MAINTAINER MATCHES "^[^<>@]+ <[^<>@ ]+@[^<>@ ]+\\.[^<>@ ]+>$")
  message(FATAL_ERROR "KV_DEBIAN_MAINTAINER must read Name <address>, not '${KV_DEBIAN_MAINTAINER}'")
endif()

# The package version is the changelog's latest, as for any Debian package;
# its upstream part must be the project's version, so that a new version
# cannot be packaged without its changelog entry.
set(KV_DEBIAN_CHANGELOG ${PROJECT_SOURCE_DIR}/cmake/debian/changelog.in)
file(STRINGS ${KV_DEBIAN_CHANGELOG} KV_DEBIAN_HEADLINE REGEX "^kv-client \\(" LIMIT_COUNT 1)
if(NOT KV_DEBIAN_HEADLINE MATCHES "^kv-client \\(([^)-]+)-([^)]+)\\)")
  message(FATAL_ERROR "${KV_DEBIAN_CHANGELOG} starts with no entry 'kv-client (<version>-<revision>)'")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "The latest entry of ${KV_DEBIAN_CHANGELOG} is for ${CMAKE_MATCH_1}, "
                      "the project is ${PROJECT_VERSION}: add an entry for it")
endif()
set(CPACK_DEBIAN_PACKAGE_RELEASE ${CMAKE_MATCH_2})

# The two texts with the maintainer filled in and their licence line left
# out; the changelog compressed as Debian wants it (gzip -9n: no name, no
# time stamp).
function(kv_configure_debian_file template output)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${template})
  file(READ ${template} text)
  string(REGEX REPLACE "^# SPDX-License-Identifier: [^\n]*\n" "" text "${text}")
  file(CONFIGURE OUTPUT ${output} CONTENT "${text}" @ONLY)
endfunction()
set(KV_DEBIAN_DIR ${PROJECT_BINARY_DIR}/debian)
kv_configure_debian_file(${PROJECT_SOURCE_DIR}/cmake/debian/copyright.in ${KV_DEBIAN_DIR}/copyright)
kv_configure_debian_file(${KV_DEBIAN_CHANGELOG} ${KV_DEBIAN_DIR}/changelog.Debian)
find_program(KV_GZIP gzip REQUIRED)
execute_process(COMMAND ${KV_GZIP} -9nkf ${KV_DEBIAN_DIR}/changelog.Debian RESULT_VARIABLE KV_GZIP_STATUS)
if(NOT KV_GZIP_STATUS EQUAL 0)
  message(FATAL_ERROR "gzip -9n ${KV_DEBIAN_DIR}/changelog.Debian failed: ${KV_GZIP_STATUS}")
endif()

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL programs runtime development)
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_NAME kv-client)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libcpci0)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libcpci-dev)
# The runtime package carries the library's shlibs file (only it has a
# shared library) and the trigger that runs ldconfig; the development package
# depends on it.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY "=")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/cmake/debian/triggers)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_COMPONENT_DEVELOPMENT_DEPENDS runtime)
foreach(component programs runtime development)
  string(TOUPPER ${component} COMPONENT)
  set(package ${CPACK_DEBIAN_${COMPONENT}_PACKAGE_NAME})
  install(FILES ${KV_DEBIAN_DIR}/copyright ${KV_DEBIAN_DIR}/changelog.Debian.gz
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${component} EXCLUDE_FROM_ALL)
  # The overrides of every package, and those of this package alone when
  # it has a file of its own (lintian-overrides-<package>).
  file(READ ${PROJECT_SOURCE_DIR}/cmake/debian/lintian-overrides overrides)
  set(own ${PROJECT_SOURCE_DIR}/cmake/debian/lintian-overrides-${package})
  if(EXISTS ${own})
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${own})
    file(READ ${own} own_overrides)
    string(REGEX REPLACE "^# SPDX-License-Identifier: [^\n]*\n" "" own_overrides "${own_overrides}")
    string(APPEND overrides "${own_overrides}")
  endif()
  file(WRITE ${KV_DEBIAN_DIR}/lintian-overrides-${package} "${overrides}")
  install(FILES ${KV_DEBIAN_DIR}/lintian-overrides-${package}
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME ${package}
          COMPONENT ${component} EXCLUDE_FROM_ALL)
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${KV_DEBIAN_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SOURCE kv-client)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
# The synopsis, then the description wrapped below 80 columns.
set(CPACK_DEBIAN_PROGRAMS_DESCRIPTION "Korvane data provider for the host monitoring agent
kv_client reports on a Korvane installation to the host monitoring agent in
three attribute groups: Epoch, Epoch_All and Packet_References. The agent
starts it; for each data request it runs one of the agent's command scripts
and sends back the rows of the cache file that the script leaves.

The package also holds agent_sim, which stands in for the agent and drives a
provider over loopback, the manual pages, and an example installation with
its scripts. The provider library is in libcpci-dev.")
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "provider client library for the host monitoring agent (runtime)
cpci is the library of cp_ calls through which a provider connects to the
host monitoring agent, registers its attribute groups, receives requests and
sends data, error, event and task responses.

This package holds the shared library libcpci.so.0, which providers linked
with it need at run time.")
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION "provider client library for the host monitoring agent (development)
cpci is the library of cp_ calls through which a provider connects to the
host monitoring agent, registers its attribute groups, receives requests and
sends data, error, event and task responses.

This package holds what building a provider needs: the header <cpci/cpci.h>
(C99 and C++), the link to the shared library and the static library, a
CMake package (find_package(cpci), targets cpci::cpci and
cpci::cpci_static) and cpci.pc for pkg-config.")
