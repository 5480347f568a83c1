# Child processes: posix_spawn of an absolute path, no toolkit. The filter
# program runner in src/commands starts its child through it.
add_library(qv_framework_process STATIC ${CMAKE_CURRENT_LIST_DIR}/process.cpp)
target_include_directories(qv_framework_process PUBLIC ${CMAKE_CURRENT_LIST_DIR}/..)
target_link_libraries(qv_framework_process PUBLIC qv_base)
