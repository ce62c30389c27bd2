# Sources of app/shell, the kit (target OruApp), by folder.
set(_shell_parts
    # The small pieces views are made of: pressables, buttons and their grounds, the switch, progress, spinner,
    # avatar, a busy button's spinner, the wizard's step dots, the password field.
    controls/press controls/round_button controls/oru_switch controls/soft_button controls/accent_button
    controls/rounded_fill controls/big_button controls/text_pill controls/thin_progress controls/thin_scroll_bar
    controls/decided_box controls/loader controls/avatar controls/btn_spinner controls/step_dots
    controls/secret_field
    # The rows settings pages are built from, a sub-page's header, a summary's row and a form's error line.
    rows/sub_page_header rows/nav_row rows/settings_rows rows/done_row rows/step_error_line
    # Placing and fading views, and a body made again when what it shows changes.
    layout/flow_layout layout/layout_hold layout/foot_fade layout/opacity layout/row_stack layout/remade_body
    # The glass ground, shadows, modal layers, dialogs and toasts.
    glass/glass_paint glass/shadow glass/overlay_layer glass/shell_toast glass/glass_modal glass/glass_dialog
    glass/form_dialog_card glass/window_dialog
    # Colours, themes, fonts, text, icons and the system's appearance.
    look/fonts look/look look/oru_text look/themes look/shell_theme look/system_appearance look/glass_form_theme
    look/oru_icons look/app_icon
    # Keyboard focus and what assistive technology is told.
    focus/accessibility focus/focus_ring focus/focus_order focus/focus_landing focus/keys_kept
    # The dashboard's tiles and cards, the tinted cards and the card of a wizard step.
    cards/tile cards/status_dot cards/status_card cards/stat_row cards/today_card cards/update_card
    cards/away_row cards/account_chip cards/tinted_card cards/step_card
    # The shell round each engine's content: environment, page storage, view-model reading, activity.
    frame/shell_app frame/shell_environment frame/page_storage frame/vm_reader frame/activity_reporter
)
foreach(_f ${_shell_parts})
    target_sources(OruApp PRIVATE ${CMAKE_CURRENT_LIST_DIR}/${_f}.h ${CMAKE_CURRENT_LIST_DIR}/${_f}.cpp)
endforeach()
