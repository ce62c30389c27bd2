# Sources of app/client (target OruApp).
target_sources(OruApp PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/iso_date.h ${CMAKE_CURRENT_LIST_DIR}/iso_date.cpp
    ${CMAKE_CURRENT_LIST_DIR}/reach.h ${CMAKE_CURRENT_LIST_DIR}/reach.cpp
    ${CMAKE_CURRENT_LIST_DIR}/oru_errors.h ${CMAKE_CURRENT_LIST_DIR}/oru_errors.cpp
    ${CMAKE_CURRENT_LIST_DIR}/record_reading.h ${CMAKE_CURRENT_LIST_DIR}/record_reading.cpp
    ${CMAKE_CURRENT_LIST_DIR}/account_records.h ${CMAKE_CURRENT_LIST_DIR}/account_records.cpp
    ${CMAKE_CURRENT_LIST_DIR}/certificate_pin.h ${CMAKE_CURRENT_LIST_DIR}/certificate_pin.cpp
    ${CMAKE_CURRENT_LIST_DIR}/server_transport.h ${CMAKE_CURRENT_LIST_DIR}/server_transport.cpp
    ${CMAKE_CURRENT_LIST_DIR}/oru_client.h ${CMAKE_CURRENT_LIST_DIR}/oru_client.cpp
    ${CMAKE_CURRENT_LIST_DIR}/oru_client_auth.cpp
    ${CMAKE_CURRENT_LIST_DIR}/oru_client_accounts.cpp
    # Further topics of the client are listed below this line.
)
