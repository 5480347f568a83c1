# The window host (GTK 3 + WebKitGTK 4.1, in gtk_webkit_host.cpp only), the
# bridge, permissions, asset table and context; the build steps that render
# the icon and embed the configuration and the page build; the application.
# The fuzz tree has no use for the window or its build steps.
if(NOT QV_FUZZ)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(QV_BROTLI REQUIRED IMPORTED_TARGET GLOBAL libbrotlidec libbrotlienc)
  pkg_check_modules(QV_GLIB REQUIRED IMPORTED_TARGET GLOBAL glib-2.0)
  pkg_check_modules(QV_WEBKIT REQUIRED IMPORTED_TARGET GLOBAL gtk+-3.0 webkit2gtk-4.1)
  pkg_check_modules(QV_EGL REQUIRED IMPORTED_TARGET GLOBAL egl)
  pkg_check_modules(QV_RSVG REQUIRED IMPORTED_TARGET librsvg-2.0 cairo)

  # Everything but the toolkit: tests use it without a window.
  add_library(qv_framework_base STATIC
    ${CMAKE_CURRENT_LIST_DIR}/assets.cpp
    ${CMAKE_CURRENT_LIST_DIR}/bridge.cpp
    ${CMAKE_CURRENT_LIST_DIR}/canvas_drawing.cpp
    ${CMAKE_CURRENT_LIST_DIR}/context.cpp
    ${CMAKE_CURRENT_LIST_DIR}/permissions.cpp)
  target_link_libraries(qv_framework_base PUBLIC qv_framework_core qv_base PkgConfig::QV_BROTLI)

  # The builder with both backends: the window and the headless one.
  add_library(qv_framework_host STATIC
    ${CMAKE_CURRENT_LIST_DIR}/host.cpp
    ${CMAKE_CURRENT_LIST_DIR}/headless_host.cpp
    ${CMAKE_CURRENT_LIST_DIR}/gtk_webkit_host.cpp)
  target_link_libraries(qv_framework_host PUBLIC qv_framework_base PRIVATE PkgConfig::QV_WEBKIT PkgConfig::QV_EGL)

  # Build steps. Under the sanitizers the tools run with leak checks off: the
  # rendering libraries keep caches for the life of the process.
  set(QV_TOOLS_DIR ${CMAKE_SOURCE_DIR}/tools)
  add_executable(qv-render-icon ${QV_TOOLS_DIR}/render-icon/main.cpp)
  target_link_libraries(qv-render-icon PRIVATE PkgConfig::QV_RSVG)
  add_executable(qv-gen-context ${QV_TOOLS_DIR}/gen-context/main.cpp)
  target_link_libraries(qv-gen-context PRIVATE qv_framework_base PkgConfig::QV_GLIB PkgConfig::QV_BROTLI)

  set(QV_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
  file(MAKE_DIRECTORY ${QV_GENERATED_DIR})
  set(QV_ICON_SVG ${CMAKE_SOURCE_DIR}/icons/jvx-analyzer.svg)
  set(QV_ICON_RGBA ${QV_GENERATED_DIR}/jvx-analyzer.rgba)
  set(QV_ICON_PNG ${QV_GENERATED_DIR}/jvx-analyzer.png)
  set(QV_ICON_ICO ${QV_GENERATED_DIR}/jvx-analyzer.ico)
  add_custom_command(
    OUTPUT ${QV_ICON_RGBA} ${QV_ICON_PNG} ${QV_ICON_ICO}
    COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
            $<TARGET_FILE:qv-render-icon> ${QV_ICON_SVG} 256 ${QV_ICON_RGBA} ${QV_ICON_PNG} ${QV_ICON_ICO}
    DEPENDS qv-render-icon ${QV_ICON_SVG}
    COMMENT "Rendering the application icon")
  # Copies the rendered icon over the committed ones in icons/ after the SVG
  # changed: cmake --build <tree> --target qv_refresh_icons
  add_custom_target(qv_refresh_icons
    COMMAND ${CMAKE_COMMAND} -E copy ${QV_ICON_PNG} ${CMAKE_SOURCE_DIR}/icons/jvx-analyzer.png
    COMMAND ${CMAKE_COMMAND} -E copy ${QV_ICON_ICO} ${CMAKE_SOURCE_DIR}/icons/jvx-analyzer.ico
    DEPENDS ${QV_ICON_PNG} ${QV_ICON_ICO})

  # The page must be built first (npm ci && npm run build in ui/); the depfile
  # names every file of the build, so a new page build re-embeds it.
  set(QV_CONFIG_FILE ${CMAKE_SOURCE_DIR}/app.conf.json)
  set(QV_CONTEXT_CPP ${QV_GENERATED_DIR}/app_context.cpp)
  add_custom_command(
    OUTPUT ${QV_CONTEXT_CPP}
    COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
            $<TARGET_FILE:qv-gen-context> ${QV_CONFIG_FILE} ${QV_ICON_RGBA} 256 ${QV_CONTEXT_CPP}
            ${QV_GENERATED_DIR}/app_context.d
    DEPENDS qv-gen-context ${QV_CONFIG_FILE} ${QV_ICON_RGBA}
    DEPFILE ${QV_GENERATED_DIR}/app_context.d
    COMMENT "Embedding the configuration and the page build")
  add_library(qv_app_context STATIC ${QV_CONTEXT_CPP})
  target_link_libraries(qv_app_context PUBLIC qv_framework_base)

  add_executable(qv-jvx-analyzer ${QV_SRC_DIR}/main.cpp)
  target_link_libraries(qv-jvx-analyzer PRIVATE qv_lib qv_framework_host qv_framework_services qv_app_context)
endif()
