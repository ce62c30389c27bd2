# Sources of app/windows (target OruApp). Every file pair in the folder belongs to the library, so windows
# built side by side never edit one shared list.
file(GLOB _windows_files CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.h ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
target_sources(OruApp PRIVATE ${_windows_files})
