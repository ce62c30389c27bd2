# Sources of app/markdown, the markdown engine (target OruApp).
target_sources(OruApp PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/markdown_chars.h
    ${CMAKE_CURRENT_LIST_DIR}/markdown_blocks.h ${CMAKE_CURRENT_LIST_DIR}/markdown_blocks.cpp
    ${CMAKE_CURRENT_LIST_DIR}/markdown_math.h ${CMAKE_CURRENT_LIST_DIR}/markdown_math.cpp
    ${CMAKE_CURRENT_LIST_DIR}/markdown_inline.h ${CMAKE_CURRENT_LIST_DIR}/markdown_inline.cpp
    ${CMAKE_CURRENT_LIST_DIR}/markdown_style.h ${CMAKE_CURRENT_LIST_DIR}/markdown_style.cpp
    ${CMAKE_CURRENT_LIST_DIR}/markdown_chip.h ${CMAKE_CURRENT_LIST_DIR}/markdown_chip.cpp
    ${CMAKE_CURRENT_LIST_DIR}/markdown_text_view.h ${CMAKE_CURRENT_LIST_DIR}/markdown_text_view.cpp
    ${CMAKE_CURRENT_LIST_DIR}/markdown_lite.h ${CMAKE_CURRENT_LIST_DIR}/markdown_lite.cpp
)
