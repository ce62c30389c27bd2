# Sources of app/setup (target OruApp).
target_sources(OruApp PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/backup_header.h ${CMAKE_CURRENT_LIST_DIR}/backup_header.cpp
    ${CMAKE_CURRENT_LIST_DIR}/backup_search.h ${CMAKE_CURRENT_LIST_DIR}/backup_search.cpp
    ${CMAKE_CURRENT_LIST_DIR}/backup_worker.h
    ${CMAKE_CURRENT_LIST_DIR}/setup_backend.h ${CMAKE_CURRENT_LIST_DIR}/setup_backend.cpp
    ${CMAKE_CURRENT_LIST_DIR}/disk_encryption.h ${CMAKE_CURRENT_LIST_DIR}/disk_encryption.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wizard_state.h ${CMAKE_CURRENT_LIST_DIR}/wizard_state.cpp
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
    ${CMAKE_CURRENT_LIST_DIR}/account/login_result_value.h
    ${CMAKE_CURRENT_LIST_DIR}/account/recovery_dialog.h ${CMAKE_CURRENT_LIST_DIR}/account/recovery_dialog.cpp
    ${CMAKE_CURRENT_LIST_DIR}/account/recovery_code_card.h ${CMAKE_CURRENT_LIST_DIR}/account/recovery_code_card.cpp
    ${CMAKE_CURRENT_LIST_DIR}/account/password_changed_dialog.h ${CMAKE_CURRENT_LIST_DIR}/account/password_changed_dialog.cpp
)
