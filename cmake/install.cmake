# A user's install, which the demo runs: the simulator in host/ (the program
# and the libraries it links or loads by name, beside it) and JIX in jix/ with
# the rendering library and the stereo solver it loads on first use. Installed copies find their libraries
# beside themselves ($ORIGIN), never in the build tree. The controller layer
# stands for a system library (host/); the WiiMote kit ships with JIX.
set(jix_host_targets pinball-host win opengl32 detours Newton vbscript dinput)
install(TARGETS ${jix_host_targets} RUNTIME DESTINATION host LIBRARY DESTINATION host)
install(TARGETS JIX vordex wiimote jix_stereo LIBRARY DESTINATION jix)
set_target_properties(${jix_host_targets} vordex wiimote jix_stereo PROPERTIES INSTALL_RPATH "$ORIGIN")
# JIX also finds the system's libraries where the simulator keeps them.
set_target_properties(JIX PROPERTIES INSTALL_RPATH "$ORIGIN;$ORIGIN/../host")
