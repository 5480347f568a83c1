# The window host (GTK 3 + WebKitGTK 4.1, in gtk_webkit_host.cpp only), the
# bridge with its relay, message reader, events and answer forms,
# permissions, asset table and context. The fuzz tree has no use for
# the window.
if(NOT QV_FUZZ)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(QV_BROTLI REQUIRED IMPORTED_TARGET GLOBAL libbrotlidec libbrotlienc)
  pkg_check_modules(QV_GLIB REQUIRED IMPORTED_TARGET GLOBAL glib-2.0)
  pkg_check_modules(QV_WEBKIT REQUIRED IMPORTED_TARGET GLOBAL gtk+-3.0 webkit2gtk-4.1)
  pkg_check_modules(QV_EGL REQUIRED IMPORTED_TARGET GLOBAL egl)

  # Everything but the toolkit: tests use it without a window.
  add_library(qv_framework_base STATIC
    ${CMAKE_CURRENT_LIST_DIR}/assets.cpp
    ${CMAKE_CURRENT_LIST_DIR}/bridge.cpp
    ${CMAKE_CURRENT_LIST_DIR}/canvas_drawing.cpp
    ${CMAKE_CURRENT_LIST_DIR}/context.cpp
    ${CMAKE_CURRENT_LIST_DIR}/delivery_batch.cpp
    ${CMAKE_CURRENT_LIST_DIR}/events.cpp
    ${CMAKE_CURRENT_LIST_DIR}/message.cpp
    ${CMAKE_CURRENT_LIST_DIR}/message_reader.cpp
    ${CMAKE_CURRENT_LIST_DIR}/permissions.cpp
    ${CMAKE_CURRENT_LIST_DIR}/relay.cpp
    ${CMAKE_CURRENT_LIST_DIR}/reply_codec.cpp
    ${CMAKE_CURRENT_LIST_DIR}/script_heap.cpp)
  target_link_libraries(qv_framework_base PUBLIC qv_framework_core qv_base PkgConfig::QV_BROTLI)

  # The builder with both backends: the window and the headless one.
  add_library(qv_framework_host STATIC
    ${CMAKE_CURRENT_LIST_DIR}/host.cpp
    ${CMAKE_CURRENT_LIST_DIR}/headless_host.cpp
    ${CMAKE_CURRENT_LIST_DIR}/gtk_webkit_host.cpp)
  target_link_libraries(qv_framework_host PUBLIC qv_framework_base PRIVATE PkgConfig::QV_WEBKIT PkgConfig::QV_EGL)
endif()
