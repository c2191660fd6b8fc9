# router: the OpenGL interceptions and display-list router live in
# render/routed_gl.cpp (already part of jix_entry); their placeholders for the
# renderer's later parts are in render/render_pending.cpp (hostfiles).
# The entry points handed out for texture units and program binds, and JIX's
# uniforms in the host's programs.
target_sources(jix_entry PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../render/host_programs.cpp)
# Recognition of the host's overlay pass, pause and initials screens for the
# high-score plug-in.
target_sources(jix_entry PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../render/host_overlay.cpp)
