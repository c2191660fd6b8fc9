# A user's install, which the demo runs: the simulator in host/ (the program
# and the libraries it links or loads by name, beside it) and JIX in jix/ with
# the rendering library and the stereo solver it loads on first use. Installed copies find their libraries
# beside themselves ($ORIGIN), never in the build tree. The controller layer
# stands for a system library (host/); the WiiMote kit ships with JIX.
set(jix_host_targets pinball-host win opengl32 detours Newton vbscript dinput)
set(jix_folder_targets JIX vordex wiimote jix_stereo)
install(TARGETS ${jix_host_targets} RUNTIME DESTINATION host LIBRARY DESTINATION host)
install(TARGETS ${jix_folder_targets} LIBRARY DESTINATION jix)
# The simulator's libraries JIX links are already in the host's process when
# JIX comes in, and the controller library it loads through the module
# layer, which looks in the host's folder: JIX looks for nothing outside its
# own folder, so its folder can be anywhere.
set_target_properties(${jix_host_targets} ${jix_folder_targets} PROPERTIES INSTALL_RPATH "$ORIGIN")
