# Sources of app/setup (target OruApp).
target_sources(OruApp PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/backup_header.h ${CMAKE_CURRENT_LIST_DIR}/backup_header.cpp
    ${CMAKE_CURRENT_LIST_DIR}/backup_search.h ${CMAKE_CURRENT_LIST_DIR}/backup_search.cpp
    ${CMAKE_CURRENT_LIST_DIR}/backup_worker.h
    ${CMAKE_CURRENT_LIST_DIR}/markdown_chars.h
    ${CMAKE_CURRENT_LIST_DIR}/markdown_blocks.h ${CMAKE_CURRENT_LIST_DIR}/markdown_blocks.cpp
    ${CMAKE_CURRENT_LIST_DIR}/markdown_math.h ${CMAKE_CURRENT_LIST_DIR}/markdown_math.cpp
    ${CMAKE_CURRENT_LIST_DIR}/markdown_inline.h ${CMAKE_CURRENT_LIST_DIR}/markdown_inline.cpp
    ${CMAKE_CURRENT_LIST_DIR}/markdown_style.h ${CMAKE_CURRENT_LIST_DIR}/markdown_style.cpp
    ${CMAKE_CURRENT_LIST_DIR}/markdown_chip.h ${CMAKE_CURRENT_LIST_DIR}/markdown_chip.cpp
    ${CMAKE_CURRENT_LIST_DIR}/markdown_text_view.h ${CMAKE_CURRENT_LIST_DIR}/markdown_text_view.cpp
    ${CMAKE_CURRENT_LIST_DIR}/markdown_lite.h ${CMAKE_CURRENT_LIST_DIR}/markdown_lite.cpp
    ${CMAKE_CURRENT_LIST_DIR}/pairing_client.h ${CMAKE_CURRENT_LIST_DIR}/pairing_client.cpp
    ${CMAKE_CURRENT_LIST_DIR}/pairing_session.h ${CMAKE_CURRENT_LIST_DIR}/pairing_session.cpp
    ${CMAKE_CURRENT_LIST_DIR}/pairing_display.h ${CMAKE_CURRENT_LIST_DIR}/pairing_display.cpp
    ${CMAKE_CURRENT_LIST_DIR}/code_ring.h ${CMAKE_CURRENT_LIST_DIR}/code_ring.cpp
    ${CMAKE_CURRENT_LIST_DIR}/qr_code_view.h ${CMAKE_CURRENT_LIST_DIR}/qr_code_view.cpp
    ${CMAKE_CURRENT_LIST_DIR}/login_result_value.h
    ${CMAKE_CURRENT_LIST_DIR}/recovery_dialog.h ${CMAKE_CURRENT_LIST_DIR}/recovery_dialog.cpp
    ${CMAKE_CURRENT_LIST_DIR}/recovery_code_card.h ${CMAKE_CURRENT_LIST_DIR}/recovery_code_card.cpp
    ${CMAKE_CURRENT_LIST_DIR}/password_changed_dialog.h ${CMAKE_CURRENT_LIST_DIR}/password_changed_dialog.cpp
)
