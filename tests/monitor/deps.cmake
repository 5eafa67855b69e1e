add_dependencies(test_monitor record_until_killed)
if(TARGET slow_fs)
    add_dependencies(test_monitor slow_fs)
endif()
