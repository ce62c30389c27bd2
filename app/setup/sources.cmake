# Sources of app/setup (target OruApp).
target_sources(OruApp PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/backup_header.h ${CMAKE_CURRENT_LIST_DIR}/backup_header.cpp
    ${CMAKE_CURRENT_LIST_DIR}/backup_search.h ${CMAKE_CURRENT_LIST_DIR}/backup_search.cpp
    ${CMAKE_CURRENT_LIST_DIR}/backup_worker.h)
