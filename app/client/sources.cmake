# Sources of app/client (target OruApp).
target_sources(OruApp PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/iso_date.h ${CMAKE_CURRENT_LIST_DIR}/iso_date.cpp
)
