# Sources of app/core (target OruApp).
target_sources(OruApp PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/preference_store.h ${CMAKE_CURRENT_LIST_DIR}/preference_store.cpp
    ${CMAKE_CURRENT_LIST_DIR}/opener.h ${CMAKE_CURRENT_LIST_DIR}/opener.cpp
    ${CMAKE_CURRENT_LIST_DIR}/desktop_opener.h ${CMAKE_CURRENT_LIST_DIR}/desktop_opener.cpp
    ${CMAKE_CURRENT_LIST_DIR}/hub_client.h ${CMAKE_CURRENT_LIST_DIR}/hub_client.cpp
    ${CMAKE_CURRENT_LIST_DIR}/activity_relay.h ${CMAKE_CURRENT_LIST_DIR}/activity_relay.cpp
    ${CMAKE_CURRENT_LIST_DIR}/host_channels.h ${CMAKE_CURRENT_LIST_DIR}/host_facilities.h
    ${CMAKE_CURRENT_LIST_DIR}/number_text.h ${CMAKE_CURRENT_LIST_DIR}/number_text.cpp
    ${CMAKE_CURRENT_LIST_DIR}/update_wording.h ${CMAKE_CURRENT_LIST_DIR}/update_wording.cpp
    ${CMAKE_CURRENT_LIST_DIR}/health.h ${CMAKE_CURRENT_LIST_DIR}/health.cpp
    ${CMAKE_CURRENT_LIST_DIR}/mac_notices.h ${CMAKE_CURRENT_LIST_DIR}/mac_notices.cpp
    ${CMAKE_CURRENT_LIST_DIR}/command_runner.h ${CMAKE_CURRENT_LIST_DIR}/command_runner.cpp
    ${CMAKE_CURRENT_LIST_DIR}/child_process.h ${CMAKE_CURRENT_LIST_DIR}/child_process.cpp
    ${CMAKE_CURRENT_LIST_DIR}/launch_proof.h ${CMAKE_CURRENT_LIST_DIR}/launch_proof.cpp
    ${CMAKE_CURRENT_LIST_DIR}/regular_file.h ${CMAKE_CURRENT_LIST_DIR}/regular_file.cpp
    ${CMAKE_CURRENT_LIST_DIR}/local_server.h ${CMAKE_CURRENT_LIST_DIR}/local_server.cpp
    ${CMAKE_CURRENT_LIST_DIR}/bounded_wait.h ${CMAKE_CURRENT_LIST_DIR}/bounded_wait.cpp
    ${CMAKE_CURRENT_LIST_DIR}/desktop_helpers.h ${CMAKE_CURRENT_LIST_DIR}/desktop_helpers.cpp
    ${CMAKE_CURRENT_LIST_DIR}/desktop_state.h ${CMAKE_CURRENT_LIST_DIR}/desktop_state.cpp
    ${CMAKE_CURRENT_LIST_DIR}/desktop_state_server.cpp
    ${CMAKE_CURRENT_LIST_DIR}/desktop_state_session.cpp
    ${CMAKE_CURRENT_LIST_DIR}/desktop_log.h ${CMAKE_CURRENT_LIST_DIR}/raster_format.h
    ${CMAKE_CURRENT_LIST_DIR}/picture.h ${CMAKE_CURRENT_LIST_DIR}/picture_protocol.h
    ${CMAKE_CURRENT_LIST_DIR}/picture_cache.h ${CMAKE_CURRENT_LIST_DIR}/picture_cache.cpp
    ${CMAKE_CURRENT_LIST_DIR}/picture_decoder.h ${CMAKE_CURRENT_LIST_DIR}/picture_decoder.cpp
    ${CMAKE_CURRENT_LIST_DIR}/picture_workers.h ${CMAKE_CURRENT_LIST_DIR}/picture_workers.cpp
    ${CMAKE_CURRENT_LIST_DIR}/picture_worker_start.h ${CMAKE_CURRENT_LIST_DIR}/picture_worker_start.cpp
    ${CMAKE_CURRENT_LIST_DIR}/picture_memo.h ${CMAKE_CURRENT_LIST_DIR}/picture_memo.cpp
    ${CMAKE_CURRENT_LIST_DIR}/exception_text.h
    ${CMAKE_CURRENT_LIST_DIR}/product_settings.h
    ${CMAKE_CURRENT_LIST_DIR}/release_wording.h ${CMAKE_CURRENT_LIST_DIR}/release_wording.cpp
    ${CMAKE_CURRENT_LIST_DIR}/legal_docs.h ${CMAKE_CURRENT_LIST_DIR}/legal_docs.cpp
    ${CMAKE_CURRENT_LIST_DIR}/legal_docs_loading.cpp
    ${CMAKE_CURRENT_LIST_DIR}/replace_file.h ${CMAKE_CURRENT_LIST_DIR}/replace_file.cpp
    ${CMAKE_CURRENT_LIST_DIR}/diagnostics_report.h ${CMAKE_CURRENT_LIST_DIR}/diagnostics_report.cpp
    ${CMAKE_CURRENT_LIST_DIR}/diagnostics_collect.cpp
    ${CMAKE_CURRENT_LIST_DIR}/update_framework.h ${CMAKE_CURRENT_LIST_DIR}/update_framework.cpp
    ${CMAKE_CURRENT_LIST_DIR}/oru_updater.h ${CMAKE_CURRENT_LIST_DIR}/oru_updater.cpp
    ${CMAKE_CURRENT_LIST_DIR}/update_poll.h ${CMAKE_CURRENT_LIST_DIR}/update_poll.cpp
    ${CMAKE_CURRENT_LIST_DIR}/desktop_services.h ${CMAKE_CURRENT_LIST_DIR}/desktop_services.cpp
    ${CMAKE_CURRENT_LIST_DIR}/login_thumbnails.h ${CMAKE_CURRENT_LIST_DIR}/login_thumbnails.cpp
    ${CMAKE_CURRENT_LIST_DIR}/bridge/shell_bridge.h ${CMAKE_CURRENT_LIST_DIR}/bridge/shell_bridge.cpp
    ${CMAKE_CURRENT_LIST_DIR}/bridge/shell_bridge_support.h
    ${CMAKE_CURRENT_LIST_DIR}/bridge/bridge_links.h ${CMAKE_CURRENT_LIST_DIR}/bridge/bridge_links.cpp
    ${CMAKE_CURRENT_LIST_DIR}/bridge/shell_bridge_actions.cpp
    ${CMAKE_CURRENT_LIST_DIR}/bridge/routes.h ${CMAKE_CURRENT_LIST_DIR}/bridge/routes.cpp
    ${CMAKE_CURRENT_LIST_DIR}/bridge/updates.h ${CMAKE_CURRENT_LIST_DIR}/bridge/updates.cpp
    ${CMAKE_CURRENT_LIST_DIR}/bridge/family_nooks.h ${CMAKE_CURRENT_LIST_DIR}/bridge/family_nooks.cpp
    ${CMAKE_CURRENT_LIST_DIR}/bridge/models.h ${CMAKE_CURRENT_LIST_DIR}/bridge/models.cpp
    ${CMAKE_CURRENT_LIST_DIR}/bridge/desktop_settings.h ${CMAKE_CURRENT_LIST_DIR}/bridge/desktop_settings.cpp
    ${CMAKE_CURRENT_LIST_DIR}/bridge/server_actions.h ${CMAKE_CURRENT_LIST_DIR}/bridge/server_actions.cpp
    ${CMAKE_CURRENT_LIST_DIR}/bridge/refresh.h ${CMAKE_CURRENT_LIST_DIR}/bridge/refresh.cpp
    ${CMAKE_CURRENT_LIST_DIR}/power_fix.h ${CMAKE_CURRENT_LIST_DIR}/power_fix.cpp
    ${CMAKE_CURRENT_LIST_DIR}/text_clipboard.h ${CMAKE_CURRENT_LIST_DIR}/text_clipboard.cpp
    ${CMAKE_CURRENT_LIST_DIR}/secure_clipboard.h ${CMAKE_CURRENT_LIST_DIR}/secure_clipboard.cpp
)
