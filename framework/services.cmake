# The page's plug-in services: file system ("fs"), paths ("path"), open
# ("shell") and the updater ("updater"), free of any window toolkit; open
# reaches the default handler through GIO only.
find_package(PkgConfig REQUIRED)
pkg_check_modules(QV_SERVICES_GIO REQUIRED IMPORTED_TARGET GLOBAL gio-2.0)
pkg_check_modules(QV_SERVICES_SODIUM REQUIRED IMPORTED_TARGET GLOBAL libsodium)
pkg_check_modules(QV_SERVICES_ARCHIVE REQUIRED IMPORTED_TARGET GLOBAL libarchive)
find_package(CURL REQUIRED)

# Semantic versions alone, for the launcher, which needs nothing else of the
# services.
add_library(qv_framework_semver STATIC ${CMAKE_CURRENT_LIST_DIR}/semver.cpp)
target_link_libraries(qv_framework_semver PUBLIC qv_framework_core qv_base)

add_library(qv_framework_services STATIC
  ${CMAKE_CURRENT_LIST_DIR}/fs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/paths.cpp
  ${CMAKE_CURRENT_LIST_DIR}/open.cpp
  ${CMAKE_CURRENT_LIST_DIR}/minisign.cpp
  ${CMAKE_CURRENT_LIST_DIR}/updater.cpp
  ${CMAKE_CURRENT_LIST_DIR}/updater_archive.cpp
  ${CMAKE_CURRENT_LIST_DIR}/updater_download.cpp
  ${CMAKE_CURRENT_LIST_DIR}/updater_install.cpp
  ${CMAKE_CURRENT_LIST_DIR}/updater_manifest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/updater_signature.cpp)
target_link_libraries(qv_framework_services
  PUBLIC qv_framework_core qv_base qv_framework_semver qv_framework_process
  PRIVATE PkgConfig::QV_SERVICES_GIO PkgConfig::QV_SERVICES_SODIUM PkgConfig::QV_SERVICES_ARCHIVE CURL::libcurl)
