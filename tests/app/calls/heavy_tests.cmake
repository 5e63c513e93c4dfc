# Calls tests that take over 30 s on the build machine; they run with `-L heavy`.
# Read by ctest after the tests of test_app_calls are listed.
set_tests_properties(CallDevicesTest.ChoosingAndFlippingCamerasChangeThePeersPicture PROPERTIES LABELS heavy TIMEOUT 300)
