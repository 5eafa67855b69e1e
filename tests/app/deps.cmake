add_dependencies(test_app skin_with_entry tray_probe Warden warden_package_files)
target_compile_definitions(test_app PRIVATE WARDEN_APP_ID="${WARDEN_APP_ID}")
