# router: the OpenGL interceptions and display-list router live in
# render/routed_gl.cpp (already part of jix_entry); their placeholders for the
# renderer's later parts are in render/render_pending.cpp (hostfiles).
