# Sources of app/pairing, pairing a phone with the server (target OruApp).
target_sources(OruApp PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/pairing_client.h ${CMAKE_CURRENT_LIST_DIR}/pairing_client.cpp
    ${CMAKE_CURRENT_LIST_DIR}/pairing_session.h ${CMAKE_CURRENT_LIST_DIR}/pairing_session.cpp
    ${CMAKE_CURRENT_LIST_DIR}/pairing_display.h ${CMAKE_CURRENT_LIST_DIR}/pairing_display.cpp
    ${CMAKE_CURRENT_LIST_DIR}/code_ring.h ${CMAKE_CURRENT_LIST_DIR}/code_ring.cpp
    ${CMAKE_CURRENT_LIST_DIR}/qr_code_view.h ${CMAKE_CURRENT_LIST_DIR}/qr_code_view.cpp
)
