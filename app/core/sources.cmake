# Sources of app/core (target OruApp).
target_sources(OruApp PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/preference_store.h ${CMAKE_CURRENT_LIST_DIR}/preference_store.cpp
    ${CMAKE_CURRENT_LIST_DIR}/opener.h ${CMAKE_CURRENT_LIST_DIR}/opener.cpp
)
