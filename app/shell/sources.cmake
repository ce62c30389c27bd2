# Sources of app/shell (target OruApp).
target_sources(OruApp PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/fonts.h ${CMAKE_CURRENT_LIST_DIR}/fonts.cpp
)
