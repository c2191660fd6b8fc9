# The packed high scores a table script can overwrite: Base64 and both forms.
jix_fuzz_target(fuzz_score_pack ${CMAKE_CURRENT_LIST_DIR}/../fuzz_score_pack.cpp)
target_sources(fuzz_score_pack PRIVATE ${JIX_ROOT}/plugin/elements/score_pack.cpp)
