# Sources of app/core (target OruApp).
target_sources(OruApp PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/preference_store.h ${CMAKE_CURRENT_LIST_DIR}/preference_store.cpp
    ${CMAKE_CURRENT_LIST_DIR}/opener.h ${CMAKE_CURRENT_LIST_DIR}/opener.cpp
    ${CMAKE_CURRENT_LIST_DIR}/hub_client.h ${CMAKE_CURRENT_LIST_DIR}/hub_client.cpp
    ${CMAKE_CURRENT_LIST_DIR}/host_channels.h ${CMAKE_CURRENT_LIST_DIR}/host_facilities.h
    ${CMAKE_CURRENT_LIST_DIR}/number_text.h ${CMAKE_CURRENT_LIST_DIR}/number_text.cpp
    ${CMAKE_CURRENT_LIST_DIR}/update_wording.h ${CMAKE_CURRENT_LIST_DIR}/update_wording.cpp
    ${CMAKE_CURRENT_LIST_DIR}/health.h ${CMAKE_CURRENT_LIST_DIR}/health.cpp
    ${CMAKE_CURRENT_LIST_DIR}/mac_notices.h ${CMAKE_CURRENT_LIST_DIR}/mac_notices.cpp
)
