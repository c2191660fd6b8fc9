# physics_core: the Newton hub, body records, contact trampolines and the body
# interceptions (newton_api.cpp and routed_newton.cpp are in jix_entry already).
target_sources(jix_entry PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/../physics/ball_storage.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../physics/contact_trampolines.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../physics/body_interceptions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../physics/physics_pending.cpp
)
