# Sources of app/client (target OruApp).
target_sources(OruApp PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/iso_date.h ${CMAKE_CURRENT_LIST_DIR}/iso_date.cpp
    ${CMAKE_CURRENT_LIST_DIR}/reach.h ${CMAKE_CURRENT_LIST_DIR}/reach.cpp
    ${CMAKE_CURRENT_LIST_DIR}/oru_errors.h ${CMAKE_CURRENT_LIST_DIR}/oru_errors.cpp
    ${CMAKE_CURRENT_LIST_DIR}/record_reader.h ${CMAKE_CURRENT_LIST_DIR}/record_reader.cpp
    ${CMAKE_CURRENT_LIST_DIR}/account_records.h ${CMAKE_CURRENT_LIST_DIR}/account_records.cpp
    ${CMAKE_CURRENT_LIST_DIR}/certificate_pin.h ${CMAKE_CURRENT_LIST_DIR}/certificate_pin.cpp
    ${CMAKE_CURRENT_LIST_DIR}/http_answer.h ${CMAKE_CURRENT_LIST_DIR}/http_answer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/http_answer_reader.h ${CMAKE_CURRENT_LIST_DIR}/http_answer_reader.cpp
    ${CMAKE_CURRENT_LIST_DIR}/server_transport.h ${CMAKE_CURRENT_LIST_DIR}/server_transport.cpp
    ${CMAKE_CURRENT_LIST_DIR}/answer_order.h ${CMAKE_CURRENT_LIST_DIR}/answer_order.cpp
    ${CMAKE_CURRENT_LIST_DIR}/oru_client.h ${CMAKE_CURRENT_LIST_DIR}/oru_client.cpp
    ${CMAKE_CURRENT_LIST_DIR}/oru_client_auth.cpp
    ${CMAKE_CURRENT_LIST_DIR}/oru_client_accounts.cpp
    # Further topics of the client are listed below this line.
    ${CMAKE_CURRENT_LIST_DIR}/id_segment.h ${CMAKE_CURRENT_LIST_DIR}/id_segment.cpp
    ${CMAKE_CURRENT_LIST_DIR}/oru_model_records.h ${CMAKE_CURRENT_LIST_DIR}/oru_model_records.cpp
    ${CMAKE_CURRENT_LIST_DIR}/oru_family_records.h ${CMAKE_CURRENT_LIST_DIR}/oru_family_records.cpp
    ${CMAKE_CURRENT_LIST_DIR}/oru_connected_family.h ${CMAKE_CURRENT_LIST_DIR}/oru_connected_family.cpp
    ${CMAKE_CURRENT_LIST_DIR}/oru_status_records.h ${CMAKE_CURRENT_LIST_DIR}/oru_status_records.cpp
    ${CMAKE_CURRENT_LIST_DIR}/oru_update_records.h ${CMAKE_CURRENT_LIST_DIR}/oru_update_records.cpp
    ${CMAKE_CURRENT_LIST_DIR}/oru_activity.h ${CMAKE_CURRENT_LIST_DIR}/oru_activity.cpp
    ${CMAKE_CURRENT_LIST_DIR}/oru_nook_records.h ${CMAKE_CURRENT_LIST_DIR}/oru_nook_records.cpp
    ${CMAKE_CURRENT_LIST_DIR}/oru_backup_records.h
    ${CMAKE_CURRENT_LIST_DIR}/oru_client_backup.cpp
    ${CMAKE_CURRENT_LIST_DIR}/oru_client_updates.cpp
    ${CMAKE_CURRENT_LIST_DIR}/oru_client_diagnostics.cpp
    ${CMAKE_CURRENT_LIST_DIR}/oru_client_models.cpp
    ${CMAKE_CURRENT_LIST_DIR}/oru_client_family.cpp
    ${CMAKE_CURRENT_LIST_DIR}/oru_client_status.cpp
    ${CMAKE_CURRENT_LIST_DIR}/oru_client_switches.cpp
    ${CMAKE_CURRENT_LIST_DIR}/oru_client_nooks.cpp
)
