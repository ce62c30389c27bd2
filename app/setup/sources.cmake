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
    ${CMAKE_CURRENT_LIST_DIR}/setup_backend.h ${CMAKE_CURRENT_LIST_DIR}/setup_backend.cpp
    ${CMAKE_CURRENT_LIST_DIR}/disk_encryption.h ${CMAKE_CURRENT_LIST_DIR}/disk_encryption.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wizard_state.h ${CMAKE_CURRENT_LIST_DIR}/wizard_state.cpp
    ${CMAKE_CURRENT_LIST_DIR}/step_card.h ${CMAKE_CURRENT_LIST_DIR}/step_card.cpp
    ${CMAKE_CURRENT_LIST_DIR}/setup_wizard.h ${CMAKE_CURRENT_LIST_DIR}/setup_wizard.cpp
    ${CMAKE_CURRENT_LIST_DIR}/new_household_steps.cpp ${CMAKE_CURRENT_LIST_DIR}/later_steps.cpp
    ${CMAKE_CURRENT_LIST_DIR}/model_progress.h ${CMAKE_CURRENT_LIST_DIR}/model_progress.cpp
    ${CMAKE_CURRENT_LIST_DIR}/pair_panel.h ${CMAKE_CURRENT_LIST_DIR}/pair_panel.cpp
    ${CMAKE_CURRENT_LIST_DIR}/at_a_glance.h ${CMAKE_CURRENT_LIST_DIR}/at_a_glance.cpp
    ${CMAKE_CURRENT_LIST_DIR}/legal_text_dialog.h ${CMAKE_CURRENT_LIST_DIR}/legal_text_dialog.cpp
    ${CMAKE_CURRENT_LIST_DIR}/update_terms_gate.h ${CMAKE_CURRENT_LIST_DIR}/update_terms_gate.cpp
    ${CMAKE_CURRENT_LIST_DIR}/privacy_choices_form.h ${CMAKE_CURRENT_LIST_DIR}/privacy_choices_form.cpp
    ${CMAKE_CURRENT_LIST_DIR}/privacy_notice_gate.h ${CMAKE_CURRENT_LIST_DIR}/privacy_notice_gate.cpp
    ${CMAKE_CURRENT_LIST_DIR}/file_vault_nudge.h ${CMAKE_CURRENT_LIST_DIR}/file_vault_nudge.cpp
    ${CMAKE_CURRENT_LIST_DIR}/login_result_value.h
    ${CMAKE_CURRENT_LIST_DIR}/recovery_dialog.h ${CMAKE_CURRENT_LIST_DIR}/recovery_dialog.cpp
    ${CMAKE_CURRENT_LIST_DIR}/recovery_code_card.h ${CMAKE_CURRENT_LIST_DIR}/recovery_code_card.cpp
    ${CMAKE_CURRENT_LIST_DIR}/password_changed_dialog.h ${CMAKE_CURRENT_LIST_DIR}/password_changed_dialog.cpp
)
