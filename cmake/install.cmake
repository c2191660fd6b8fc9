# A user's install, which the demo runs: the simulator in host/ (the program
# and the libraries it links or loads by name, beside it) and JIX in jix/ with
# the rendering library it links. Installed copies find their libraries
# beside themselves ($ORIGIN), never in the build tree.
set(jix_host_targets pinball-host win opengl32 detours Newton vbscript)
install(TARGETS ${jix_host_targets} RUNTIME DESTINATION host LIBRARY DESTINATION host)
install(TARGETS JIX vordex LIBRARY DESTINATION jix)
set_target_properties(${jix_host_targets} JIX vordex PROPERTIES INSTALL_RPATH "$ORIGIN")
