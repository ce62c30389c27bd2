# Sources of app/pages (target OruApp). Every file pair in the folder belongs to the library, so a page only
# adds its own files (and one line in the page registry).
file(GLOB _pages_files CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.h ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
target_sources(OruApp PRIVATE ${_pages_files})
