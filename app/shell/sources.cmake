# Sources of app/shell (target OruApp).
set(_shell_files
    fonts
    look oru_text themes shell_environment shell_theme glass_form_theme
    oru_icons loader opacity shadow accessibility
    press round_button oru_switch avatar tile glass_paint app_icon activity_reporter thin_progress
    vm_reader overlay_layer shell_toast glass_modal glass_dialog soft_button accent_button
    sub_page_header nav_row settings_rows flow_layout
    status_dot status_card stat_row today_card update_card away_row big_button
    system_appearance page_storage shell_app form_dialog_card window_dialog
    account_chip
    decided_box focus_ring focus_order text_pill layout_hold foot_fade thin_scroll_bar
)
foreach(_f ${_shell_files})
    target_sources(OruApp PRIVATE ${CMAKE_CURRENT_LIST_DIR}/${_f}.h ${CMAKE_CURRENT_LIST_DIR}/${_f}.cpp)
endforeach()
