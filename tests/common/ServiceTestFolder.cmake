# A test folder whose tests also start the real lanjie-server in-process (common/LocalService.h):
# the set-up every test folder has, plus the service's library and headers.
function(lanjie_service_test_folder name)
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    add_executable(test_${name} ${sources} ${LANJIE_TEST_MAIN})
    lanjie_target_defaults(test_${name})
    target_include_directories(test_${name} PRIVATE ${PROJECT_SOURCE_DIR}/server)
    target_link_libraries(test_${name} PRIVATE lanjie_testcommon lanjie_server_lib)
    gtest_discover_tests(test_${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
        PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 120)
endfunction()
